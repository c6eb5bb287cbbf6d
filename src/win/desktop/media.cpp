#include "win/desktop/media.hpp"

#include "base/platform.hpp"
#include "desktop/actions.hpp"
#include "input/records.hpp"
#include "win/input/input.hpp"

namespace corvane::win::media {

Result<void> press_key(std::uint16_t vk) {
    // No scan code and no extended-key flag: the system maps the virtual key itself.
    using corvane::input::InputRecord;
    return win::input::send({InputRecord::key(vk, 0, 0), InputRecord::key(vk, 0, corvane::input::key_up)});
}

Result<void> run(const std::string& program, const std::vector<std::string>& args) {
    auto code = platform::run_and_wait(program, args);
    if (!code) return code.error();
    return actions::check_exit(program, *code);
}

} // namespace corvane::win::media
