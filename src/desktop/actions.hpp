// Media, volume and power actions, computed portably: which key each act presses and how often,
// the level the phone is told, and which system tool each power act starts. The platform hands
// in how a key is pressed and how a tool is run (src/win/desktop/media on Windows).
#pragma once

#include "base/error.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane::actions {

// Windows virtual-key codes of the media and volume keys.
inline constexpr std::uint16_t vk_volume_mute = 0xAD;
inline constexpr std::uint16_t vk_volume_down = 0xAE;
inline constexpr std::uint16_t vk_volume_up = 0xAF;
inline constexpr std::uint16_t vk_media_next = 0xB0;
inline constexpr std::uint16_t vk_media_prev = 0xB1;
inline constexpr std::uint16_t vk_media_play_pause = 0xB3;

/// The level reported where the system gives no reading: the keys move the volume relative to
/// wherever it is, so every level the phone sees is nominal.
inline constexpr std::int64_t nominal_volume = 50;

/// Presses and releases one virtual key.
using PressKey = std::function<Result<void>(std::uint16_t vk)>;
/// Starts a system tool with the arguments, waits for it, and fails unless it exits with 0.
using RunTool = std::function<Result<void>(const std::string& program, const std::vector<std::string>& args)>;

/// The key of "play_pause", "next" or "prev" (matched exactly).
Result<std::uint16_t> media_key(const std::string& act);

/// What a volume act does: press `key` `presses` times, then report `level`.
struct VolumeSteps {
    std::uint16_t key = vk_volume_down;
    std::int64_t presses = 0;
    std::int64_t level = nominal_volume;

    bool operator==(const VolumeSteps&) const = default;
};

/// Whether the act steps or sets the volume ("vol_up", "vol_down", "vol_set").
bool is_volume_act(const std::string& act);

/// "vol_up" aims at 56, "vol_set" at its value clamped to 0..100 (50 without one), anything
/// else at 44; one press per two points away from the nominal 50.
VolumeSteps volume_steps(const std::string& act, std::optional<std::int64_t> value);

/// A system tool and its arguments.
struct ToolCommand {
    std::string program;
    std::vector<std::string> args;

    bool operator==(const ToolCommand&) const = default;
};

/// The tool that carries out "lock", "sleep", "logoff", "restart" or "shutdown" (matched exactly).
Result<ToolCommand> power_command(const std::string& act);

/// Fails with "{program} exited with exit code: N" unless the exit code is 0.
Result<void> check_exit(const std::string& program, std::uint32_t code);

/// Presses the media key of the act once.
Result<void> media(const PressKey& press, const std::string& act);
/// Presses the mute key once.
Result<void> mute_toggle(const PressKey& press);
/// Presses the volume key as `volume_steps` says, stopping at the first failed press; gives the
/// level to report.
Result<std::int64_t> step_volume(const PressKey& press, const std::string& act, std::optional<std::int64_t> value);
/// Runs the power act's tool.
Result<void> power(const RunTool& run, const std::string& act);

} // namespace corvane::actions
