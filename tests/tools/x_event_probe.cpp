// A Linux test tool: an X window that prints every key and button event it receives, the way
// an application sees them. End-to-end tests point a real server at the same display and
// compare what arrives with what the phone asked for.
//
// Prints "ready X Y WIDTH HEIGHT" (the window's place on the screen) once it is shown and has the
// keyboard focus, then one line per event: "key down|up KEYSYM" (the key's unshifted keysym,
// read with the mapping the event was sent under) and "button down|up N".
// Commands on standard input, one per line, each answered with one line:
//   focus   takes the keyboard focus              -> "ok"
//   keymap  a digest of the keyboard mapping     -> "keymap HEX"
//   quit
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// FNV-1a over the whole core mapping: equal digests, equal mappings.
std::string keymap_digest(Display* display) {
    int min = 0, max = 0, per = 0;
    XDisplayKeycodes(display, &min, &max);
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(min), max - min + 1, &per);
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (int i = 0; i < (max - min + 1) * per; ++i) {
        hash ^= static_cast<std::uint64_t>(map[i]);
        hash *= 0x100000001b3ull;
    }
    XFree(map);
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

void take_focus(Display* display, Window window) {
    XRaiseWindow(display, window);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
}

void report(XEvent& event) {
    switch (event.type) {
    case MappingNotify:
        // Keys typed through a spare key arrive just after its mapping changed.
        XRefreshKeyboardMapping(&event.xmapping);
        break;
    case KeyPress:
    case KeyRelease: {
        KeySym keysym = XLookupKeysym(&event.xkey, 0);
        const char* name = keysym == NoSymbol ? nullptr : XKeysymToString(keysym);
        say(std::string("key ") + (event.type == KeyPress ? "down " : "up ") + (name ? name : "NoSymbol"));
        break;
    }
    case ButtonPress:
    case ButtonRelease:
        say(std::string("button ") + (event.type == ButtonPress ? "down " : "up ") + std::to_string(event.xbutton.button));
        break;
    default: break;
    }
}

// Waits until the window is shown and has the focus; gives its place on the screen.
std::string wait_until_shown(Display* display, Window window) {
    bool mapped = false;
    while (!mapped) {
        XEvent event;
        XNextEvent(display, &event);
        mapped = event.type == MapNotify;
    }
    take_focus(display, window);
    Window child = 0;
    int x = 0, y = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    return "ready " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(attributes.width) + " " +
           std::to_string(attributes.height);
}

} // namespace

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x_event_probe: no display\n");
        return 1;
    }
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 800, 600, 0,
                                        BlackPixel(display, 0), WhitePixel(display, 0));
    XStoreName(display, window, "x_event_probe");
    XSelectInput(display, window, KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask);
    XMapWindow(display, window);
    say(wait_until_shown(display, window));

    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    std::string input;
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            report(event);
        }
        if (poll(fds, 2, -1) < 0 || !(fds[1].revents & (POLLIN | POLLHUP))) continue;
        char buffer[256];
        ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) break;
        input.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end; (end = input.find('\n')) != std::string::npos; input.erase(0, end + 1)) {
            std::string line = input.substr(0, end);
            if (line == "quit") {
                XCloseDisplay(display);
                return 0;
            }
            if (line == "focus") {
                take_focus(display, window);
                say("ok");
            } else if (line == "keymap") {
                say("keymap " + keymap_digest(display));
            } else {
                say("error unknown command");
            }
        }
    }
    XCloseDisplay(display);
    return 0;
}
