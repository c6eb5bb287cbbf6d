#include "linux/base/thread_jobs.hpp"
#include "linux/x11/clipboard.hpp"

#include "base/logging.hpp"
#include "base/thread_name.hpp"
#include "linux/x11/display.hpp"
#include "linux/x11/selection.hpp"
#include "linux/x11/selection_text.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <future>
#include <memory>
#include <mutex>
#include <poll.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace corvane::x11::clipboard {
namespace {

using Clock = std::chrono::steady_clock;

// How long one reading of another program's content may take in all, its incremental pieces
// included: an owner that does not answer costs each reading this much, never more.
constexpr std::chrono::milliseconds read_timeout{2000};
// The list of formats another owner offers is read up to this many.
constexpr std::size_t max_targets = 1024;
// A password manager's hint is a short word.
constexpr std::size_t max_hint_bytes = 64;

// The CLIPBOARD selection belongs to a window, and an owner must answer other programs for as
// long as it owns it: one thread keeps the connection and the window for the life of the
// process, serves requests, notes changes, and carries out the other threads' jobs in turn.
class ClipboardThread {
public:
    // Started at the first use; never ended (its detached thread outlives any static object).
    static ClipboardThread& get() {
        static auto* thread = new ClipboardThread();
        return *thread;
    }

    // Runs the job on the clipboard thread and gives its result; `unavailable` when the thread
    // could not start.
    template <class Job, class Fallback>
    auto call(Job job, Fallback unavailable) -> decltype(job()) {
        if (failure_) return unavailable(*failure_);
        return jobs_.call(std::move(job));
    }

    Clip read();
    Result<void> take(Offer offer);
    Result<void> watch(BroadcastSender<Clip> clips);

private:
    ClipboardThread();
    bool open();
    [[noreturn]] void serve();
    void handle(const XEvent& event);
    std::optional<XEvent> wait_for(const std::function<bool(const XEvent&)>& wanted, Clock::time_point deadline);
    void drain_events();
    bool run_jobs();
    void announce();
    std::optional<Time> server_time(Clock::time_point deadline);
    std::optional<Converted> convert(Atom target, std::size_t max_bytes, Clock::time_point deadline);

    std::optional<Error> failure_;
    platform::ThreadJobs jobs_;

    // Used by the clipboard thread only.
    DisplayPtr display_;
    std::optional<SelectionAtoms> atoms_;
    Window window_ = None;
    std::size_t max_bytes_ = 0;
    int xfixes_events_ = -1;
    std::optional<Offer> offer_;
    std::optional<BroadcastSender<Clip>> clips_;
    bool change_seen_ = false;
};

ClipboardThread::ClipboardThread() {
    if (jobs_.failure()) {
        failure_ = jobs_.failure();
        return;
    }
    auto ready = std::make_shared<std::promise<bool>>();
    auto opened = ready->get_future();
    try {
        std::thread([this, ready] {
            platform::name_current_thread("clipboard");
            bool usable = open();
            ready->set_value(usable);
            if (usable) serve();
        }).detach();
    } catch (const std::system_error& e) {
        failure_ = Error(e.what()).context("start the clipboard thread");
        return;
    }
    if (!opened.get()) failure_ = Error("the X display cannot be reached");
}

bool ClipboardThread::open() {
    display_ = open_display();
    if (!display_) return false;
    Display* d = display_.get();
    atoms_.emplace(d);
    // Never mapped: it only owns the selection and receives what other programs deliver.
    window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, window_, PropertyChangeMask);
    max_bytes_ = max_property_bytes(d);
    int event_base = 0, error_base = 0;
    if (XFixesQueryExtension(d, &event_base, &error_base)) xfixes_events_ = event_base + XFixesSelectionNotify;
    XFlush(d);
    return true;
}

void ClipboardThread::handle(const XEvent& event) {
    const auto& atoms = *atoms_;
    if (event.type == SelectionRequest) {
        answer_request(display_.get(), atoms, offer_, event.xselectionrequest, max_bytes_);
    } else if (event.type == SelectionClear) {
        // A clear sent before this program took the selection again is about the older content.
        const auto& clear = event.xselectionclear;
        if (clear.selection == atoms.clipboard && offer_ && clear.time >= offer_->taken) offer_.reset();
    } else if (event.type == xfixes_events_) {
        const auto& change = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
        if (change.selection == atoms.clipboard) change_seen_ = true;
    }
}

void ClipboardThread::drain_events() {
    while (XPending(display_.get()) > 0) {
        XEvent event;
        XNextEvent(display_.get(), &event);
        handle(event);
    }
}

std::optional<XEvent> ClipboardThread::wait_for(const std::function<bool(const XEvent&)>& wanted,
                                                Clock::time_point deadline) {
    Display* d = display_.get();
    for (;;) {
        while (XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            if (wanted(event)) return event;
            handle(event);
        }
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return std::nullopt;
        pollfd connection{ConnectionNumber(d), POLLIN, 0};
        poll(&connection, 1, static_cast<int>(left));
    }
}

bool ClipboardThread::run_jobs() { return jobs_.run_pending(); }

void ClipboardThread::serve() {
    for (;;) {
        drain_events();
        // However many changes came since the last look, the content is read and announced once.
        if (std::exchange(change_seen_, false)) announce();
        bool worked = run_jobs();
        drain_events();
        if (worked || change_seen_) continue;
        pollfd sources[] = {{ConnectionNumber(display_.get()), POLLIN, 0}, {jobs_.wake_fd(), POLLIN, 0}};
        poll(sources, 2, -1);
        if (sources[1].revents & POLLIN) jobs_.clear_wake();
    }
}

void ClipboardThread::announce() {
    if (clips_) clips_->send(read());
}

std::optional<Converted> ClipboardThread::convert(Atom target, std::size_t max_bytes, Clock::time_point deadline) {
    auto wait = [this](const std::function<bool(const XEvent&)>& wanted, Clock::time_point until) {
        return wait_for(wanted, until);
    };
    return convert_selection(display_.get(), *atoms_, window_, target, max_bytes, deadline, wait);
}

Clip ClipboardThread::read() {
    const auto& atoms = *atoms_;
    if (XGetSelectionOwner(display_.get(), atoms.clipboard) == None) return {};
    auto deadline = Clock::now() + read_timeout;
    auto targets = convert(atoms.targets, max_targets * 4, deadline);
    bool listed = targets && targets->type == XA_ATOM;
    auto offers = [&](Atom target) {
        return !listed || std::find(targets->items.begin(), targets->items.end(), target) != targets->items.end();
    };
    // A password manager marks its secrets; a mark that cannot be read still hides the content.
    if (listed && offers(atoms.password_hint)) {
        auto hint = convert(atoms.password_hint, max_hint_bytes, deadline);
        if (!hint || hint->bytes == "secret") return {std::nullopt, true};
    }
    for (Atom utf8 : {atoms.utf8_string, atoms.text_plain_utf8}) {
        if (!offers(utf8)) continue;
        if (auto text = convert(utf8, max_utf8_bytes, deadline)) return {text_from_utf8(text->bytes), false};
        if (!listed) break; // an owner without a list is asked for UTF8_STRING, then STRING
    }
    if (offers(XA_STRING)) {
        if (auto text = convert(XA_STRING, max_latin1_bytes, deadline)) return {text_from_latin1(text->bytes), false};
    }
    return {};
}

std::optional<Time> ClipboardThread::server_time(Clock::time_point deadline) {
    // Appending nothing to a property of our own window makes the server report the time.
    XChangeProperty(display_.get(), window_, atoms_->clock, XA_INTEGER, 8, PropModeAppend, nullptr, 0);
    auto event = wait_for(
        [&](const XEvent& e) {
            return e.type == PropertyNotify && e.xproperty.window == window_ && e.xproperty.atom == atoms_->clock;
        },
        deadline);
    if (!event) return std::nullopt;
    return event->xproperty.time;
}

Result<void> ClipboardThread::take(Offer offer) {
    Display* d = display_.get();
    auto time = server_time(Clock::now() + read_timeout);
    if (!time) return Error("the X server did not answer");
    XSetSelectionOwner(d, atoms_->clipboard, window_, *time);
    if (XGetSelectionOwner(d, atoms_->clipboard) != window_)
        return Error("XSetSelectionOwner: another program took the clipboard at the same time");
    offer.taken = *time;
    offer_ = std::move(offer);
    return ok();
}

Result<void> ClipboardThread::watch(BroadcastSender<Clip> clips) {
    if (xfixes_events_ < 0) {
        log::warn(log::main_target, "the X server lacks the XFixes extension: clipboard changes are not announced");
        return ok();
    }
    clips_ = std::move(clips);
    XFixesSelectSelectionInput(display_.get(), window_, atoms_->clipboard,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    return ok();
}

Result<void> take(Offer::Kind kind, std::string data) {
    auto& thread = ClipboardThread::get();
    return thread.call([&] { return thread.take(Offer{kind, std::move(data)}); },
                       [](const Error& why) -> Result<void> { return why; });
}

} // namespace

Result<Clip> read() {
    auto& thread = ClipboardThread::get();
    // As on Windows, a clipboard that cannot be read holds no text.
    return thread.call([&] { return thread.read(); }, [](const Error&) { return Clip{}; });
}

Result<void> write(const std::string& text) { return take(Offer::Kind::text, text); }

Result<void> write_png(std::span<const std::uint8_t> png) {
    if (!corvane::clipboard::is_png(png)) return Error("not a PNG");
    return take(Offer::Kind::png, std::string(png.begin(), png.end()));
}

Result<void> watch(const BroadcastSender<Clip>& clips) {
    auto& thread = ClipboardThread::get();
    return thread.call([&] { return thread.watch(clips); },
                       [](const Error& why) -> Result<void> { return why.context("spawn clipboard watcher"); });
}

} // namespace corvane::x11::clipboard
