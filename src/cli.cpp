/*
 * Turns the command line into Args, or into an ExitNow with the exit code when the program should
 * stop at once. The options are bound by reference to the fields of one Args value, so parsing
 * fills it directly, and an option that is not given leaves its field at its initial value. Help
 * and version text go to standard output with code 0; parse errors go to standard error with code
 * 2.
 */
#include "cli.hpp"

#include <CLI/CLI.hpp>

#include <iostream>

namespace corvane {

std::variant<Args, ExitNow> parse_args(const std::vector<std::string>& argv) {
    Args args;
    CLI::App app{"Desktop companion for the Corvane iOS app: LAN discovery, pairing, and input injection.",
                 "corvane-server"};
    app.set_help_flag("-h,--help", "Print help");
    app.set_version_flag("-V,--version", std::string("corvane-server ") + version, "Print version");

    app.add_option("--name", args.name, "Display name advertised on the network (persisted)")->type_name("NAME");
    // A port outside 0 to 65535 fails the check and ends in the ParseError branch below. The empty
    // description keeps the range out of the help text.
    app.add_option("--port", args.port, "Listen port (persisted; default 1978)")
        ->type_name("PORT")
        ->check(CLI::Range(0, 65535).description(""));
    app.add_flag("--dry-run", args.dry_run, "Count input events instead of injecting them (no permissions needed)");
    app.add_flag("--check", args.check, "Report the Accessibility permission status and exit");
    app.add_flag("--ble-check", args.ble_check, "Report whether Bluetooth is usable from this process, then exit");
    app.add_flag("--ble-request", args.ble_request,
                 "Ask macOS for Bluetooth access in the foreground, so the system prompt can actually appear, then exit");
    app.add_flag("--serve", args.serve,
                 "Always serve, never fall back to showing the pairing page. The login agent passes this: without it, "
                 "a relaunch that races the previous instance would open a browser tab and exit instead of serving");
    app.add_flag("--uninstall", args.uninstall, "Remove Corvane from this computer (Windows)");
    app.add_flag("--pair", args.pair, "Show the pairing page (QR + PIN) for a server already running");
    app.add_flag("--reset-trusted", args.reset_trusted, "Forget all paired devices");
    app.add_flag("--allow-shell", args.allow_shell,
                 "Let macros run shell commands (off by default: any paired phone could then execute arbitrary "
                 "commands on this computer)");
    app.add_option("--config", args.config,
                   "Alternate config file path (default: OS config dir /Corvane/config.json)")
        ->type_name("CONFIG");

    // CLI11 expects a vector of arguments in reverse order and without the program name.
    // {"corvane-server", "--port", "1978"} becomes {"1978", "--port"}; the test for empty avoids
    // stepping back from the end of an empty list.
    std::vector<std::string> rest(argv.rbegin(), argv.rend() - (argv.empty() ? 0 : 1));
    try {
        app.parse(rest);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help() << std::flush;
        return ExitNow{0};
    } catch (const CLI::CallForVersion& e) {
        std::cout << e.what() << "\n" << std::flush;
        return ExitNow{0};
    } catch (const CLI::ParseError& e) {
        std::cerr << "error: " << e.what() << "\n\nUsage: corvane-server [OPTIONS]\n\nFor more information, try '--help'.\n"
                  << std::flush;
        return ExitNow{2};
    }
    return args;
}

} // namespace corvane
