// What the program needs from the operating system outside the desktop: folders, identity,
// randomness, files and processes. Implemented once for Windows (src/win) and once for Linux
// (src/linux); portable modules call only these.
#pragma once

#include "base/error.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvane::platform {

/// Per-user configuration folder: the roaming AppData folder on Windows, XDG config home on Linux.
std::optional<std::filesystem::path> config_dir();
/// Per-user local data folder: the local AppData folder on Windows, XDG data home on Linux.
std::optional<std::filesystem::path> local_data_dir();
/// The computer's host name as the system reports it (invalid characters replaced by U+FFFD).
std::optional<std::string> host_name();
/// The MAC address of a real network adapter, if any.
std::optional<std::array<std::uint8_t, 6>> mac_address();
/// The IPv4 addresses of the network interfaces that are up, loopback included, in the order
/// the system lists them; empty when it cannot be asked.
std::vector<std::array<std::uint8_t, 4>> ipv4_addresses_up();
/// Path of the running executable.
Result<std::filesystem::path> current_exe();

/// Fills the buffer from the operating system's cryptographically secure generator.
void fill_random(std::span<std::uint8_t> out);

/// Renames `from` onto `to`, replacing an existing `to` atomically.
Result<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

/// Starts a program with the arguments (each passed as one argument) and waits for it.
/// Gives the exit code, or an error when it cannot be started. A bare name ("shutdown.exe",
/// "cmd") is a system tool: on Windows it starts from the system folder and never by search
/// path, so a planted copy beside this program or in the current folder is never run; on Linux
/// it is looked up on PATH. A name with a folder starts from exactly there.
Result<std::uint32_t> run_and_wait(const std::string& program, const std::vector<std::string>& args);

/// How a shell command ended: its exit code and the start of what it wrote to standard error.
struct ShellExit {
    std::int32_t code = 0;
    std::string error_output;
};
/// Standard error beyond this many bytes is read and dropped.
inline constexpr std::size_t shell_error_keep = 64 * 1024;

/// Runs the command text with the system's command interpreter (Windows: cmd /C from the system
/// folder; Linux: /bin/sh -c) in the user's home folder (or the current one when it is unknown),
/// with empty standard input and standard output thrown away; waits for it without a limit. It
/// ends when the interpreter's own process ends, even if a program it started in the background
/// still holds the error stream: the output is what was read by then. On Linux the command
/// starts with every signal at its default action and none blocked.
Result<ShellExit> run_shell(const std::string& command);

/// Opens a URL, document or program with the desktop's default handler and waits for the
/// handler to take it. The target is handed over as one whole: no character in it can make
/// anything else run. Windows: a URL's double quotes, spaces and control characters go
/// percent-encoded, as the handler's command line could not carry them whole.
Result<void> open_with_default_handler(const std::string& target);

/// Starts the application a macro's app step names and waits for its launcher. Windows: the
/// shell's "open" of the name. Linux: the desktop entry of that id ("org.gnome.gedit" or
/// "gedit", from the applications folders of the XDG data folders), else the executable of that
/// name on PATH; started directly with its arguments, never through a shell.
Result<void> open_application(const std::string& name);

/// Text of an exit status: "exit code: N", in hexadecimal with 0x when the top bit is set.
std::string describe_exit_code(std::uint32_t code);

/// Whether a browser could show a page here: always on Windows; on Linux only in a graphical
/// session (DISPLAY or WAYLAND_DISPLAY set), where xdg-open has somewhere to open it.
bool desktop_can_show_pages();

/// Opens the address with the desktop's default browser (Windows: `cmd /C start "" URL`,
/// Linux: xdg-open), waits for the launcher and gives its exit code.
Result<std::uint32_t> launch_browser(const std::string& url);

/// The process arguments as UTF-8 (on Windows read from the wide command line).
std::vector<std::string> command_line_args(int argc, char** argv);

/// Process-wide settings made before anything else. On Linux: writing to a console or socket
/// whose reader is gone gives an error instead of ending the process (SIGPIPE is ignored), and
/// the memory of large blocks goes back to the system when they are freed.
void prepare_process();

/// Leaves the folder the program was started in, once the command line's paths are resolved.
/// Windows: the user's profile folder (the system folder without one), so that nothing the
/// program starts or opens is found in a download folder. Linux: stays.
void settle_working_folder();

/// Whether a listening socket may set SO_REUSEADDR. On Linux it only lets a restarted server bind
/// over connections of the last run that are still closing; on Windows it would let a second
/// program bind over a running one, so it stays off there.
bool listener_address_reuse();

/// How soon a connection whose peer has gone without a word (its network died, it lost power) ends:
/// TCP keep-alive probes after this much silence, every `dead_peer_probe_interval`, and the end when
/// `dead_peer_probes` of them go unanswered, or when sent data stays unacknowledged this long in
/// all. The peer's own system answers the probes, so a phone that is there is never dropped.
inline constexpr int dead_peer_idle_seconds = 10;
inline constexpr int dead_peer_probe_interval_seconds = 5;
inline constexpr int dead_peer_probes = 3;
inline constexpr int dead_peer_limit_seconds = 25;
/// Sets that detection on a connected TCP socket (its native handle). Fails only when the system
/// refuses keep-alive outright.
Result<void> detect_dead_peer(std::uintptr_t socket);

/// Tells the person at the computer of a failure that ends the program, where they look: a
/// message box on Windows (a program started at sign-in has no console). On Linux the terminal's
/// error report is the place, and nothing more is shown.
void show_failure(const std::string& text);
/// Lets the process open as many descriptors as the system allows it: on Linux the soft limit
/// (often 1,024) goes up to the hard limit, so that connections do not run out of descriptors
/// long before memory. Windows has no such per-process limit on sockets.
void raise_descriptor_limit();

/// The operating system's name as phones are told it ("windows" or "linux").
const char* os_name();

} // namespace corvane::platform
