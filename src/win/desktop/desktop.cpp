// The Windows desktop. Actions whose modules have not landed yet report that plainly.
#include "desktop/desktop.hpp"

#include "desktop/actions.hpp"
#include "desktop/focus.hpp"
#include "win/desktop/applications.hpp"
#include "win/desktop/media.hpp"
#include "win/desktop/system_clipboard.hpp"
#include "win/input/foreground_access.hpp"
#include "win/pairing/approval_prompt.hpp"

namespace corvane {
namespace {

class WindowsDesktop final : public UnavailableDesktop {
public:
    WindowsDesktop() : UnavailableDesktop("is not available in this build yet") {}

    Decision ask_approval(const ApprovalQuestion& question, Withdrawal& withdrawal) override {
        return win::approval::ask_approval(question, withdrawal);
    }

    // The qualified name is needed: a bare foreground_app() would find this member again and
    // recurse without end.
    std::optional<AppInfo> foreground_app() override { return win::focus::foreground_app(); }
    // Gives no error of its own: an enumeration that breaks off still yields a list, perhaps a
    // shorter one.
    Result<std::vector<AppInfo>> running_apps() override { return win::focus::running_apps(); }

    // Reading never fails: what cannot be read is reported as no text.
    Result<Clip> read_clipboard() override { return win::clipboard::read(); }
    Result<void> write_clipboard(const std::string& text) override { return win::clipboard::write(text); }
    Result<void> write_png(std::span<const std::uint8_t> png) override { return win::clipboard::write_png(png); }
    Result<void> watch_clipboard(const BroadcastSender<Clip>& clips) override {
        // The count is read without opening the clipboard, while read opens it and shuts other
        // programs out meanwhile.
        return clipboard::spawn_watcher(clips, win::clipboard::change_count, win::clipboard::read);
    }

    Result<void> media(const std::string& act) override { return actions::media(win::media::press_key, act); }
    Result<void> mute_toggle() override { return actions::mute_toggle(win::media::press_key); }
    Result<std::int64_t> step_volume(const std::string& act, std::optional<std::int64_t> value) override {
        return actions::step_volume(win::media::press_key, act, value);
    }
    // The keys move the volume without telling where it stands: the level is nominal.
    Result<std::int64_t> volume_get() override { return actions::nominal_volume; }
    Result<void> power(const std::string& act) override { return actions::power(win::media::run, act); }

    std::shared_ptr<input::InputGate> input_gate() override { return gate_; }

    // Each look at the foreground also keeps the input gate's answer current.
    [[noreturn]] void run_on_main_thread(const BroadcastSender<AppInfo>& announce) override {
        focus::poll_loop(announce, [gate = gate_] {
            gate->refresh();
            return win::focus::foreground_app();
        });
    }

private:
    std::shared_ptr<input::InputGate> gate_ = std::make_shared<input::InputGate>(win::input::make_foreground_probe());
};

} // namespace

std::shared_ptr<Desktop> make_desktop() { return std::make_shared<WindowsDesktop>(); }

} // namespace corvane
