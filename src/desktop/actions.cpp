/*
 * Translates action names from the phone into key presses and system commands, without touching
 * the system itself. The lookups work out a key, a step count or a command line, and the functions
 * at the end carry the result out through the callable passed in. An unknown media or power name
 * becomes an error before anything is pressed or run.
 */
#include "desktop/actions.hpp"

#include "base/platform.hpp"
#include "base/text.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace corvane::actions {

Result<std::uint16_t> media_key(const std::string& act) {
    if (act == "play_pause") return vk_media_play_pause;
    if (act == "next") return vk_media_next;
    if (act == "prev") return vk_media_prev;
    return Error("unknown media action: " + quote_text(act));
}

bool is_volume_act(const std::string& act) { return act == "vol_up" || act == "vol_down" || act == "vol_set"; }

VolumeSteps volume_steps(const std::string& act, std::optional<std::int64_t> value) {
    // The starting value is the target of "vol_down", and of any name not matched below.
    std::int64_t level = 44;
    if (act == "vol_up") level = 56;
    else if (act == "vol_set") level = value ? std::clamp<std::int64_t>(*value, 0, 100) : nominal_volume;
    std::int64_t distance = level >= nominal_volume ? level - nominal_volume : nominal_volume - level;
    // Integer division drops an odd point: "vol_set" with 75 is 25 away, giving 12 presses of
    // volume up and a reported level of 75. At exactly 50 the key is volume down, but with zero
    // presses.
    return {level > nominal_volume ? vk_volume_up : vk_volume_down, distance / 2, level};
}

Result<ToolCommand> power_command(const std::string& act) {
    static const std::array<std::pair<const char*, ToolCommand>, 5> table{{
        {"lock", {"rundll32.exe", {"user32.dll,LockWorkStation"}}},
        {"sleep", {"rundll32.exe", {"powrprof.dll,SetSuspendState", "0,1,0"}}},
        {"logoff", {"shutdown.exe", {"/l"}}},
        {"restart", {"shutdown.exe", {"/r", "/t", "0"}}},
        {"shutdown", {"shutdown.exe", {"/s", "/t", "0"}}},
    }};
    for (const auto& [name, command] : table)
        if (act == name) return command;
    return Error("unknown power action: " + quote_text(act));
}

Result<void> check_exit(const std::string& program, std::uint32_t code) {
    if (code == 0) return ok();
    return Error(program + " exited with " + platform::describe_exit_code(code));
}

Result<void> media(const PressKey& press, const std::string& act) {
    auto key = media_key(act);
    if (!key) return key.error();
    return press(*key);
}

Result<void> mute_toggle(const PressKey& press) { return press(vk_volume_mute); }

Result<std::int64_t> step_volume(const PressKey& press, const std::string& act, std::optional<std::int64_t> value) {
    auto steps = volume_steps(act, value);
    // Presses made before a failure are not undone.
    for (std::int64_t i = 0; i < steps.presses; ++i)
        if (auto pressed = press(steps.key); !pressed) return pressed.error();
    return steps.level;
}

Result<void> power(const RunTool& run, const std::string& act) {
    auto command = power_command(act);
    if (!command) return command.error();
    return run(command->program, command->args);
}

} // namespace corvane::actions
