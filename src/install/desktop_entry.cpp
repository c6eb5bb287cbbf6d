#include "install/desktop_entry.hpp"

namespace corvane::desktop_entry {
namespace {

std::string entry(std::string_view exec, std::string_view extra) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Corvane\n"
           "Comment=Control this computer from your phone\n"
           "Icon=" +
           std::string(icon_name) + "\nExec=" +
           std::string(exec) + "\nTerminal=false\n" +
           // KWin offers its fake input (the mouse and keyboard of a KDE Plasma session) only to programs
           // whose application entry asks for it.
           "X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n" + std::string(extra);
}

} // namespace

std::string exec_argument(std::string_view path) {
    // Two layers: the quoting of the Exec line, then the escapes of every string value (which
    // the reader undoes first), so a backslash in the path is written four times.
    std::string out = "\"";
    for (char c : path) {
        switch (c) {
        case '"': out += "\\\\\""; break;
        case '`': out += "\\\\`"; break;
        case '$': out += "\\\\$"; break;
        case '\\': out += "\\\\\\\\"; break;
        case '%': out += "%%"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    out += "\"";
    return out;
}

std::string autostart_entry(std::string_view installed_exe) {
    return entry(exec_argument(installed_exe) + " --serve", "");
}

std::string launcher_entry(std::string_view installed_exe) {
    return entry(exec_argument(installed_exe), "Categories=Utility;Network;\n");
}

} // namespace corvane::desktop_entry
