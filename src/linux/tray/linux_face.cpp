// The notification-area icon on Linux: a StatusNotifierItem with its dbusmenu and the desktop's
// notifications, all on one session-bus connection served by a thread of its own. The server's
// events only set what changed and wake that thread (an eventfd); questions run on threads of
// their own, so the bus is answered while one is open. Without a session bus or a notification
// area the program runs as it does without a face, and says so once in its log.
#include "tray/face.hpp"

#include "base/logging.hpp"
#include "base/platform.hpp"
#include "base/text.hpp"
#include "base/thread_name.hpp"
#include "install/desktop_entry.hpp"
#include "install/install_plan.hpp"
#include "linux/desktop/zenity.hpp"
#include "linux/tray/dbus_menu.hpp"
#include "linux/tray/notifications.hpp"
#include "linux/tray/status_item.hpp"
#include "pairing/pairing_page.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include <sys/eventfd.h>
#include <systemd/sd-event.h>
#include <unistd.h>

namespace corvane::tray {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t notices_waiting_max = 8;

// The theme icon the install writes; a copy that is not installed shows its pixmaps instead.
std::pair<std::string, std::string> theme_icon() {
    auto data = platform::local_data_dir();
    if (!data) return {};
    auto icons = *data / "icons";
    std::error_code ec;
    if (!fs::exists(icons / "hicolor" / "scalable" / "apps" / (std::string(desktop_entry::icon_name) + ".svg"), ec))
        return {};
    return {std::string(desktop_entry::icon_name), path_to_utf8(icons)};
}

// Work that waits on a program (the browser, the file manager, zenity) runs beside the bus, a few
// at a time: clicks that come while that many still wait are dropped.
constexpr int beside_max = 4;
std::atomic<int> beside_running = 0;

template <typename Work>
bool beside(Work work) {
    if (beside_running.fetch_add(1) >= beside_max) {
        beside_running.fetch_sub(1);
        log::warn(log::main_target, "the icon's request was dropped: earlier ones are still waiting");
        return false;
    }
    std::thread([work = std::move(work)]() mutable {
        work();
        beside_running.fetch_sub(1);
    }).detach();
    return true;
}

class LinuxFace final : public Face, public std::enable_shared_from_this<LinuxFace> {
public:
    explicit LinuxFace(FaceActions actions) : actions_(std::move(actions)) {}

    ~LinuxFace() override {
        if (int fd = wake_.load(); fd >= 0) close(fd);
    }

    void start() {
        std::thread([self = shared_from_this()] { self->run(); }).detach();
    }

    void phones_changed() override {
        {
            std::lock_guard lock(mutex_);
            changed_ = true;
        }
        wake();
    }

    void notice(const std::string& text) override {
        log::info(log::main_target, "notice: " + text);
        {
            std::lock_guard lock(mutex_);
            // Only the newest few wait: a flood of arrivals cannot grow the queue.
            if (notices_.size() >= notices_waiting_max) notices_.erase(notices_.begin());
            notices_.push_back(text);
        }
        wake();
    }

    void remove() override {
        std::unique_lock lock(mutex_);
        stop_ = true;
        if (!serving_) return;
        lock.unlock();
        wake();
        lock.lock();
        // The bus is flushed and closed (the watcher then drops the item); a stuck bus is not waited for.
        ended_.wait_for(lock, std::chrono::seconds(1), [this] { return !serving_; });
    }

private:
    // Before the bus is served there is nothing to wake: what waits is taken up when serving starts.
    void wake() {
        std::uint64_t one = 1;
        if (int fd = wake_.load(); fd >= 0) (void)!write(fd, &one, sizeof(one));
    }

    void post(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        wake();
    }

    void run() {
        platform::name_current_thread("corvane-tray");
        sd_bus* opened = nullptr;
        if (int r = sd_bus_open_user(&opened); r < 0) {
            log::info(log::main_target, "no session bus (" + bus::describe(r) + "): running without an icon");
            return;
        }
        bus::Bus bus(opened);
        sd_event* event = nullptr;
        if (int r = sd_event_new(&event); r < 0) {
            log::warn(log::main_target, "the icon is unavailable: " + bus::describe(r));
            return;
        }
        event_ = event;
        serve(bus.get());
        // The objects go before the bus they were put on.
        item_.reset();
        menu_.reset();
        sd_bus_detach_event(bus.get());
        sd_event_unref(event);
        bus.reset();
        std::lock_guard lock(mutex_);
        serving_ = false;
        ended_.notify_all();
    }

    void serve(sd_bus* bus) {
        bus_ = bus;
        auto [icon_name, theme_path] = theme_icon();
        notifications_ = std::make_unique<Notifications>(icon_name);
        menu_ = std::make_unique<DbusMenu>(DbusMenu::Handlers{
            [this] { return build_menu(); },
            [this](std::int32_t id) { clicked(id); },
        });
        item_ = std::make_unique<StatusItem>(
            StatusItem::Handlers{
                [this] { return tooltip(actions_.computer_name(), actions_.connected().size()); },
                [this] { open_pairing_page(); },
            },
            icon_name, theme_path);
        // Made only once there is a bus to serve; kept open while the face lives, as other threads write it.
        int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake < 0) {
            log::warn(log::main_target, "the icon is unavailable: " + bus::describe(errno));
            return;
        }
        wake_ = wake;
        int r = sd_bus_attach_event(bus, event_, SD_EVENT_PRIORITY_NORMAL);
        if (r >= 0) r = sd_bus_set_exit_on_disconnect(bus, 1);
        if (r >= 0) r = sd_event_add_io(event_, nullptr, wake, EPOLLIN, woken, this);
        if (r >= 0) r = menu_->publish(bus, StatusItem::menu_path);
        if (r >= 0) r = item_->publish(bus);
        if (r < 0) {
            log::warn(log::main_target, "the icon is unavailable: " + bus::describe(r));
            return;
        }
        {
            std::lock_guard lock(mutex_);
            if (stop_) return;
            serving_ = true;
        }
        drain(); // what happened before the bus was ready
        sd_event_loop(event_);
        bool stopping = false;
        {
            std::lock_guard lock(mutex_);
            stopping = stop_;
        }
        if (!stopping) log::warn(log::main_target, "the session bus closed: the icon is gone");
    }

    static int woken(sd_event_source*, int fd, std::uint32_t, void* self) {
        std::uint64_t count = 0;
        (void)!read(fd, &count, sizeof(count));
        static_cast<LinuxFace*>(self)->drain();
        return 0;
    }

    void drain() {
        bool changed = false, stop = false;
        std::vector<std::string> notices;
        std::vector<std::function<void()>> tasks;
        {
            std::lock_guard lock(mutex_);
            std::swap(changed, changed_);
            stop = stop_;
            notices.swap(notices_);
            tasks.swap(tasks_);
        }
        for (auto& task : tasks) task();
        if (changed || !tasks.empty()) refresh();
        for (const auto& text : notices) notifications_->show(bus_, text);
        if (stop) sd_event_exit(event_, 0);
    }

    void refresh() {
        item_->refresh();
        menu_->refresh();
    }

    MenuNode build_menu() {
        auto phones = phone_items(actions_.trusted(), actions_.connected());
        for (const auto& phone : phones)
            log::debug(log::main_target, "menu: " + phone.label + (phone.connected ? " (connected)" : ""));
        return tree_.build(phones);
    }

    void clicked(std::int32_t id) {
        switch (id) {
        case pair_id: open_pairing_page(); return;
        case log_id: open_log_folder(); return;
        case quit_id: actions_.quit(); return;
        case forget_all_id: {
            auto count = actions_.trusted().size();
            if (count == 0) return;
            ask_then(forget_all_question(count), [this] { return actions_.forget_all(); });
            return;
        }
        default: break;
        }
        auto phone = tree_.phone_of(id);
        if (!phone) return;
        ask_then(forget_question(phone->name), [this, device = phone->device_id] { return actions_.forget(device); });
    }

    // Asks on a thread of its own (No is the default: forgetting cannot be undone) and, on Yes,
    // forgets on the face's thread. One question at a time, as one modal box on Windows.
    void ask_then(std::string question, std::function<Result<void>()> forget) {
        if (asking_) return;
        asking_ = beside([self = shared_from_this(), question = std::move(question), forget = std::move(forget)]() mutable {
            auto answer = zenity::ask_yes_no(install_plan::caption, question, zenity_dialog::Default::No);
            self->post([self, answer, forget = std::move(forget)] {
                self->asking_ = false;
                if (answer == zenity_dialog::Answer::NoAnswer)
                    log::warn(log::main_target, "the question before forgetting could not be shown (zenity)");
                if (answer != zenity_dialog::Answer::Yes) return;
                if (auto forgotten = forget(); !forgotten) self->say_failure(forgotten.error());
            });
        });
    }

    void say_failure(const Error& error) {
        log::error(log::main_target, "forgetting failed: " + error.to_string());
        beside([text = "The change could not be saved: " + error.message()] {
            zenity::show_notice(install_plan::caption, text);
        });
    }

    void open_pairing_page() {
        beside([port = actions_.port] {
            if (auto opened = open_in_browser(port); !opened)
                log::warn(log::main_target, "opening the pairing page failed: " + opened.error().to_string());
        });
    }

    static void open_log_folder() {
        auto local = platform::local_data_dir();
        if (!local) return;
        beside([folder = path_to_utf8(*local / install_plan::folder_name)] {
            if (auto opened = platform::open_with_default_handler(folder); !opened)
                log::warn(log::main_target, "opening the log folder failed: " + opened.error().to_string());
        });
    }

    FaceActions actions_;
    std::atomic<int> wake_ = -1; // the eventfd that wakes the face's thread

    // The face's thread only.
    sd_bus* bus_ = nullptr;
    sd_event* event_ = nullptr;
    MenuTree tree_;
    std::unique_ptr<DbusMenu> menu_;
    std::unique_ptr<StatusItem> item_;
    std::unique_ptr<Notifications> notifications_;
    bool asking_ = false;

    std::mutex mutex_;
    std::condition_variable ended_;
    bool serving_ = false;
    bool stop_ = false;
    bool changed_ = false;
    std::vector<std::string> notices_;
    std::vector<std::function<void()>> tasks_;
};

} // namespace

std::shared_ptr<Face> show_face(FaceActions actions) {
    auto face = std::make_shared<LinuxFace>(std::move(actions));
    face->start();
    return face;
}

} // namespace corvane::tray
