#include "win/media.hpp"

#include "actions.hpp"
#include "input/records.hpp"
#include "platform.hpp"

#include <windows.h>

namespace corvane::win::media {

Result<void> press_key(std::uint16_t vk) {
    // No scan code and no extended-key flag: the system maps the virtual key itself.
    INPUT inputs[2] = {};
    for (auto& input : inputs) {
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
    }
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    UINT accepted = SendInput(2, inputs, sizeof(INPUT));
    return corvane::input::check_accepted(accepted, 2);
}

Result<void> run(const std::string& program, const std::vector<std::string>& args) {
    auto code = platform::run_and_wait(program, args);
    if (!code) return code.error();
    return actions::check_exit(program, *code);
}

} // namespace corvane::win::media
