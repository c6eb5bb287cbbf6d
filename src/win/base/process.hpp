// Starting programs that this program leaves to run on their own (the installed copy, the
// delayed removal of the install folder), and where the system tools live.
#pragma once

#include "base/error.hpp"

#include <string>

namespace corvane::win {

/// The system folder (normally C:\Windows\System32), without a final backslash.
Result<std::wstring> system_folder();

/// One argument quoted so that the C runtime's parser gives it back unchanged.
std::wstring quote_argument(const std::wstring& arg);

/// How a program is started by `start_and_leave`.
struct Launch {
    /// The whole command line, the program's own name first, as the program will parse it.
    std::wstring command_line;
    /// Pass this process's standard input, output and error on (and no other handle).
    bool share_standard_streams = false;
    /// A console program runs without a console window of its own.
    bool hidden_console = false;
    /// The working folder; empty keeps this process's.
    std::wstring folder;
};

/// Starts the program at `path` (a full path: nothing is searched) and closes the handles to it
/// at once; nothing waits for it.
Result<void> start_and_leave(const std::wstring& path, Launch launch);

} // namespace corvane::win
