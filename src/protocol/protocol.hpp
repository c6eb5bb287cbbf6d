// The wire protocol between phone and server: JSON client messages, binary motion frames and
// JSON server messages.
#pragma once

#include "base/error.hpp"
#include "protocol/buttons.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvane {

// ---- Client messages ("t" names the kind) ----

struct Hello {
    std::uint32_t proto = 0;
    std::string device_id;
    std::string device_name;
    std::optional<std::string> token;

    bool operator==(const Hello&) const = default;
};
struct PairRequest {
    std::string pin;
    std::string device_id;
    std::string device_name;

    bool operator==(const PairRequest&) const = default;
};
struct Click {
    Btn btn = Btn::L;
    std::optional<std::uint64_t> id;

    bool operator==(const Click&) const = default;
};
struct Button {
    Btn btn = Btn::L;
    Dir dir = Dir::Down;
    std::optional<std::uint64_t> id;

    bool operator==(const Button&) const = default;
};
/// Fractions of the whole virtual desktop; clamped to 0..1 when injected.
struct MoveAbs {
    double x = 0;
    double y = 0;
    std::optional<std::uint64_t> id;

    bool operator==(const MoveAbs&) const = default;
};
struct KeyText {
    std::string text;
    std::optional<std::uint64_t> id;

    bool operator==(const KeyText&) const = default;
};
struct KeyCombo {
    std::vector<std::string> mods;
    std::string key;
    std::optional<std::uint64_t> id;

    bool operator==(const KeyCombo&) const = default;
};
/// `act` is not checked here: an unknown action decodes and fails when carried out.
struct Media {
    std::string act;
    std::optional<std::int64_t> value;
    std::optional<std::uint64_t> id;

    bool operator==(const Media&) const = default;
};
struct Power {
    std::string act;
    std::optional<std::uint64_t> id;

    bool operator==(const Power&) const = default;
};
struct Ping {
    std::uint64_t id = 0;

    bool operator==(const Ping&) const = default;
};
struct ClipGet {
    std::uint64_t id = 0;

    bool operator==(const ClipGet&) const = default;
};
struct ClipSet {
    std::string text;
    std::uint64_t id = 0;

    bool operator==(const ClipSet&) const = default;
};
struct ClipSetImage {
    std::string png_base64;
    std::uint64_t id = 0;

    bool operator==(const ClipSetImage&) const = default;
};
struct ClipWatch {
    bool on = false;
    std::uint64_t id = 0;

    bool operator==(const ClipWatch&) const = default;
};
struct AppsList {
    std::uint64_t id = 0;

    bool operator==(const AppsList&) const = default;
};

// ---- Macro steps ("k" names the kind) ----

namespace macro_step {
struct Shortcut {
    std::vector<std::string> mods; // may be left out on the wire
    std::string key;

    bool operator==(const Shortcut&) const = default;
};
struct Text {
    std::string text;

    bool operator==(const Text&) const = default;
};
struct Delay {
    std::uint64_t ms = 0;

    bool operator==(const Delay&) const = default;
};
struct Url {
    std::string url;

    bool operator==(const Url&) const = default;
};
struct App {
    std::string app;

    bool operator==(const App&) const = default;
};
struct Media {
    std::string act;
    std::optional<std::int64_t> value;

    bool operator==(const Media&) const = default;
};
struct Shell {
    std::string cmd;

    bool operator==(const Shell&) const = default;
};
} // namespace macro_step

using MacroStep = std::variant<macro_step::Shortcut, macro_step::Text, macro_step::Delay, macro_step::Url,
                               macro_step::App, macro_step::Media, macro_step::Shell>;

struct MacroRun {
    std::string name; // "" when left out
    std::vector<MacroStep> steps;
    std::uint64_t id = 0;

    bool operator==(const MacroRun&) const = default;
};

using ClientMsg = std::variant<Hello, PairRequest, Click, Button, MoveAbs, KeyText, KeyCombo, Media, Power, Ping,
                               ClipGet, ClipSet, ClipSetImage, ClipWatch, AppsList, MacroRun>;

/// The wire name of a macro step's kind ("shortcut", "text", ...), as nack codes quote it.
std::string_view step_kind_name(const MacroStep& step);

/// The most JSON values one client message may hold (a macro of a few thousand steps); a
/// message with more is refused before it costs more memory.
inline constexpr std::size_t client_msg_max_values = 10'000;

/// Decodes one text message. On failure the error's message is the description the phone gets
/// back ("missing field `id` at line 1 column 12"); it always ends with the position.
Result<ClientMsg> decode_client_msg(std::string_view text);

// ---- Motion frames: 5-byte records (kind, dx, dy as little-endian signed 16-bit) ----

struct MotionCmd {
    enum class Kind : std::uint8_t { MoveRel, Scroll };
    Kind kind = Kind::MoveRel;
    std::int32_t dx = 0;
    std::int32_t dy = 0;

    bool operator==(const MotionCmd&) const = default;
};

/// Calls `on_cmd(MotionCmd)` for each known record of the frame, in order. Records of other
/// kinds are skipped and a ragged tail of fewer than 5 bytes is ignored.
template <class OnCmd>
void decode_motion(std::span<const unsigned char> payload, OnCmd&& on_cmd) {
    const unsigned char* record = payload.data();
    const unsigned char* const end = record + payload.size() / 5 * 5;
    for (; record != end; record += 5) {
        unsigned char kind = record[0];
        if (kind != 1 && kind != 2) continue;
        auto dx = static_cast<std::int16_t>(static_cast<std::uint16_t>(record[1] | (record[2] << 8)));
        auto dy = static_cast<std::int16_t>(static_cast<std::uint16_t>(record[3] | (record[4] << 8)));
        on_cmd(MotionCmd{kind == 1 ? MotionCmd::Kind::MoveRel : MotionCmd::Kind::Scroll, dx, dy});
    }
}

template <class OnCmd>
void decode_motion(std::string_view payload, OnCmd&& on_cmd) {
    decode_motion(std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(payload.data()), payload.size()),
                  std::forward<OnCmd>(on_cmd));
}

// ---- Server messages ----

/// One application: display name and, when known, its identifier.
struct AppInfo {
    std::string name;
    std::optional<std::string> bundle;

    bool operator==(const AppInfo&) const = default;
};

namespace server_msg {
struct Welcome {
    std::string server_id;
    std::string server_name;
    std::string os = "windows";
    std::string ver = "0.1.0";
    std::optional<std::string> focused_app;    // null when absent
    std::optional<std::string> focused_bundle; // left out when absent
    std::optional<std::int64_t> volume;        // null when absent
    std::vector<std::string> caps;
    std::optional<std::string> mac; // null when absent

    bool operator==(const Welcome&) const = default;
};
struct ApprovalPending {
    std::string server_name;

    bool operator==(const ApprovalPending&) const = default;
};
struct PairRequired {
    std::string server_id;

    bool operator==(const PairRequired&) const = default;
};
struct PairOk {
    std::string token;

    bool operator==(const PairOk&) const = default;
};
struct PairFail {
    std::string reason; // "wrong_pin", "locked_out", "denied"
    std::uint8_t attempts_left = 0;

    bool operator==(const PairFail&) const = default;
};
struct Ack {
    std::uint64_t id = 0;

    bool operator==(const Ack&) const = default;
};
struct Nack {
    std::uint64_t id = 0;
    std::string code;
    std::string msg;

    bool operator==(const Nack&) const = default;
};
struct Pong {
    std::uint64_t id = 0;

    bool operator==(const Pong&) const = default;
};
struct Focus {
    std::string app;
    std::optional<std::string> bundle; // left out when absent

    bool operator==(const Focus&) const = default;
};
struct Volume {
    std::int64_t value = 0;

    bool operator==(const Volume&) const = default;
};
struct Error {
    std::string code;
    std::string msg;

    bool operator==(const Error&) const = default;
};
struct Apps {
    std::vector<AppInfo> apps;

    bool operator==(const Apps&) const = default;
};
struct Clipboard {
    std::optional<std::string> text; // left out when absent
    bool concealed = false;

    bool operator==(const Clipboard&) const = default;
};
struct MacroProgress {
    std::uint64_t id = 0;
    std::uint64_t step = 0;
    std::uint64_t total = 0;
    std::string state; // "running", "done", "failed"

    bool operator==(const MacroProgress&) const = default;
};
} // namespace server_msg

using ServerMsg = std::variant<server_msg::Welcome, server_msg::ApprovalPending, server_msg::PairRequired,
                               server_msg::PairOk, server_msg::PairFail, server_msg::Ack, server_msg::Nack,
                               server_msg::Pong, server_msg::Focus, server_msg::Volume, server_msg::Error,
                               server_msg::Apps, server_msg::Clipboard, server_msg::MacroProgress>;

/// The compact JSON text of a message: "t" first, then the fields in order.
std::string encode(const ServerMsg& msg);
/// Appends the compact JSON text of a message to `out`, so a writer can reuse one buffer.
void encode_to(std::string& out, const ServerMsg& msg);

/// The capabilities a welcome lists; "macro_shell" only when shell macro steps are enabled.
std::vector<std::string> server_caps(bool allow_shell);

} // namespace corvane
