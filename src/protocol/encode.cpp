// Encoding of server messages: compact JSON written straight into a string, "t" first.
#include "json/writer.hpp"
#include "protocol/protocol.hpp"

#include <charconv>

namespace corvane {
namespace {

class JsonWriter {
public:
    JsonWriter(std::string& out, std::string_view kind) : out_(out) {
        out_ += R"({"t":")";
        out_ += kind;
        out_ += '"';
    }
    ~JsonWriter() { out_ += '}'; }
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    void string_field(std::string_view name, std::string_view value) {
        key(name);
        string(value);
    }
    void unsigned_field(std::string_view name, std::uint64_t value) {
        key(name);
        number(value);
    }
    void signed_field(std::string_view name, std::int64_t value) {
        key(name);
        number(value);
    }
    void bool_field(std::string_view name, bool value) {
        key(name);
        out_ += value ? "true" : "false";
    }
    /// Written as null when absent.
    void nullable_string_field(std::string_view name, const std::optional<std::string>& value) {
        key(name);
        if (value) string(*value);
        else out_ += "null";
    }
    /// Left out when absent.
    void optional_string_field(std::string_view name, const std::optional<std::string>& value) {
        if (value) string_field(name, *value);
    }
    void nullable_signed_field(std::string_view name, std::optional<std::int64_t> value) {
        key(name);
        if (value) number(*value);
        else out_ += "null";
    }
    void string_array_field(std::string_view name, const std::vector<std::string>& values) {
        key(name);
        out_ += '[';
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i > 0) out_ += ',';
            string(values[i]);
        }
        out_ += ']';
    }
    void apps_field(std::string_view name, const std::vector<AppInfo>& apps) {
        key(name);
        out_ += '[';
        for (std::size_t i = 0; i < apps.size(); ++i) {
            if (i > 0) out_ += ',';
            out_ += R"({"name":)";
            string(apps[i].name);
            if (apps[i].bundle) {
                out_ += R"(,"bundle":)";
                string(*apps[i].bundle);
            }
            out_ += '}';
        }
        out_ += ']';
    }

private:
    void key(std::string_view name) {
        out_ += ",\"";
        out_ += name;
        out_ += "\":";
    }

    template <class Integer>
    void number(Integer value) {
        char buf[24];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
        out_.append(buf, end);
    }

    void string(std::string_view text) { json::append_string(out_, text); }

    std::string& out_;
};

void write(std::string& out, const server_msg::Welcome& m) {
    JsonWriter w(out, "welcome");
    w.string_field("server_id", m.server_id);
    w.string_field("server_name", m.server_name);
    w.string_field("os", m.os);
    w.string_field("ver", m.ver);
    w.nullable_string_field("focused_app", m.focused_app);
    w.optional_string_field("focused_bundle", m.focused_bundle);
    w.nullable_signed_field("volume", m.volume);
    w.string_array_field("caps", m.caps);
    w.nullable_string_field("mac", m.mac);
}
void write(std::string& out, const server_msg::ApprovalPending& m) {
    JsonWriter(out, "approval_pending").string_field("server_name", m.server_name);
}
void write(std::string& out, const server_msg::PairRequired& m) {
    JsonWriter(out, "pair_required").string_field("server_id", m.server_id);
}
void write(std::string& out, const server_msg::PairOk& m) { JsonWriter(out, "pair_ok").string_field("token", m.token); }
void write(std::string& out, const server_msg::PairFail& m) {
    JsonWriter w(out, "pair_fail");
    w.string_field("reason", m.reason);
    w.unsigned_field("attempts_left", m.attempts_left);
}
void write(std::string& out, const server_msg::Ack& m) { JsonWriter(out, "ack").unsigned_field("id", m.id); }
void write(std::string& out, const server_msg::Nack& m) {
    JsonWriter w(out, "nack");
    w.unsigned_field("id", m.id);
    w.string_field("code", m.code);
    w.string_field("msg", m.msg);
}
void write(std::string& out, const server_msg::Pong& m) { JsonWriter(out, "pong").unsigned_field("id", m.id); }
void write(std::string& out, const server_msg::Focus& m) {
    JsonWriter w(out, "focus");
    w.string_field("app", m.app);
    w.optional_string_field("bundle", m.bundle);
}
void write(std::string& out, const server_msg::Volume& m) { JsonWriter(out, "volume").signed_field("value", m.value); }
void write(std::string& out, const server_msg::Error& m) {
    JsonWriter w(out, "error");
    w.string_field("code", m.code);
    w.string_field("msg", m.msg);
}
void write(std::string& out, const server_msg::Apps& m) { JsonWriter(out, "apps").apps_field("apps", m.apps); }
void write(std::string& out, const server_msg::Clipboard& m) {
    JsonWriter w(out, "clipboard");
    w.optional_string_field("text", m.text);
    w.bool_field("concealed", m.concealed);
}
void write(std::string& out, const server_msg::MacroProgress& m) {
    JsonWriter w(out, "macro_progress");
    w.unsigned_field("id", m.id);
    w.unsigned_field("step", m.step);
    w.unsigned_field("total", m.total);
    w.string_field("state", m.state);
}

} // namespace

void encode_to(std::string& out, const ServerMsg& msg) {
    std::visit([&out](const auto& m) { write(out, m); }, msg);
}

std::string encode(const ServerMsg& msg) {
    std::string out;
    out.reserve(48);
    encode_to(out, msg);
    return out;
}

std::vector<std::string> server_caps(bool allow_shell) {
    std::vector<std::string> caps = {"input", "media", "power", "focus", "macros", "apps", "clipboard"};
    if (allow_shell) caps.emplace_back("macro_shell");
    return caps;
}

} // namespace corvane
