// The Linux injector: XTest on the X display when one can be reached; otherwise real mode
// reports plainly that there is nothing to inject into instead of doing nothing.
#include "input/backend.hpp"
#include "linux/compositor/input_choice.hpp"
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
    // GNOME's and KDE's Wayland sessions have input interfaces of their own; XTest reaches only XWayland.
    if (auto backend = compositor::gnome_or_kde_backend()) return backend;
    auto display = x11::open_display();
    if (!display) return std::make_unique<UnavailableInjector>(Error("input injection is not available on this platform"));
    if (auto xtest = x11::prepare_xtest(display.get()); !xtest)
        return std::make_unique<UnavailableInjector>(xtest.error());
    return std::make_unique<X11Injector>(std::move(display));
}

} // namespace corvane::input
