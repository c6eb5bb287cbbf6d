/*
 * Turns the argument list into an Args, or into an ExitNow once help, version text or an error has
 * been printed. The parser writes through references into a local Args, except for the port, which
 * stays text until its digits have been checked and is converted last. Flags given with a value
 * are refused before the parser runs, and that refusal takes the same error path as the parser's
 * own.
 */
#include "startup/cli.hpp"

#include <CLI/CLI.hpp>

#include <iostream>

namespace corvane {
namespace {

// A port is written in decimal digits only: the parser's own integer reading would take
// "02000" as octal, "0x7D0" as hexadecimal, and let "+2000" and " 2000" pass.
std::string check_decimal_port(std::string& text) {
    constexpr std::string_view message = "a port is a decimal number from 0 to 65535";
    if (text.empty()) return std::string(message);
    unsigned long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::string(message);
        // The range test after each digit keeps the value at 65535 or less before the next
        // multiplication, so no length of input can overflow it. For "65536" the value goes from
        // 6553 to 65536 and is refused; leading zeros pass, so "02000" gives 2000.
        value = value * 10 + static_cast<unsigned long>(c - '0');
        if (value > 65535) return std::string(message);
    }
    return {};
}

// The parser would read "--check=no" as turning a flag off and "--check=yes" as on; a flag
// takes no value here, so both are usage errors. Arguments after "--" are not options.
void refuse_flag_values(CLI::App& app, const std::vector<std::string>& arguments) {
    for (const auto& argument : arguments) {
        if (argument == "--") return;
        auto equals = argument.find('=');
        if (!argument.starts_with("--") || equals == std::string::npos) continue;
        auto name = argument.substr(0, equals);
        // An unknown name gives null and is left for the parser to report. A maximum of 0 marks a
        // flag, so "--check=yes" throws while "--port=2000" passes.
        if (auto* option = app.get_option_no_throw(name); option && option->get_expected_max() == 0)
            throw CLI::ArgumentMismatch::FlagOverride(name);
    }
}

} // namespace

std::variant<Args, ExitNow> parse_args(const std::vector<std::string>& argv) {
    Args args;
    CLI::App app{"Desktop companion for the Corvane iOS app: LAN discovery, pairing, and input injection.",
                 "corvane-server"};
    app.set_help_flag("-h,--help", "Print help");
    app.set_version_flag("-V,--version", std::string("corvane-server ") + version, "Print version");

    app.add_option("--name", args.name, "Display name advertised on the network (persisted)")->type_name("NAME");
    std::optional<std::string> port_text;
    app.add_option("--port", port_text, "Listen port (persisted; default 1978)")
        ->type_name("PORT")
        ->check(CLI::Validator(check_decimal_port, "", "decimal port"));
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

    // The parser takes its vector in reverse order, and the end is moved by one to drop the
    // program name: "corvane-server --port 2000" becomes "2000", "--port". An empty list has no
    // name to drop.
    std::vector<std::string> rest(argv.rbegin(), argv.rend() - (argv.empty() ? 0 : 1));
    try {
        // Turned back to the typed order, so that the scan stops at "--" before the arguments that
        // follow it.
        refuse_flag_values(app, std::vector<std::string>(rest.rbegin(), rest.rend()));
        app.parse(rest);
    } catch (const CLI::CallForHelp&) {
        // Help and version requests derive from ParseError too, so their handlers must stay ahead
        // of the general one, or they would end with status 2.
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
    // The check has already limited the text to digits up to 65535, so neither the conversion nor
    // the cast can fail or lose bits. Without the option the field stays empty.
    if (port_text) args.port = static_cast<std::uint16_t>(std::stoul(*port_text));
    return args;
}

} // namespace corvane
