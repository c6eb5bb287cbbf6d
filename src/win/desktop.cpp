// The Windows desktop. Actions whose modules have not landed yet report that plainly.
#include "desktop.hpp"

#include "win/approval_prompt.hpp"

namespace corvane {
namespace {

class WindowsDesktop final : public UnavailableDesktop {
public:
    WindowsDesktop() : UnavailableDesktop("is not available in this build yet") {}

    Decision ask_approval(const std::string& phone, const std::string& computer) override {
        return win::approval::ask_yes_no(phone, computer) ? Decision::Approved : Decision::Denied;
    }

    // Windows offers no reading of the master volume through the keys we press: the level
    // reported is nominal.
    Result<std::int64_t> volume_get() override { return std::int64_t{50}; }
};

} // namespace

std::shared_ptr<Desktop> make_desktop() { return std::make_shared<WindowsDesktop>(); }

} // namespace corvane
