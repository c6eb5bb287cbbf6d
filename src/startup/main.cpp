// The process entry: logging, the command line, the report modes, and serve mode's start-up.
#include "base/logging.hpp"
#include "base/platform.hpp"
#include "base/text.hpp"
#include "install/installation.hpp"
#include "net/port_probe.hpp"
#include "pairing/config.hpp"
#include "pairing/pairing_page.hpp"
#include "startup/check.hpp"
#include "startup/cli.hpp"
#include "startup/serve.hpp"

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

Result<void> run(Args args) {
    if (args.check) {
        std::cout << check_report(check_facts(args.port.value_or(Config{}.port))) << std::flush;
        return ok();
    }
    if (args.uninstall) return installation::uninstall();
    // A start from anywhere but the installed copy asks first; the installed copy and the
    // start-up entry (--serve) never do.
    if (!args.serve && !installation::running_installed()) {
        auto outcome = installation::offer_install();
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
    if (!args.serve && !port_is_free(port)) {
        std::cout << "Corvane is already running \u2014 opening the pairing page.\n" << std::flush;
        return open_in_browser(port);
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
