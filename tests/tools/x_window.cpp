// An X program with one top-level window, for tests of the focused and running applications:
//   x_window TITLE             a shown window with that title ("" for none) and its process id
//   x_window --hidden TITLE    a window that is never shown
//   x_window --no-pid TITLE    a shown window that does not tell its process id
// Prints "ready WINDOW" (the window's id in decimal) once the window is shown; ends when its
// standard input closes or reads "quit". Tests run copies of it under other names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <poll.h>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    bool hidden = argc == 3 && std::strcmp(argv[1], "--hidden") == 0;
    bool no_pid = argc == 3 && std::strcmp(argv[1], "--no-pid") == 0;
    if (argc != 2 && !hidden && !no_pid) {
        std::fprintf(stderr, "usage: x_window [--hidden|--no-pid] TITLE\n");
        return 2;
    }
    std::string title = argv[argc - 1];
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x_window: no display\n");
        return 1;
    }
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 100, 100, 300, 200, 0, 0,
                                        WhitePixel(display, DefaultScreen(display)));
    // WM_CLIENT_MACHINE and the class, as toolkits set them.
    XClassHint class_hint{const_cast<char*>("x_window"), const_cast<char*>("XWindow")};
    XSetWMProperties(display, window, nullptr, nullptr, argv, argc, nullptr, nullptr, &class_hint);
    if (!title.empty()) {
        XStoreName(display, window, title.c_str());
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                        XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    }
    if (!no_pid) {
        long pid = getpid();
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    }
    XSelectInput(display, window, StructureNotifyMask);
    if (!hidden) {
        XMapWindow(display, window);
        for (XEvent event;;) {
            XNextEvent(display, &event);
            if (event.type == MapNotify) break;
        }
    }
    XFlush(display);
    std::printf("ready %lu\n", window);
    std::fflush(stdout);

    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
        }
        pollfd sources[] = {{0, POLLIN, 0}, {ConnectionNumber(display), POLLIN, 0}};
        poll(sources, 2, -1);
        if (sources[0].revents) {
            std::string line;
            if (!std::getline(std::cin, line) || line == "quit") break;
        }
    }
    XCloseDisplay(display);
    return 0;
}
