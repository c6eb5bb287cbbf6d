#include "linux/wayland/toplevels.hpp"

#include "base/logging.hpp"
#include "base/thread_name.hpp"
#include "desktop/focus.hpp"
#include "linux/desktop/app_ids.hpp"
#include "linux/desktop/executable_app.hpp"
#include "linux/wayland/connection.hpp"
#include "linux/wayland/session_end.hpp"

#include <wlr-foreign-toplevel-management-unstable-v1-client-protocol.h>
#include <wayland-client.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace corvane::wayland {
namespace {

// The applications of this many app ids are remembered: finding one reads desktop entries.
constexpr std::size_t max_known_app_ids = 256;

class ForeignToplevels final : public Toplevels {
public:
    Result<void> open();
    void follow();

    std::optional<AppInfo> foreground() override;
    Result<std::vector<AppInfo>> running() override;
    [[noreturn]] void announce_focus(const BroadcastSender<AppInfo>& focus) override;

private:
    // A window as the compositor last described it (its state is told in pieces, then "done").
    struct Told {
        std::string app_id, title;
        bool activated = false;
    };
    // A window as the other threads see it.
    struct Window {
        std::optional<AppInfo> app;
        bool titled = false;
        std::uint64_t activated_at = 0; // when it was last activated; 0 while it is not
    };
    struct Handle {
        ForeignToplevels* self;
        std::uint64_t order;
        Told told;
        std::string app_id; // the one `app` was found for
    };

    const std::optional<AppInfo>& app_for(const std::string& app_id);
    void changed();

    static void on_toplevel(void* self, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle);
    static void on_finished(void* self, zwlr_foreign_toplevel_manager_v1*);
    static void on_title(void* data, zwlr_foreign_toplevel_handle_v1*, const char* title);
    static void on_app_id(void* data, zwlr_foreign_toplevel_handle_v1*, const char* app_id);
    static void on_output(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
    static void on_state(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* state);
    static void on_done(void* data, zwlr_foreign_toplevel_handle_v1*);
    static void on_closed(void* data, zwlr_foreign_toplevel_handle_v1* handle);
    static void on_parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

    static constexpr zwlr_foreign_toplevel_manager_v1_listener manager_listener{on_toplevel, on_finished};
    static constexpr zwlr_foreign_toplevel_handle_v1_listener handle_listener{
        on_title, on_app_id, on_output, on_output, on_state, on_done, on_closed, on_parent};

    // Used by the following thread only (and by `open` before it starts).
    std::unique_ptr<Connection> connection_;
    zwlr_foreign_toplevel_manager_v1* manager_ = nullptr;
    std::uint64_t next_order_ = 1;
    std::uint64_t activations_ = 0;
    std::size_t handles_ = 0;
    std::map<std::string, std::optional<AppInfo>> known_;

    std::mutex mutex_;
    std::condition_variable change_;
    std::uint64_t generation_ = 0; // counts the changes
    std::map<std::uint64_t, Window> windows_; // in the order the compositor told them
    std::optional<Error> broken_;
};

Result<void> ForeignToplevels::open() {
    auto connection = Connection::open();
    if (!connection) return connection.error();
    connection_ = std::move(*connection);
    manager_ = static_cast<zwlr_foreign_toplevel_manager_v1*>(
        connection_->bind(zwlr_foreign_toplevel_manager_v1_interface, 3));
    if (!manager_) return Error("the compositor offers no foreign-toplevel protocol");
    zwlr_foreign_toplevel_manager_v1_add_listener(manager_, &manager_listener, this);
    // The windows there are now, then their descriptions.
    for (int i = 0; i < 2; ++i)
        if (auto told = connection_->roundtrip(); !told) return told.error().context("reading the windows");
    return ok();
}

void ForeignToplevels::follow() {
    while (wl_display_dispatch(connection_->display()) >= 0) {
    }
    end_if_session_ended(connection_->display());
    std::lock_guard lock(mutex_);
    if (!broken_) broken_ = Error("the compositor refused a request");
    log::error(log::main_target, "the compositor's windows are no longer followed: " + broken_->message());
    windows_.clear();
    ++generation_;
    change_.notify_all();
}

void ForeignToplevels::changed() {
    ++generation_;
    change_.notify_all();
}

const std::optional<AppInfo>& ForeignToplevels::app_for(const std::string& app_id) {
    auto found = known_.find(app_id);
    if (found != known_.end()) return found->second;
    if (known_.size() >= max_known_app_ids) known_.clear();
    return known_.emplace(app_id, app_ids::app_for_app_id(app_id)).first->second;
}

void ForeignToplevels::on_toplevel(void* self, zwlr_foreign_toplevel_manager_v1*,
                                   zwlr_foreign_toplevel_handle_v1* handle) {
    auto& me = *static_cast<ForeignToplevels*>(self);
    if (me.handles_ >= max_windows) {
        zwlr_foreign_toplevel_handle_v1_destroy(handle);
        return;
    }
    ++me.handles_;
    auto* data = new Handle{&me, me.next_order_++, {}, {}};
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &handle_listener, data);
}

void ForeignToplevels::on_finished(void* self, zwlr_foreign_toplevel_manager_v1*) {
    auto& me = *static_cast<ForeignToplevels*>(self);
    std::lock_guard lock(me.mutex_);
    me.broken_ = Error("the compositor stopped telling its windows");
}

void ForeignToplevels::on_title(void* data, zwlr_foreign_toplevel_handle_v1*, const char* title) {
    static_cast<Handle*>(data)->told.title = title;
}

void ForeignToplevels::on_app_id(void* data, zwlr_foreign_toplevel_handle_v1*, const char* app_id) {
    static_cast<Handle*>(data)->told.app_id = app_id;
}

void ForeignToplevels::on_state(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* state) {
    bool activated = false;
    const auto* entries = static_cast<const std::uint32_t*>(state->data);
    for (std::size_t i = 0; i < state->size / sizeof(std::uint32_t); ++i)
        activated = activated || entries[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
    static_cast<Handle*>(data)->told.activated = activated;
}

void ForeignToplevels::on_done(void* data, zwlr_foreign_toplevel_handle_v1*) {
    auto& handle = *static_cast<Handle*>(data);
    auto& me = *handle.self;
    const auto& app = me.app_for(handle.told.app_id);
    std::lock_guard lock(me.mutex_);
    auto& window = me.windows_[handle.order];
    window.app = app;
    window.titled = !handle.told.title.empty();
    if (!handle.told.activated) window.activated_at = 0;
    else if (window.activated_at == 0) window.activated_at = ++me.activations_;
    me.changed();
}

void ForeignToplevels::on_closed(void* data, zwlr_foreign_toplevel_handle_v1* proxy) {
    auto* handle = static_cast<Handle*>(data);
    auto& me = *handle->self;
    {
        std::lock_guard lock(me.mutex_);
        me.windows_.erase(handle->order);
        me.changed();
    }
    --me.handles_;
    zwlr_foreign_toplevel_handle_v1_destroy(proxy);
    delete handle;
}

std::optional<AppInfo> ForeignToplevels::foreground() {
    std::lock_guard lock(mutex_);
    // While the compositor moves the focus, two windows may say they are activated for a moment:
    // the one activated last is in front.
    const Window* front = nullptr;
    for (const auto& [order, window] : windows_)
        if (window.activated_at && (!front || window.activated_at > front->activated_at)) front = &window;
    if (!front || !front->app) return std::nullopt;
    return AppInfo{front->app->name, std::nullopt};
}

Result<std::vector<AppInfo>> ForeignToplevels::running() {
    focus::AppList apps;
    {
        std::lock_guard lock(mutex_);
        if (broken_ && windows_.empty()) return broken_->context("listing applications");
        for (const auto& [order, window] : windows_)
            if (window.titled && window.app) apps.add(*window.app, x11::sort_key(window.app->name));
    }
    return std::move(apps).sorted();
}

void ForeignToplevels::announce_focus(const BroadcastSender<AppInfo>& focus) {
    focus::FocusTracker tracker;
    std::uint64_t seen = ~std::uint64_t{0};
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            change_.wait(lock, [&] { return generation_ != seen; });
            seen = generation_;
        }
        if (auto announcement = tracker.observe(foreground())) focus.send(std::move(*announcement));
    }
}

} // namespace

std::shared_ptr<Toplevels> Toplevels::start() {
    auto toplevels = std::make_shared<ForeignToplevels>();
    if (auto opened = toplevels->open(); !opened) {
        log::debug(log::main_target, "no foreign toplevels: " + opened.error().to_string());
        return nullptr;
    }
    try {
        // The thread keeps the windows for the life of the process.
        std::thread([toplevels] {
            platform::name_current_thread("wl-toplevels");
            toplevels->follow();
        }).detach();
    } catch (const std::system_error& e) {
        log::warn(log::main_target, std::string("the compositor's windows cannot be followed: ") + e.what());
        return nullptr;
    }
    return toplevels;
}

} // namespace corvane::wayland
