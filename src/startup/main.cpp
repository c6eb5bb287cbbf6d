// The process entry: logging, the command line, the report modes, and serve mode's start-up.
#include "base/logging.hpp"
#include "base/platform.hpp"
#include "base/text.hpp"
#include "install/installation.hpp"
#include "net/port_probe.hpp"
#include "pairing/config.hpp"
#include "pairing/pairing_page.hpp"
#include "startup/cli.hpp"
#include "startup/serve.hpp"

#include <iostream>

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

Result<void> run(const Args& args) {
    if (args.check) {
        std::cout << "No permission checks needed on this OS (injection backend not implemented yet).\n" << std::flush;
        return ok();
    }
    if (args.uninstall) return installation::uninstall();
    // A start from anywhere but the installed copy asks first; the installed copy and the
    // start-up entry (--serve) never do.
    if (!args.serve && !installation::running_installed()) {
        auto outcome = installation::offer_install();
        if (auto* installed = std::get_if<installation::Installed>(&outcome)) {
            installation::start_installed(installed->exe);
            return ok();
        }
        if (std::holds_alternative<installation::Quit>(outcome)) return ok();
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
