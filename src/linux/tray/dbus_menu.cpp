#include "linux/tray/dbus_menu.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace corvane::tray {
namespace {

std::string shape_of(const MenuNode& node) {
    auto out = fmt::format("{}|{}|{}|{}(", node.id, node.label, node.enabled,
                           node.checked ? (*node.checked ? 1 : 0) : -1);
    for (const auto& child : node.children) out += shape_of(child);
    return out + ")";
}

bool wanted(const std::vector<std::string>& names, const char* name) {
    return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
}

std::vector<std::string> read_strings(sd_bus_message* m, int& r) {
    std::vector<std::string> out;
    char** strv = nullptr;
    r = sd_bus_message_read_strv(m, &strv);
    if (r < 0 || !strv) return out;
    for (char** s = strv; *s; ++s) {
        out.emplace_back(*s);
        free(*s);
    }
    free(strv);
    return out;
}

// An item's properties, as dbusmenu names them; those at their defaults are left out.
int append_properties(sd_bus_message* m, const MenuNode& node, const std::vector<std::string>& names) {
    int r = sd_bus_message_open_container(m, 'a', "{sv}");
    if (r < 0) return r;
    if (!node.label.empty() && wanted(names, "label")) r = bus::append_entry(m, "label", "s", node.label.c_str());
    if (r >= 0 && !node.enabled && wanted(names, "enabled")) r = bus::append_entry(m, "enabled", "b", 0);
    if (r >= 0 && node.checked && wanted(names, "toggle-type")) r = bus::append_entry(m, "toggle-type", "s", "checkmark");
    if (r >= 0 && node.checked && wanted(names, "toggle-state"))
        r = bus::append_entry(m, "toggle-state", "i", *node.checked ? 1 : 0);
    if (r >= 0 && !node.children.empty() && wanted(names, "children-display"))
        r = bus::append_entry(m, "children-display", "s", "submenu");
    if (r < 0) return r;
    return sd_bus_message_close_container(m);
}

// One item as "(ia{sv}av)", with its children down to `depth` levels (-1: all of them).
int append_node(sd_bus_message* m, const MenuNode& node, int depth, const std::vector<std::string>& names) {
    int r = sd_bus_message_open_container(m, 'r', "ia{sv}av");
    if (r >= 0) r = sd_bus_message_append_basic(m, 'i', &node.id);
    if (r >= 0) r = append_properties(m, node, names);
    if (r >= 0) r = sd_bus_message_open_container(m, 'a', "v");
    if (depth != 0)
        for (const auto& child : node.children) {
            if (r >= 0) r = sd_bus_message_open_container(m, 'v', "(ia{sv}av)");
            if (r >= 0) r = append_node(m, child, depth < 0 ? depth : depth - 1, names);
            if (r >= 0) r = sd_bus_message_close_container(m);
        }
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
}

DbusMenu& of(void* self) { return *static_cast<DbusMenu*>(self); }

const sd_bus_vtable menu_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", DbusMenu::get_layout, 0),
    SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", DbusMenu::get_group_properties, 0),
    SD_BUS_METHOD("Event", "isvu", "", DbusMenu::event, 0),
    SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", DbusMenu::event_group, 0),
    SD_BUS_METHOD("AboutToShow", "i", "b", DbusMenu::about_to_show, 0),
    SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", DbusMenu::about_to_show_group, 0),
    SD_BUS_PROPERTY("Version", "u", [](sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                                       sd_bus_error*) { return sd_bus_message_append(reply, "u", 3u); },
                    0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("TextDirection", "s", [](sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                                             void*, sd_bus_error*) { return sd_bus_message_append(reply, "s", "ltr"); },
                    0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Status", "s", [](sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*,
                                      sd_bus_error*) { return sd_bus_message_append(reply, "s", "normal"); },
                    0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("IconThemePath", "as", [](sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                                              void*, sd_bus_error*) { return sd_bus_message_append(reply, "as", 0); },
                    0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
    SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
    SD_BUS_VTABLE_END,
};

} // namespace

int DbusMenu::publish(sd_bus* bus, const char* path) {
    bus_ = bus;
    path_ = path;
    sd_bus_slot* slot = nullptr;
    int r = sd_bus_add_object_vtable(bus, &slot, path, interface, menu_vtable, this);
    slot_.reset(slot);
    return r;
}

const MenuNode& DbusMenu::current() {
    menu_ = handlers_.build();
    auto shape = shape_of(menu_);
    if (shape != shape_) {
        if (!shape_.empty()) ++revision_;
        shape_ = std::move(shape);
    }
    return menu_;
}

bool DbusMenu::knows(std::int32_t id) { return find_node(menu_, id) != nullptr; }

void DbusMenu::refresh() {
    auto before = revision_;
    current();
    if (revision_ != before && bus_)
        sd_bus_emit_signal(bus_, path_, interface, "LayoutUpdated", "ui", revision_, std::int32_t{0});
}

int DbusMenu::get_layout(sd_bus_message* call, void* self, sd_bus_error* error) {
    std::int32_t parent = 0, depth = -1;
    int r = sd_bus_message_read(call, "ii", &parent, &depth);
    if (r < 0) return r;
    auto names = read_strings(call, r);
    if (r < 0) return r;
    auto& menu = of(self);
    const auto* node = find_node(menu.current(), parent);
    if (!node) return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "no menu item %d", parent);
    sd_bus_message* reply = nullptr;
    r = sd_bus_message_new_method_return(call, &reply);
    if (r < 0) return r;
    bus::Message owned(reply);
    r = sd_bus_message_append(reply, "u", menu.revision_);
    if (r >= 0) r = append_node(reply, *node, depth, names);
    if (r < 0) return r;
    return sd_bus_send(nullptr, reply, nullptr);
}

int DbusMenu::get_group_properties(sd_bus_message* call, void* self, sd_bus_error*) {
    const void* ids = nullptr;
    std::size_t size = 0;
    int r = sd_bus_message_read_array(call, 'i', &ids, &size);
    if (r < 0) return r;
    std::vector<std::int32_t> wanted_ids(size / sizeof(std::int32_t));
    std::copy_n(static_cast<const std::int32_t*>(ids), wanted_ids.size(), wanted_ids.data());
    auto names = read_strings(call, r);
    if (r < 0) return r;
    auto& menu = of(self);
    const auto& root = menu.current();
    sd_bus_message* reply = nullptr;
    r = sd_bus_message_new_method_return(call, &reply);
    if (r < 0) return r;
    bus::Message owned(reply);
    r = sd_bus_message_open_container(reply, 'a', "(ia{sv})");
    for (auto id : wanted_ids) {
        const auto* node = find_node(root, id);
        if (!node || r < 0) continue;
        r = sd_bus_message_open_container(reply, 'r', "ia{sv}");
        if (r >= 0) r = sd_bus_message_append_basic(reply, 'i', &node->id);
        if (r >= 0) r = append_properties(reply, *node, names);
        if (r >= 0) r = sd_bus_message_close_container(reply);
    }
    if (r >= 0) r = sd_bus_message_close_container(reply);
    if (r < 0) return r;
    return sd_bus_send(nullptr, reply, nullptr);
}

int DbusMenu::event(sd_bus_message* call, void* self, sd_bus_error* error) {
    std::int32_t id = 0;
    const char* kind = nullptr;
    int r = sd_bus_message_read(call, "is", &id, &kind);
    if (r < 0) return r;
    auto& menu = of(self);
    menu.refresh(); // a click on an item that has gone since the host read the menu does nothing
    if (!menu.knows(id)) return sd_bus_error_setf(error, SD_BUS_ERROR_INVALID_ARGS, "no menu item %d", id);
    // Answered before the click is acted on: Quit must not leave the host waiting for a reply.
    r = sd_bus_reply_method_return(call, "");
    if (r >= 0 && std::string_view(kind) == "clicked") menu.handlers_.clicked(id);
    return r;
}

int DbusMenu::event_group(sd_bus_message* call, void* self, sd_bus_error*) {
    auto& menu = of(self);
    menu.refresh();
    std::vector<std::int32_t> clicked, unknown;
    int r = sd_bus_message_enter_container(call, 'a', "(isvu)");
    while (r >= 0) {
        r = sd_bus_message_enter_container(call, 'r', "isvu");
        if (r <= 0) break;
        std::int32_t id = 0;
        const char* kind = nullptr;
        r = sd_bus_message_read(call, "is", &id, &kind);
        if (r >= 0) r = sd_bus_message_skip(call, "vu");
        if (r >= 0) r = sd_bus_message_exit_container(call);
        if (r < 0) break;
        if (!menu.knows(id)) unknown.push_back(id);
        else if (std::string_view(kind) == "clicked") clicked.push_back(id);
    }
    if (r < 0) return r;
    sd_bus_message* reply = nullptr;
    r = sd_bus_message_new_method_return(call, &reply);
    if (r < 0) return r;
    bus::Message owned(reply);
    r = sd_bus_message_append_array(reply, 'i', unknown.data(), unknown.size() * sizeof(std::int32_t));
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    for (auto id : clicked) menu.handlers_.clicked(id);
    return r;
}

int DbusMenu::about_to_show(sd_bus_message* call, void* self, sd_bus_error*) {
    auto& menu = of(self);
    auto before = menu.revision_;
    menu.current();
    return sd_bus_reply_method_return(call, "b", menu.revision_ != before);
}

int DbusMenu::about_to_show_group(sd_bus_message* call, void* self, sd_bus_error*) {
    auto& menu = of(self);
    auto before = menu.revision_;
    menu.current();
    std::vector<std::int32_t> updated;
    if (menu.revision_ != before) updated.push_back(0);
    sd_bus_message* reply = nullptr;
    int r = sd_bus_message_new_method_return(call, &reply);
    if (r < 0) return r;
    bus::Message owned(reply);
    r = sd_bus_message_append_array(reply, 'i', updated.data(), updated.size() * sizeof(std::int32_t));
    if (r >= 0) r = sd_bus_message_append_array(reply, 'i', nullptr, 0);
    if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
    return r;
}

} // namespace corvane::tray
