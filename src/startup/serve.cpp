#include "startup/serve.hpp"

#include "base/logging.hpp"
#include "base/platform.hpp"
#include "desktop/desktop.hpp"
#include "discovery/discovery.hpp"
#include "input/injector.hpp"
#include "pairing/banner.hpp"
#include "pairing/pairing_page.hpp"
#include "runtime/runtime.hpp"
#include "server/server.hpp"
#include "server/pin_pause.hpp"
#include "server/shared_snapshot.hpp"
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

Result<void> serve(const Args& args, Config config) {
    platform::raise_descriptor_limit();
    // Should a later step fail, leaving this scope stops the injector thread before logging ends.
    auto injector = input::spawn_with([dry_run = args.dry_run] { return serve_hooks::backend(input::make_backend(dry_run)); });
    if (!injector) return std::move(injector).error();
    auto desktop = make_desktop();
    BroadcastSender<Clip> clipboard(clipboard_capacity, clipboard_max_bytes, clipboard::held_bytes);
    if (auto watching = desktop->watch_clipboard(clipboard); !watching) return std::move(watching).error();
    BroadcastSender<AppInfo> focus(focus_capacity);
    serve_hooks::started(injector->sender, focus, clipboard);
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
    auto face = tray::show_face({shared, port, [stopping] { stopping->request(); },
                                 [stopping] { stopping->request_and_wait(); }, [shared] { resume_pin_pairing(*shared); }});
    shared->face = face;
    stopping->before_exit([face] { face->remove(); });
    print_pairing_banner(snapshot(*shared));

    Runtime runtime;
    // A console interrupt (and, on Linux, a polite kill) ends the program as Quit does.
    asio::signal_set interrupts(runtime.executor(), SIGINT, SIGTERM);
    interrupts.async_wait([stopping](boost::system::error_code ec, int) {
        if (!ec) stopping->request();
    });
    asio::co_spawn(runtime.executor(), run(shared, [&runtime] { return runtime.next_executor(); }),
                   [](std::exception_ptr failure, Error error) {
                       if (failure) error = Error("the listener task failed");
                       log::error(log::main_target, "server stopped: " + error.to_string());
                       // A copy that serves no one would only keep its announcement, and on Windows
                       // its files, from the copy that should serve.
                       log::finish();
                       std::_Exit(1);
                   });

    asio::co_spawn(runtime.executor(), serve_page(runtime.executor(), port, [shared] { return snapshot(*shared); },
                                                      page_request_time_limit, [shared] { resume_pin_pairing(*shared); }),
                   [](std::exception_ptr failure, Result<void> result) {
                       if (failure) result = Error("the pairing page task failed");
                       if (!result) log::warn(log::main_target, "pairing page unavailable: " + result.error().to_string());
                   });

    runtime.start();
    if (args.open_page_when_serving)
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
