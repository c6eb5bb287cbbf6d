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
};

} // namespace

std::shared_ptr<Desktop> make_desktop() { return std::make_shared<WindowsDesktop>(); }

} // namespace corvane
