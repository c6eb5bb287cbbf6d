#include "linux/tray/status_item.hpp"

#include "base/logging.hpp"
#include "linux/tray/icon_pixmaps.hpp"

#include <string_view>
#include <unistd.h>

#include <fmt/format.h>

namespace corvane::tray {
namespace {

constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";

StatusItem& of(void* self) { return *static_cast<StatusItem*>(self); }

// Every rendering of the icon as "a(iiay)": ARGB32 in network byte order, as the item's hosts read it.
int append_pixmaps(sd_bus_message* m) {
    int r = sd_bus_message_open_container(m, 'a', "(iiay)");
    for (const auto& image : icon_pixmaps) {
        std::vector<unsigned char> argb(image.rgba.size());
        for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
            argb[i] = image.rgba[i + 3];
            argb[i + 1] = image.rgba[i];
            argb[i + 2] = image.rgba[i + 1];
            argb[i + 3] = image.rgba[i + 2];
        }
        if (r >= 0) r = sd_bus_message_open_container(m, 'r', "iiay");
        if (r >= 0) r = sd_bus_message_append(m, "ii", image.width, image.height);
        if (r >= 0) r = sd_bus_message_append_array(m, 'y', argb.data(), argb.size());
        if (r >= 0) r = sd_bus_message_close_container(m);
    }
    if (r < 0) return r;
    return sd_bus_message_close_container(m);
}

#define CORVANE_ITEM_PROPERTY(name, signature, flags) \
    SD_BUS_PROPERTY(name, signature, StatusItem::get_property, 0, flags)

const sd_bus_vtable item_vtable[] = {
    SD_BUS_VTABLE_START(0),
    CORVANE_ITEM_PROPERTY("Category", "s", SD_BUS_VTABLE_PROPERTY_CONST),
    CORVANE_ITEM_PROPERTY("Id", "s", SD_BUS_VTABLE_PROPERTY_CONST),
    CORVANE_ITEM_PROPERTY("Title", "s", SD_BUS_VTABLE_PROPERTY_CONST),
    CORVANE_ITEM_PROPERTY("Status", "s", SD_BUS_VTABLE_PROPERTY_CONST),
    CORVANE_ITEM_PROPERTY("WindowId", "i", SD_BUS_VTABLE_PROPERTY_CONST),
    CORVANE_ITEM_PROPERTY("IconName", "s", SD_BUS_VTABLE_PROPERTY_CONST),
    CORVANE_ITEM_PROPERTY("IconThemePath", "s", SD_BUS_VTABLE_PROPERTY_CONST),
    CORVANE_ITEM_PROPERTY("IconPixmap", "a(iiay)", SD_BUS_VTABLE_PROPERTY_CONST),
    CORVANE_ITEM_PROPERTY("OverlayIconName", "s", SD_BUS_VTABLE_PROPERTY_CONST),
    CORVANE_ITEM_PROPERTY("OverlayIconPixmap", "a(iiay)", SD_BUS_VTABLE_PROPERTY_CONST),
    CORVANE_ITEM_PROPERTY("AttentionIconName", "s", SD_BUS_VTABLE_PROPERTY_CONST),
    CORVANE_ITEM_PROPERTY("AttentionIconPixmap", "a(iiay)", SD_BUS_VTABLE_PROPERTY_CONST),
    CORVANE_ITEM_PROPERTY("AttentionMovieName", "s", SD_BUS_VTABLE_PROPERTY_CONST),
    CORVANE_ITEM_PROPERTY("ToolTip", "(sa(iiay)ss)", 0),
    CORVANE_ITEM_PROPERTY("ItemIsMenu", "b", SD_BUS_VTABLE_PROPERTY_CONST),
    CORVANE_ITEM_PROPERTY("Menu", "o", SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_METHOD("Activate", "ii", "", StatusItem::activate, 0),
    // The host shows the menu itself (dbusmenu); a scroll or a middle click does nothing here.
    SD_BUS_METHOD("ContextMenu", "ii", "", StatusItem::ignore, 0),
    SD_BUS_METHOD("SecondaryActivate", "ii", "", StatusItem::ignore, 0),
    SD_BUS_METHOD("Scroll", "is", "", StatusItem::ignore, 0),
    SD_BUS_SIGNAL("NewTitle", "", 0),
    SD_BUS_SIGNAL("NewIcon", "", 0),
    SD_BUS_SIGNAL("NewAttentionIcon", "", 0),
    SD_BUS_SIGNAL("NewOverlayIcon", "", 0),
    SD_BUS_SIGNAL("NewToolTip", "", 0),
    SD_BUS_SIGNAL("NewStatus", "s", 0),
    SD_BUS_VTABLE_END,
};

} // namespace

int StatusItem::get_property(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                             void* self, sd_bus_error*) {
    auto& item = of(self);
    std::string_view name(property);
    if (name == "Category") return sd_bus_message_append(reply, "s", "ApplicationStatus");
    if (name == "Id") return sd_bus_message_append(reply, "s", "corvane");
    if (name == "Title") return sd_bus_message_append(reply, "s", "Corvane");
    if (name == "Status") return sd_bus_message_append(reply, "s", "Active");
    if (name == "WindowId") return sd_bus_message_append(reply, "i", 0);
    if (name == "IconName") return sd_bus_message_append(reply, "s", item.icon_name_.c_str());
    if (name == "IconThemePath") return sd_bus_message_append(reply, "s", item.theme_path_.c_str());
    if (name == "IconPixmap") return append_pixmaps(reply);
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return sd_bus_message_append(reply, "a(iiay)", 0);
    if (name == "ItemIsMenu") return sd_bus_message_append(reply, "b", 0);
    if (name == "Menu") return sd_bus_message_append(reply, "o", menu_path);
    if (name == "ToolTip") {
        item.last_tooltip_ = item.handlers_.tooltip();
        int r = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
        if (r >= 0) r = sd_bus_message_append(reply, "s", item.icon_name_.c_str());
        if (r >= 0) r = append_pixmaps(reply);
        // The text is the tip's title: hosts read its description as markup, and a title as it stands.
        if (r >= 0) r = sd_bus_message_append(reply, "ss", item.last_tooltip_.c_str(), "");
        if (r < 0) return r;
        return sd_bus_message_close_container(reply);
    }
    return sd_bus_message_append(reply, "s", ""); // the overlay's and attention's names and the movie
}

int StatusItem::activate(sd_bus_message* call, void* self, sd_bus_error*) {
    int r = sd_bus_reply_method_return(call, "");
    of(self).handlers_.activated();
    return r;
}

int StatusItem::ignore(sd_bus_message* call, void*, sd_bus_error*) { return sd_bus_reply_method_return(call, ""); }

int StatusItem::publish(sd_bus* bus) {
    bus_ = bus;
    // The name hosts know an item by: the watcher drops the item when the name goes with the program.
    name_ = fmt::format("org.kde.StatusNotifierItem-{}-1", getpid());
    int r = sd_bus_request_name(bus, name_.c_str(), 0);
    if (r < 0) return r;
    sd_bus_slot* slot = nullptr;
    r = sd_bus_add_object_vtable(bus, &slot, path, interface, item_vtable, this);
    object_slot_.reset(slot);
    if (r < 0) return r;
    // A panel that starts (or starts again) after the program: its watcher is told of the item then.
    slot = nullptr;
    r = sd_bus_add_match(bus, &slot,
                         "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                         "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
                         "arg0='org.kde.StatusNotifierWatcher'",
                         watcher_changed, this);
    watch_slot_.reset(slot);
    if (r < 0) return r;
    register_with_watcher();
    return 0;
}

void StatusItem::register_with_watcher() {
    int r = sd_bus_call_method_async(bus_, nullptr, watcher_name, watcher_path, watcher_name,
                                     "RegisterStatusNotifierItem", registered, this, "s", name_.c_str());
    if (r < 0) log::warn(log::main_target, "the icon could not be offered to the notification area: " + bus::describe(r));
}

int StatusItem::registered(sd_bus_message* answer, void* self, sd_bus_error*) {
    auto& item = of(self);
    if (const auto* error = sd_bus_message_get_error(answer)) {
        if (!item.told_none_)
            log::info(log::main_target, fmt::format("no notification area on the session bus ({}): running without "
                                                    "an icon",
                                                    error->message ? error->message : error->name));
        item.told_none_ = true;
        return 0;
    }
    log::info(log::main_target, "the icon is in the notification area (" + item.name_ + ")");
    return 0;
}

int StatusItem::watcher_changed(sd_bus_message* signal, void* self, sd_bus_error*) {
    const char *name = nullptr, *before = nullptr, *after = nullptr;
    if (sd_bus_message_read(signal, "sss", &name, &before, &after) < 0) return 0;
    if (std::string_view(name) == watcher_name && after && *after) of(self).register_with_watcher();
    return 0;
}

void StatusItem::refresh() {
    if (!bus_) return;
    if (handlers_.tooltip() == last_tooltip_) return;
    sd_bus_emit_signal(bus_, path, interface, "NewToolTip", "");
}

} // namespace corvane::tray
