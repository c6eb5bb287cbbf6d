#include "startup/serve.hpp"

#include "base/logging.hpp"
#include "base/platform.hpp"
#include "base/text.hpp"
#include "base/thread_name.hpp"
#include "desktop/desktop.hpp"
#include "discovery/discovery.hpp"
#include "firewall/watch.hpp"
#include "input/injector.hpp"
#include "net/listening.hpp"
#include "pairing/approval.hpp"
#include "pairing/banner.hpp"
#include "pairing/page_probe.hpp"
#include "pairing/pairing_page.hpp"
#include "runtime/runtime.hpp"
#include "server/face_actions.hpp"
#include "server/server.hpp"
#include "server/pin_pause.hpp"
#include "server/shared_snapshot.hpp"
#include "startup/cannot_serve.hpp"
#include "startup/serve_hooks.hpp"
#include "startup/stopping.hpp"
#include "tray/face.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/signal_set.hpp>

#include <csignal>
#include <thread>

#include <cstdlib>

namespace corvane {

namespace asio = boost::asio;

namespace {
// How often the address in the banner is looked at again; a phone's user waits about that long.
constexpr auto address_watch_interval = std::chrono::seconds(2);

// Whether phones can reach this computer through the firewall, said in the icon's notices.
std::shared_ptr<firewall::FirewallWatch> watch_firewall(const SharedHandle& shared, std::uint16_t port) {
    auto exe = platform::current_exe();
    firewall::WatchHooks hooks{[] { return lan_ip(); }, [shared] { return !shared->live.connected().empty(); },
                               [shared](const std::string& text) { shared->face->notice(text); }};
    return std::make_shared<firewall::FirewallWatch>(serve_hooks::firewall_probe(firewall::make_probe()),
                                                     exe ? path_to_utf8(*exe) : std::string(),
                                                     port, std::move(hooks));
}

} // namespace

Result<void> serve(const Args& args, Config config) {
    platform::raise_descriptor_limit();
    auto desktop = make_desktop();
    if (desktop->display_reachable() == false)
        log::warn(log::main_target, "no X display (DISPLAY is unset or cannot be reached): input and the desktop "
                                    "actions are not available");
    // A dry run injects nothing, so nothing can fail to land.
    auto gate = args.dry_run ? nullptr : serve_hooks::input_gate(desktop->input_gate());
    // Should a later step fail, leaving this scope stops the injector thread before logging ends.
    auto injector = input::spawn_with([dry_run = args.dry_run, gate] {
        return serve_hooks::backend(input::gated(input::make_backend(dry_run), gate));
    });
    if (!injector) return std::move(injector).error();
    BroadcastSender<Clip> clipboard(clipboard_capacity, clipboard_max_bytes, clipboard::held_bytes);
    if (auto watching = desktop->watch_clipboard(clipboard); !watching) return std::move(watching).error();
    BroadcastSender<AppInfo> focus(focus_capacity);
    serve_hooks::started(injector->sender, focus, clipboard);

    // The port is taken before anything is advertised: no announcement for a server that is not there.
    Runtime runtime;
    boost::system::error_code bind_failure;
    auto acceptor = bind_listener(runtime.executor(), config.port, bind_failure);
    if (!acceptor) {
        // A start at sign-in that raced a copy already serving leaves it to serve.
        if (port_in_use(bind_failure) && running_version(config.port)) {
            log::info(log::main_target, "Corvane is already running on this port; this copy ends");
            return ok();
        }
        return cannot_serve(config.port, std::move(acceptor).error(), bind_failure);
    }

    // Kept for the life of the process: dropping it would withdraw the announcement.
    auto advertisement = advertise(config);
    if (!advertisement) return std::move(advertisement).error();

    auto shared = std::make_shared<Shared>(std::move(config), PairingState::make(), injector->sender, focus,
                                           clipboard, args.dry_run, args.allow_shell, desktop);
    if (args.allow_shell)
        log::warn(log::main_target, "shell steps in macros are ENABLED \u2014 any paired device can run commands");
    auto port = snapshot(*shared).port;
    // Kept for the life of the process, as everything the quit step and the face hold.
    auto stopping = std::make_shared<Stopping>(shared, std::move(*advertisement));
    auto watch = watch_firewall(shared, port);
    auto actions = face_actions(shared);
    actions.port = port;
    actions.quit = [stopping] { stopping->request(); };
    actions.quit_and_wait = [stopping] { stopping->request_and_wait(); };
    actions.firewall = watch;
    actions.resume_pin_pairing = [shared] { resume_pin_pairing(*shared); };
    auto face = tray::show_face(std::move(actions));
    shared->face = face;
    if (gate)
        gate->set_notice_sink(
            [shared](const std::string& app) { shared->face->notice(input::elevated_notice(face_name(app))); });
    if (firewall::probe_reads_firewall()) firewall::FirewallWatch::start(watch);
    stopping->before_exit([face] { face->remove(); });
    auto shown_host = lan_ip();
    print_pairing_banner(snapshot(*shared), shown_host);

    // A console interrupt (and, on Linux, a polite kill) ends the program as Quit does.
    asio::signal_set interrupts(runtime.executor(), SIGINT, SIGTERM);
    interrupts.async_wait([stopping](boost::system::error_code ec, int) {
        if (!ec) stopping->request();
    });
    asio::co_spawn(runtime.executor(), run(shared, std::move(*acceptor), [&runtime] { return runtime.next_executor(); }),
                   [](std::exception_ptr failure, Error error) {
                       if (failure) error = Error("the listener task failed");
                       log::error(log::main_target, "server stopped: " + error.to_string());
                       // A copy that serves no one would only keep its announcement, and on Windows
                       // its files, from the copy that should serve.
                       log::finish();
                       std::_Exit(1);
                   });

    auto page_snapshot = [shared, watch] {
        auto state = snapshot(*shared);
        state.unreachable_reason = firewall::problem_text(watch->current()).value_or("");
        return state;
    };
    asio::co_spawn(runtime.executor(), serve_page(runtime.executor(), port, page_snapshot, page_request_time_limit,
                                                  [shared] { resume_pin_pairing(*shared); }),
                   [](std::exception_ptr failure, Result<void> result) {
                       if (failure) result = Error("the pairing page task failed");
                       if (!result) log::warn(log::main_target, "pairing page unavailable: " + result.error().to_string());
                   });

    runtime.start();
    // The banner follows the network: a computer that starts offline shows the code once it has
    // an address a phone can reach, and a new address replaces the old.
    std::thread([shared, shown_host] {
        platform::name_current_thread("address-watch");
        auto shown = shown_host;
        for (;;) {
            std::this_thread::sleep_for(address_watch_interval);
            auto now = lan_ip();
            if (now == shown) continue;
            shown = now;
            if (now.empty()) log::warn(log::main_target, "this computer is no longer connected to a network");
            else log::info(log::main_target, "network address " + now + "; the pairing code shows it");
            print_pairing_banner(snapshot(*shared), now);
        }
    }).detach();
    if (args.open_page_when_serving && !platform::desktop_can_show_pages())
        log::info(log::main_target, "no display to show the pairing page on; it is at " + page_address(port));
    else if (args.open_page_when_serving)
        std::thread([port] {
            if (auto opened = open_in_browser(port); !opened)
                log::warn(log::main_target, "opening the pairing page failed: " + opened.error().to_string());
        }).detach();

    // The main thread stays with the process until it is ended from outside, as the focus
    // poller where the desktop has one.
    shared->desktop->run_on_main_thread(focus);
    // The call above never returns; compilers do not carry [[noreturn]] through a virtual call.
    __builtin_unreachable();
}

} // namespace corvane
