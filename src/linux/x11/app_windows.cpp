#include "linux/x11/app_windows.hpp"

#include "desktop/focus.hpp"
#include "linux/desktop/executable_app.hpp"
#include "linux/x11/display.hpp"
#include "linux/x11/property.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <climits>
#include <string>
#include <unistd.h>

namespace corvane::x11 {
namespace {

// The window manager's list is read up to this many windows: another client decides how many
// windows it maps, and each one costs a few round trips to the server.
constexpr std::size_t max_client_windows = 16384;

// Xlib connections are not shared between threads: the focus poller (the main thread) and each
// blocking-pool thread keep one of their own, opened again after a failure.
Display* connection() {
    thread_local DisplayPtr display;
    if (!display) display = open_display();
    return display.get();
}

struct Atoms {
    explicit Atoms(Display* d)
        : active_window(XInternAtom(d, "_NET_ACTIVE_WINDOW", False)),
          client_list(XInternAtom(d, "_NET_CLIENT_LIST", False)), pid(XInternAtom(d, "_NET_WM_PID", False)),
          name(XInternAtom(d, "_NET_WM_NAME", False)), machine(XInternAtom(d, "WM_CLIENT_MACHINE", False)) {}
    Atom active_window, client_list, pid, name, machine;
};

const std::string& host_name() {
    static const std::string name = [] {
        char buffer[HOST_NAME_MAX + 1] = {};
        return gethostname(buffer, sizeof buffer - 1) == 0 ? std::string(buffer) : std::string();
    }();
    return name;
}

// A process id names a process of this computer only: a client on another host says so in
// WM_CLIENT_MACHINE (a window without it is taken as local).
bool runs_here(Display* display, Window window, const Atoms& atoms) {
    auto machine = read_property(display, window, atoms.machine, HOST_NAME_MAX + 1);
    return !machine || machine->format != 8 || machine->bytes == host_name();
}

std::optional<std::string> executable_of(unsigned long pid) {
    char link[PATH_MAX];
    auto proc = "/proc/" + std::to_string(pid) + "/exe";
    auto size = readlink(proc.c_str(), link, sizeof link);
    if (size <= 0 || static_cast<std::size_t>(size) >= sizeof link) return std::nullopt;
    return std::string(link, static_cast<std::size_t>(size));
}

std::optional<AppInfo> app_for_window(Display* display, Window window, const Atoms& atoms) {
    auto pid = read_item(display, window, atoms.pid, XA_CARDINAL);
    if (!pid || *pid == 0 || !runs_here(display, window, atoms)) return std::nullopt;
    auto path = executable_of(*pid);
    if (!path) return std::nullopt;
    return app_for_executable(*path);
}

// A title of either kind, however short: only its first bytes are read.
bool titled(Display* display, Window window, const Atoms& atoms) {
    for (Atom title : {atoms.name, Atom(XA_WM_NAME)}) {
        auto value = read_property(display, window, title, 4);
        if (value && value->format == 8) return !value->bytes.empty();
    }
    return false;
}

} // namespace

std::optional<AppInfo> foreground_app() {
    Display* display = connection();
    if (!display) return std::nullopt;
    Atoms atoms(display);
    auto active = read_item(display, DefaultRootWindow(display), atoms.active_window, XA_WINDOW);
    if (!active || *active == None) return std::nullopt;
    auto app = app_for_window(display, *active, atoms);
    if (app) app->bundle.reset();
    return app;
}

// The window manager's client list holds the windows it manages: those their programs show,
// minimized or on another workspace included, as Windows counts a minimized window visible.
Result<std::vector<AppInfo>> running_apps() {
    Display* display = connection();
    if (!display) return Error("the X display cannot be reached").context("listing applications");
    Atoms atoms(display);
    focus::AppList apps;
    auto clients = read_property(display, DefaultRootWindow(display), atoms.client_list, max_client_windows * 4);
    if (clients && clients->type == XA_WINDOW) {
        for (unsigned long window : clients->items) {
            if (!titled(display, window, atoms)) continue;
            auto app = app_for_window(display, window, atoms);
            if (!app) continue;
            auto key = sort_key(app->name);
            apps.add(std::move(*app), std::move(key));
        }
    }
    return std::move(apps).sorted();
}

} // namespace corvane::x11
