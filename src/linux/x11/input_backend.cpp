// The Linux injector, chosen once from what the session offers (linux/input/backend_choice.hpp): the
// virtual pointer and keyboard of a wlroots compositor, KWin's fake input or Mutter's remote desktop
// (linux/compositor/input_choice.hpp), XTest on the X display (or XWayland's);
// otherwise real mode reports plainly that there is nothing to inject into instead of doing nothing.
#include "input/backend.hpp"
#include "base/logging.hpp"
#include "linux/compositor/input_choice.hpp"
#include "linux/input/backend_choice.hpp"
#include "linux/wayland/connection.hpp"
#include "linux/wayland/injector.hpp"
#include "linux/x11/display.hpp"
#include "linux/x11/injector.hpp"
#include "linux/x11/keyboard.hpp"

namespace corvane::input {
namespace {

class UnavailableInjector final : public Backend {
public:
    explicit UnavailableInjector(Error why) : why_(std::move(why)) {}
    Result<void> exec(const InputCmd&) override { return why_; }
    std::optional<std::string> counters() const override { return std::nullopt; }

private:
    Error why_;
};

} // namespace

std::unique_ptr<Backend> make_system_backend() {
    SessionOffer offer;
    auto wayland = wayland::Connection::open();
    if (wayland) {
        offer.wayland = true;
        offer.virtual_input = offers_virtual_input((*wayland)->globals());
    }
    // GNOME's and KDE's Wayland sessions have input interfaces of their own; XTest reaches only XWayland.
    if (offer.wayland && !offer.virtual_input)
        if (auto backend = compositor::gnome_or_kde_backend()) return backend;
    x11::DisplayPtr display;
    if (!offer.virtual_input) display = x11::open_display();
    offer.x_display = display != nullptr;

    auto choice = choose_backend(offer);
    log::write(choice.level, log::input, choice.line);
    switch (choice.backend) {
    case InputBackend::wlroots: return std::make_unique<WaylandInjector>(std::move(*wayland));
    case InputBackend::xwayland:
    case InputBackend::x11:
        if (auto xtest = x11::prepare_xtest(display.get()); !xtest)
            return std::make_unique<UnavailableInjector>(xtest.error());
        return std::make_unique<X11Injector>(std::move(display));
    case InputBackend::none: break;
    }
    return std::make_unique<UnavailableInjector>(Error(choice.refusal));
}

} // namespace corvane::input
