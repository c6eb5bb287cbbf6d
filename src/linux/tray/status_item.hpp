// The icon itself on the session bus: a StatusNotifierItem (org.kde.StatusNotifierItem at
// /StatusNotifierItem, under a name of its own) that shows the program's icon and tooltip, opens
// the pairing page on a click, and points hosts at its menu. The notification area's watcher
// (org.kde.StatusNotifierWatcher) is told of it, again whenever a watcher comes onto the bus.
#pragma once

#include "linux/tray/bus.hpp"

#include <functional>
#include <string>

namespace corvane::tray {

class StatusItem {
public:
    struct Handlers {
        std::function<std::string()> tooltip;
        std::function<void()> activated; // the icon was clicked
    };

    StatusItem(Handlers handlers, std::string icon_name, std::string icon_theme_path)
        : handlers_(std::move(handlers)), icon_name_(std::move(icon_name)), theme_path_(std::move(icon_theme_path)) {}

    /// Takes a name on `bus`, puts the item there, and registers it with the watcher
    /// (asynchronously: the answer is logged).
    int publish(sd_bus* bus);

    /// The tooltip may have changed.
    void refresh();

    const std::string& bus_name() const { return name_; }

    static constexpr const char* path = "/StatusNotifierItem";
    static constexpr const char* interface = "org.kde.StatusNotifierItem";
    static constexpr const char* menu_path = "/MenuBar"; // where the item's DbusMenu is

    // sd-bus calls these through the item's table.
    static int get_property(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                            void* self, sd_bus_error*);
    static int activate(sd_bus_message* call, void* self, sd_bus_error*);
    static int ignore(sd_bus_message* call, void* self, sd_bus_error*);

private:
    void register_with_watcher();
    static int registered(sd_bus_message* answer, void* self, sd_bus_error*);
    static int watcher_changed(sd_bus_message* signal, void* self, sd_bus_error*);

    Handlers handlers_;
    std::string icon_name_;
    std::string theme_path_;
    std::string name_;
    sd_bus* bus_ = nullptr;
    bus::Slot object_slot_;
    bus::Slot watch_slot_;
    bool told_none_ = false; // "no watcher" is said once
    std::string last_tooltip_;
};

} // namespace corvane::tray
