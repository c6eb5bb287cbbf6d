// An X program that puts content on the CLIPBOARD selection as other programs do, in ways xclip
// cannot (several formats at once, a password manager's mark, an owner that never answers).
// Reads one command per line and answers "ok" once it owns the selection (or released it):
//   offer HINT TEXT   TEXT as UTF8_STRING, marked with x-kde-passwordManagerHint = HINT
//                     ("-": no mark)
//   string TEXT       TEXT only as STRING (Latin-1; TEXT is given in UTF-8)
//   mute              owns the selection but never answers a request
//   release           gives the selection up
//   quit
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// What the next paste gets. Every command that takes the selection replaces the whole of it.
struct Content {
    bool mute = false;
    std::string hint; // empty: no mark
    Atom type = None;
    std::string data;
};

// Folds each two-byte UTF-8 sequence into one byte and copies other bytes as they are. "é" is C3
// A9: (0x03 << 6) | 0x29 gives E9. The result is Latin-1 only for text up to U+00FF, since the
// cast to char keeps just the low eight bits.
std::string latin1(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        auto c = static_cast<unsigned char>(utf8[i]);
        if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
            out += static_cast<char>(((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Writes the requested form into a property on the requestor's window, then sends the
// SelectionNotify the requestor waits for. The reply's property starts as None, which means
// refusal, and is set only once data has been stored, so an unknown target is still answered.
void answer(Display* d, const Content& content, const XSelectionRequestEvent& request) {
    Atom targets = XInternAtom(d, "TARGETS", False), hint = XInternAtom(d, "x-kde-passwordManagerHint", False);
    // Older clients leave the property as None; by X convention the target's name then serves as
    // the property.
    Atom property = request.property == None ? request.target : request.property;
    XSelectionEvent reply{SelectionNotify, 0, True, d, request.requestor, request.selection, request.target, None,
                          request.time};
    auto put = [&](Atom type, const std::string& bytes) {
        XChangeProperty(d, request.requestor, property, type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
        reply.property = property;
    };
    if (request.target == targets) {
        // Xlib takes format 32 data as an array of long, even where long has 64 bits, so the atoms
        // are widened rather than passed as 32-bit integers.
        std::vector<long> offered{static_cast<long>(targets), static_cast<long>(content.type)};
        if (!content.hint.empty()) offered.push_back(static_cast<long>(hint));
        XChangeProperty(d, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered.data()), static_cast<int>(offered.size()));
        reply.property = property;
    } else if (request.target == content.type) {
        put(content.type, content.data);
    } else if (request.target == hint && !content.hint.empty()) {
        put(XA_STRING, content.hint);
    }
    XEvent event{};
    event.xselection = reply;
    XSendEvent(d, request.requestor, False, NoEventMask, &event);
    // The main loop may block in poll next, so the reply must leave Xlib's buffer now.
    XFlush(d);
}

} // namespace

int main() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "x_clipboard_owner: no display\n");
        return 1;
    }
    Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    // Never mapped: it exists only to own the selection, and selection events reach it without
    // XSelectInput.
    Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    Content content;
    bool owned = false;
    std::string pending;
    std::printf("ready\n");
    std::fflush(stdout);
    for (;;) {
        // Empty Xlib's queue before poll: events already read from the socket would not wake it.
        // While muted, requests are taken off here and dropped, so the requestor gets no reply.
        while (XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            if (event.type == SelectionClear) owned = false;
            if (event.type == SelectionRequest && owned && !content.mute) answer(d, content, event.xselectionrequest);
        }
        pollfd sources[] = {{0, POLLIN, 0}, {ConnectionNumber(d), POLLIN, 0}};
        poll(sources, 2, -1);
        if (!sources[0].revents) continue;
        char buffer[4096];
        auto size = read(0, buffer, sizeof buffer);
        if (size <= 0) break;
        pending.append(buffer, static_cast<std::size_t>(size));
        // One read may bring several commands or part of one; an unfinished line stays in pending
        // until its newline comes.
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            std::string line = pending.substr(0, end);
            std::string command = line.substr(0, line.find(' '));
            // "offer - hi there" splits into "offer" and "- hi there"; below, the hint becomes "-"
            // and the data "hi there", spaces kept.
            std::string rest = line.size() > command.size() ? line.substr(command.size() + 1) : "";
            if (command == "quit") return 0;
            if (command == "release") {
                XSetSelectionOwner(d, clipboard, None, CurrentTime);
                owned = false;
            } else {
                // Start afresh, so that no mark or mute is left over from the command before.
                content = Content{};
                if (command == "offer") {
                    std::string hint = rest.substr(0, rest.find(' '));
                    content.hint = hint == "-" ? "" : hint;
                    content.type = XInternAtom(d, "UTF8_STRING", False);
                    content.data = rest.size() > hint.size() ? rest.substr(hint.size() + 1) : "";
                } else if (command == "string") {
                    content.type = XA_STRING;
                    content.data = latin1(rest);
                } else {
                    content.mute = true;
                    content.type = XInternAtom(d, "UTF8_STRING", False);
                }
                XSetSelectionOwner(d, clipboard, window, CurrentTime);
                // XSetSelectionOwner does not report whether it succeeded, so ask the server who
                // owns the selection now.
                owned = XGetSelectionOwner(d, clipboard) == window;
            }
            // Wait until the server has handled the change before saying "ok", so the test can
            // rely on it. False keeps events that arrive meanwhile in the queue.
            XSync(d, False);
            std::printf("ok\n");
            std::fflush(stdout);
        }
    }
    return 0;
}
