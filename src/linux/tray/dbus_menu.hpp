// The icon's menu on the session bus (com.canonical.dbusmenu, version 3, at /MenuBar): hosts read
// its layout and send clicks back. Runs on the face's thread, as every object on its bus.
#pragma once

#include "linux/tray/bus.hpp"
#include "linux/tray/menu_tree.hpp"

#include <cstdint>
#include <functional>
#include <string>

namespace corvane::tray {

class DbusMenu {
public:
    struct Handlers {
        std::function<MenuNode()> build;                 // the menu as it stands now
        std::function<void(std::int32_t id)> clicked;    // an item was chosen
    };

    explicit DbusMenu(Handlers handlers) : handlers_(std::move(handlers)) {}

    /// Puts the menu on `bus` at `path`.
    int publish(sd_bus* bus, const char* path);

    /// What the menu shows may have changed: hosts are told to read it again when it has.
    void refresh();

    static constexpr const char* interface = "com.canonical.dbusmenu";

    // sd-bus calls these through the object's table.
    static int get_layout(sd_bus_message* call, void* self, sd_bus_error* error);
    static int get_group_properties(sd_bus_message* call, void* self, sd_bus_error* error);
    static int event(sd_bus_message* call, void* self, sd_bus_error* error);
    static int event_group(sd_bus_message* call, void* self, sd_bus_error* error);
    static int about_to_show(sd_bus_message* call, void* self, sd_bus_error* error);
    static int about_to_show_group(sd_bus_message* call, void* self, sd_bus_error* error);

private:
    /// Builds the menu, and counts a new revision when it differs from the one built last.
    const MenuNode& current();
    bool knows(std::int32_t id);

    Handlers handlers_;
    sd_bus* bus_ = nullptr;
    const char* path_ = nullptr;
    bus::Slot slot_;
    MenuNode menu_;
    std::string shape_; // the last menu written out whole, to see a change
    std::uint32_t revision_ = 1;
};

} // namespace corvane::tray
