#include "linux/base/thread_jobs.hpp"
#include "linux/wayland/clipboard.hpp"

#include "base/logging.hpp"
#include "base/thread_name.hpp"
#include "linux/wayland/connection.hpp"
#include "linux/wayland/session_end.hpp"
#include "linux/wayland/transfers.hpp"
#include "linux/x11/selection_text.hpp"

#include <wlr-data-control-unstable-v1-client-protocol.h>
#include <wayland-client.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace corvane::wayland::clipboard {
namespace {

// How long one reading of another program's content may take in all: a program that does not
// write costs each reading this much, never more.
constexpr std::chrono::milliseconds read_timeout{2000};
// The types another program's content is offered as are noted up to this many.
constexpr std::size_t max_types = 1024;
// A password manager's hint is a short word.
constexpr std::size_t max_hint_bytes = 64;

constexpr const char* hint_type = "x-kde-passwordManagerHint";
// UTF-8 text, best first: "text/plain" without a charset is UTF-8 in practice.
constexpr std::array<const char*, 3> utf8_types{"text/plain;charset=utf-8", "UTF8_STRING", "text/plain"};
constexpr const char* latin1_type = "STRING";
constexpr const char* png_type = "image/png";

// What this program put on the clipboard: the content each type it offers gives.
struct Offer {
    std::map<std::string, Content, std::less<>> by_type;
};

Offer text_offer(const std::string& text) {
    auto utf8 = std::make_shared<const std::string>(text);
    auto latin1 = std::make_shared<const std::string>(x11::to_latin1(text));
    Offer offer;
    for (const char* type : utf8_types) offer.by_type.emplace(type, utf8);
    offer.by_type.emplace("TEXT", utf8);
    offer.by_type.emplace(latin1_type, latin1);
    return offer;
}

Offer png_offer(std::string png) {
    Offer offer;
    offer.by_type.emplace(png_type, std::make_shared<const std::string>(std::move(png)));
    return offer;
}

// The selection belongs to a data source, and its owner must write its content to other
// programs for as long as it holds the selection: one thread keeps the connection and the source
// for the life of the process, writes to readers, notes changes, and carries out the other
// threads' jobs in turn.
class ClipboardThread {
public:
    // Started at the first use; never ended (its detached thread outlives any static object).
    static ClipboardThread& get() {
        static auto* thread = new ClipboardThread();
        return *thread;
    }

    const std::optional<Error>& failure() const { return failure_; }

    // Runs the job on the clipboard thread and gives its result; `unavailable` when the thread
    // could not start.
    template <class Job, class Fallback>
    auto call(Job job, Fallback unavailable) -> decltype(job()) {
        if (failure_) return unavailable(*failure_);
        return jobs_.call(std::move(job));
    }

    Result<Clip> read();
    Result<void> take(Offer offer);
    Result<void> watch(BroadcastSender<Clip> clips);

private:
    ClipboardThread();
    Result<void> open();
    [[noreturn]] void serve();
    bool run_jobs();
    // One turn of waiting until `deadline` for the compositor's events, the readers of this
    // program's content, `pipe` (when one is being read) and, when `wake`, new jobs; handles
    // what came.
    void wait(Clock::time_point deadline, int pipe, bool wake);
    // Waits until the compositor has handled every request sent so far; false when it did not
    // answer in time or the connection broke.
    bool sync(Clock::time_point deadline);
    // Another program's content of that type, read up to `max_bytes` until `deadline`.
    std::optional<std::string> receive(zwlr_data_control_offer_v1* offer, const char* type, std::size_t max_bytes,
                                       Clock::time_point deadline);
    Clip read_current(Clock::time_point deadline);
    // Destroys the offers nothing reads any more.
    void prune();
    void broke(std::string why);
    Error broken() const { return *broken_; }

    static void on_data_offer(void* self, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer);
    static void on_selection(void* self, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer);
    static void on_finished(void* self, zwlr_data_control_device_v1*);
    static void on_primary_selection(void*, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1*) {}
    static void on_offer_type(void* self, zwlr_data_control_offer_v1* offer, const char* type);
    static void on_send(void* self, zwlr_data_control_source_v1* source, const char* type, std::int32_t fd);
    static void on_cancelled(void* self, zwlr_data_control_source_v1* source);

    static constexpr zwlr_data_control_device_v1_listener device_listener{on_data_offer, on_selection, on_finished,
                                                                         on_primary_selection};
    static constexpr zwlr_data_control_offer_v1_listener offer_listener{on_offer_type};
    static constexpr zwlr_data_control_source_v1_listener source_listener{on_send, on_cancelled};

    std::optional<Error> failure_;
    platform::ThreadJobs jobs_;

    // Used by the clipboard thread only.
    std::unique_ptr<Connection> connection_;
    zwlr_data_control_manager_v1* manager_ = nullptr;
    zwlr_data_control_device_v1* device_ = nullptr;
    // The offers the compositor introduced, with the types each is offered as.
    std::map<zwlr_data_control_offer_v1*, std::vector<std::string>> offers_;
    zwlr_data_control_offer_v1* current_ = nullptr; // the selection's, none when it is empty
    zwlr_data_control_offer_v1* reading_ = nullptr; // kept while its content is being read
    zwlr_data_control_source_v1* source_ = nullptr; // this program's, while it holds the selection
    Offer offer_;
    Outgoing outgoing_;
    std::optional<BroadcastSender<Clip>> clips_;
    bool change_seen_ = false;
    std::optional<Error> broken_;
};

ClipboardThread::ClipboardThread() {
    if (jobs_.failure()) {
        failure_ = jobs_.failure();
        return;
    }
    auto ready = std::make_shared<std::promise<std::optional<Error>>>();
    auto opened = ready->get_future();
    try {
        std::thread([this, ready] {
            platform::name_current_thread("wl-clipboard");
            auto usable = open();
            ready->set_value(usable ? std::nullopt : std::optional<Error>(usable.error()));
            if (usable) serve();
        }).detach();
    } catch (const std::system_error& e) {
        failure_ = Error(e.what()).context("start the clipboard thread");
        return;
    }
    failure_ = opened.get();
}

Result<void> ClipboardThread::open() {
    auto connection = Connection::open();
    if (!connection) return connection.error();
    connection_ = std::move(*connection);
    manager_ = static_cast<zwlr_data_control_manager_v1*>(connection_->bind(zwlr_data_control_manager_v1_interface, 1));
    auto* seat = connection_->seat();
    if (!manager_ || !seat) return not_offered();
    device_ = zwlr_data_control_manager_v1_get_data_device(manager_, seat);
    zwlr_data_control_device_v1_add_listener(device_, &device_listener, this);
    // The compositor tells the selection there is now: it is no change, and nobody watches yet.
    if (auto told = connection_->roundtrip(); !told) return told.error().context("reading the clipboard");
    change_seen_ = false;
    return ok();
}

void ClipboardThread::on_data_offer(void* self, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
    auto& thread = *static_cast<ClipboardThread*>(self);
    thread.offers_.emplace(offer, std::vector<std::string>{});
    zwlr_data_control_offer_v1_add_listener(offer, &offer_listener, self);
}

void ClipboardThread::on_offer_type(void* self, zwlr_data_control_offer_v1* offer, const char* type) {
    auto& thread = *static_cast<ClipboardThread*>(self);
    auto found = thread.offers_.find(offer);
    if (found != thread.offers_.end() && found->second.size() < max_types) found->second.emplace_back(type);
}

void ClipboardThread::on_selection(void* self, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
    auto& thread = *static_cast<ClipboardThread*>(self);
    thread.current_ = offer;
    thread.change_seen_ = true;
    thread.prune();
}

void ClipboardThread::on_finished(void* self, zwlr_data_control_device_v1*) {
    static_cast<ClipboardThread*>(self)->broke("the compositor ended this program's clipboard access");
}

void ClipboardThread::on_send(void* self, zwlr_data_control_source_v1* source, const char* type, std::int32_t fd) {
    auto& thread = *static_cast<ClipboardThread*>(self);
    auto content = thread.offer_.by_type.find(std::string_view(type));
    if (source != thread.source_ || content == thread.offer_.by_type.end()) {
        close(fd);
        return;
    }
    if (!thread.outgoing_.add(fd, content->second))
        log::debug(log::main_target, "too many programs are reading the clipboard at once: one more is refused");
}

void ClipboardThread::on_cancelled(void* self, zwlr_data_control_source_v1* source) {
    auto& thread = *static_cast<ClipboardThread*>(self);
    // Another program took the selection: what this one offered is no longer asked for.
    zwlr_data_control_source_v1_destroy(source);
    if (source == thread.source_) {
        thread.source_ = nullptr;
        thread.offer_ = {};
    }
}

void ClipboardThread::prune() {
    for (auto it = offers_.begin(); it != offers_.end();) {
        if (it->first == current_ || it->first == reading_) {
            ++it;
            continue;
        }
        zwlr_data_control_offer_v1_destroy(it->first);
        it = offers_.erase(it);
    }
}

void ClipboardThread::broke(std::string why) {
    if (broken_) return;
    if (connection_) end_if_session_ended(connection_->display());
    broken_ = Error(std::move(why));
    log::error(log::main_target, fmt::format("the clipboard is no longer reachable: {}", broken_->message()));
}

void ClipboardThread::wait(Clock::time_point deadline, int pipe, bool wake) {
    std::vector<pollfd> fds;
    if (broken_) {
        if (!wake) return;
        fds.push_back({jobs_.wake_fd(), POLLIN, 0});
        poll(fds.data(), fds.size(), -1);
        jobs_.clear_wake();
        return;
    }
    wl_display* display = connection_->display();
    while (wl_display_prepare_read(display) != 0) {
        if (wl_display_dispatch_pending(display) < 0) return broke("the Wayland connection broke");
    }
    short display_events = POLLIN;
    if (wl_display_flush(display) < 0) {
        if (errno != EAGAIN) {
            wl_display_cancel_read(display);
            return broke("the Wayland connection broke");
        }
        display_events |= POLLOUT;
    }
    fds.push_back({wl_display_get_fd(display), display_events, 0});
    std::size_t wake_at = fds.size();
    if (wake) fds.push_back({jobs_.wake_fd(), POLLIN, 0});
    if (pipe >= 0) fds.push_back({pipe, POLLIN, 0});
    outgoing_.watch(fds);

    auto until = deadline;
    if (auto next = outgoing_.next_deadline()) until = std::min(until, *next);
    int timeout = -1;
    if (until != Clock::time_point::max())
        timeout = static_cast<int>(
            std::max<std::int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count()));
    poll(fds.data(), fds.size(), timeout);

    if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
        if (wl_display_read_events(display) < 0) return broke("the Wayland connection broke");
    } else {
        wl_display_cancel_read(display);
    }
    if (wl_display_dispatch_pending(display) < 0) return broke("the Wayland connection broke");
    if (wake && (fds[wake_at].revents & POLLIN)) {
        jobs_.clear_wake();
    }
    outgoing_.service();
}

bool ClipboardThread::sync(Clock::time_point deadline) {
    if (broken_) return false;
    bool done = false;
    auto* callback = wl_display_sync(connection_->display());
    static constexpr wl_callback_listener listener{
        [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; }};
    wl_callback_add_listener(callback, &listener, &done);
    while (!done && !broken_ && Clock::now() < deadline) wait(deadline, -1, false);
    wl_callback_destroy(callback);
    return done;
}

bool ClipboardThread::run_jobs() { return jobs_.run_pending(); }

void ClipboardThread::serve() {
    bool busy = false;
    for (;;) {
        wait(busy ? Clock::now() : Clock::time_point::max(), -1, true);
        // However many changes came since the last look, the content is read and announced once.
        bool changed = std::exchange(change_seen_, false);
        if (changed && clips_) {
            auto clip = read();
            clips_->send(clip ? std::move(*clip) : Clip{});
        }
        busy = run_jobs() || changed || change_seen_;
    }
}

std::optional<std::string> ClipboardThread::receive(zwlr_data_control_offer_v1* offer, const char* type,
                                                    std::size_t max_bytes, Clock::time_point deadline) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return std::nullopt;
    // The request carries a copy of the write end: ours closes now, so the pipe ends when the
    // writer closes its copy.
    zwlr_data_control_offer_v1_receive(offer, type, ends[1]);
    close(ends[1]);
    Incoming incoming(ends[0], max_bytes);
    for (;;) {
        if (incoming.take()) {
            if (!incoming.good()) return std::nullopt;
            return std::move(incoming.bytes());
        }
        if (broken_ || Clock::now() >= deadline) return std::nullopt;
        wait(deadline, incoming.fd(), false);
    }
}

Clip ClipboardThread::read_current(Clock::time_point deadline) {
    auto offer = current_;
    if (!offer) return {};
    const auto types = offers_[offer];
    auto offers = [&](std::string_view type) { return std::find(types.begin(), types.end(), type) != types.end(); };
    // A password manager marks its secrets; a mark that cannot be read still hides the content.
    if (offers(hint_type)) {
        auto hint = receive(offer, hint_type, max_hint_bytes, deadline);
        if (!hint || *hint == "secret") return {std::nullopt, true};
    }
    for (const char* type : utf8_types) {
        if (!offers(type)) continue;
        if (auto text = receive(offer, type, x11::max_utf8_bytes, deadline)) return {x11::text_from_utf8(*text), false};
    }
    if (offers(latin1_type)) {
        if (auto text = receive(offer, latin1_type, x11::max_latin1_bytes, deadline))
            return {x11::text_from_latin1(*text), false};
    }
    return {};
}

Result<Clip> ClipboardThread::read() {
    auto deadline = Clock::now() + read_timeout;
    // A change another program made before this reading is known once the compositor answered.
    if (!sync(deadline)) {
        if (broken_) return broken();
        return Clip{};
    }
    // The offer stays while it is read, even when the selection changes meanwhile.
    reading_ = current_;
    auto clip = read_current(deadline);
    reading_ = nullptr;
    prune();
    return clip;
}

Result<void> ClipboardThread::take(Offer offer) {
    if (broken_) return broken();
    auto* source = zwlr_data_control_manager_v1_create_data_source(manager_);
    zwlr_data_control_source_v1_add_listener(source, &source_listener, this);
    for (const auto& [type, content] : offer.by_type) zwlr_data_control_source_v1_offer(source, type.c_str());
    zwlr_data_control_device_v1_set_selection(device_, source);
    // The source this program held before is cancelled by this; its readers are already served.
    if (source_) zwlr_data_control_source_v1_destroy(source_);
    source_ = source;
    offer_ = std::move(offer);
    // Once the compositor has handled it, a reading sees the new content.
    if (!sync(Clock::now() + read_timeout)) {
        if (broken_) return broken();
        return Error("the compositor did not answer");
    }
    if (source_ != source) return Error("another program took the clipboard at the same time");
    return ok();
}

Result<void> ClipboardThread::watch(BroadcastSender<Clip> clips) {
    clips_ = std::move(clips);
    return ok();
}

Result<void> take(Offer offer) {
    auto& thread = ClipboardThread::get();
    return thread.call([&] { return thread.take(std::move(offer)); },
                       [](const Error& why) -> Result<void> { return why; });
}

} // namespace

bool offered() { return !ClipboardThread::get().failure(); }

Error not_offered() {
    return Error("the compositor offers no clipboard access to other programs (no wlr data-control protocol)");
}

Result<Clip> read() {
    auto& thread = ClipboardThread::get();
    return thread.call([&] { return thread.read(); }, [](const Error& why) -> Result<Clip> { return why; });
}

Result<void> write(const std::string& text) { return take(text_offer(text)); }

Result<void> write_png(std::span<const std::uint8_t> png) {
    if (!corvane::clipboard::is_png(png)) return Error("not a PNG");
    return take(png_offer(std::string(png.begin(), png.end())));
}

Result<void> watch(const BroadcastSender<Clip>& clips) {
    auto& thread = ClipboardThread::get();
    return thread.call([&] { return thread.watch(clips); },
                       [](const Error& why) -> Result<void> { return why.context("spawn clipboard watcher"); });
}

} // namespace corvane::wayland::clipboard
