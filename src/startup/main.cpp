// The process entry: logging, the command line, the report modes, and serve mode's start-up.
#include "base/logging.hpp"
#include "base/platform.hpp"
#include "base/text.hpp"
#include "install/installation.hpp"
#include "net/listening.hpp"
#include "net/port_probe.hpp"
#include "pairing/config.hpp"
#include "pairing/page_probe.hpp"
#include "pairing/pairing_page.hpp"
#include "startup/cannot_serve.hpp"
#include "startup/check.hpp"
#include "startup/cli.hpp"
#include "startup/serve.hpp"

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <iostream>
#include <thread>

namespace corvane {
namespace {

// Step 10: name, port and a cleared trusted list given on the command line are saved at once.
Result<void> apply_overrides(const Args& args, Config& config) {
    if (args.name) {
        config.name = *args.name;
        if (auto saved = config.save(); !saved) return saved;
    }
    if (args.port) {
        config.port = *args.port;
        if (auto saved = config.save(); !saved) return saved;
    }
    if (args.reset_trusted) {
        config.trusted.clear();
        if (auto saved = config.save(); !saved) return saved;
        std::cout << "Trusted devices cleared.\n" << std::flush;
    }
    return ok();
}

// The installed copy takes over after the first-run question: once it serves, the pairing page
// shows the user where to go next. Its configuration (the default one) is read before it starts.
void open_page_of_installed(const installation::Installed& installed) {
    auto config = Config::load_or_create(std::nullopt);
    installation::start_installed(installed.exe);
    if (!config) return;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (port_is_free(config->port)) {
        if (std::chrono::steady_clock::now() > deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    (void)open_in_browser(config->port);
}

// The port the installed copy serves on: that of the default configuration, where there is one.
std::uint16_t installed_port() {
    constexpr std::uint16_t default_port = 1978;
    auto dir = platform::config_dir();
    std::error_code ec;
    if (!dir || !std::filesystem::exists(*dir / "Corvane" / "config.json", ec)) return default_port;
    auto config = Config::load_or_create(std::nullopt);
    return config ? config->port : default_port;
}

Result<void> run(Args args) {
    if (args.check) {
        std::cout << check_report(check_facts(args.port.value_or(Config{}.port))) << std::flush;
        return ok();
    }
    if (args.uninstall) return installation::uninstall();
    // A start from anywhere but the installed copy asks first; the installed copy and the
    // start-up entry (--serve) never do.
    if (!args.serve && !installation::running_installed()) {
        // Started again while the installed copy serves: nothing to install, unless this copy is
        // another version. What serves is asked which version it is.
        std::optional<installation::FirstRunOutcome> replaced;
        if (installation::installed_exists()) {
            auto port = installed_port();
            if (auto running = running_version(port)) {
                if (*running == version && installation::installed_is_this_program()) {
                    auto opened = open_in_browser(port);
                    installation::tell_already_installed(version);
                    return opened;
                }
                replaced = installation::offer_replace(*running, version);
                // Kept: the page of the copy that serves.
                if (std::holds_alternative<installation::Quit>(*replaced)) return open_in_browser(port);
            }
        }
        auto outcome = replaced ? std::move(*replaced) : installation::offer_install();
        if (auto* installed = std::get_if<installation::Installed>(&outcome)) {
            open_page_of_installed(*installed);
            return ok();
        }
        if (std::holds_alternative<installation::Quit>(outcome)) return ok();
        args.open_page_when_serving = true;
    }

    std::optional<std::filesystem::path> config_path;
    if (args.config) {
        // Resolved before the working folder changes.
        auto given = path_from_utf8(*args.config);
        std::error_code ec;
        auto full = std::filesystem::absolute(given, ec);
        config_path = ec ? given : full;
    }
    platform::settle_working_folder();
    auto config = Config::load_or_create(config_path);
    if (!config) return std::move(config).error();

    std::uint16_t port = args.port.value_or(config->port);
    if (args.pair) return open_in_browser(port);
    if (!args.serve) {
        // What holds the port is asked who it is: only this program's page hands over.
        boost::asio::io_context io;
        boost::system::error_code failure;
        if (auto probe = bind_listener(io.get_executor(), port, failure); !probe) {
            if (port_in_use(failure) && running_version(port)) {
                std::cout << "Corvane is already running \u2014 opening the pairing page.\n" << std::flush;
                return open_in_browser(port);
            }
            return cannot_serve(port, std::move(probe).error(), failure);
        }
    }
    if (auto applied = apply_overrides(args, *config); !applied) return applied;
    return serve(args, std::move(*config));
}

} // namespace
} // namespace corvane

int main(int argc, char** argv) {
    corvane::platform::prepare_process();
    auto log_guard = corvane::log::setup();
    auto parsed = corvane::parse_args(corvane::platform::command_line_args(argc, argv));
    if (auto* exit = std::get_if<corvane::ExitNow>(&parsed)) return exit->status;
    auto result = corvane::run(std::get<corvane::Args>(parsed));
    if (!result) {
        std::cerr << result.error().report() << std::flush;
        return 1;
    }
    return 0;
}
