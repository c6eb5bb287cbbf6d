// Owning handles of sd-bus objects, and the few steps every object of the icon repeats.
#pragma once

#include <memory>
#include <string>
#include <type_traits>

#include <systemd/sd-bus.h>

namespace corvane::tray::bus {

struct BusUnref {
    void operator()(sd_bus* b) const { sd_bus_flush_close_unref(b); }
};
struct SlotUnref {
    void operator()(sd_bus_slot* s) const { sd_bus_slot_unref(s); }
};
struct MessageUnref {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using Bus = std::unique_ptr<sd_bus, BusUnref>;
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

/// A negative sd-bus result in words ("No such file or directory").
std::string describe(int result);

/// Appends a variant holding one value of a basic type (`type` is its one-letter signature).
template <typename T>
int append_variant(sd_bus_message* m, const char* type, T value) {
    int r = sd_bus_message_open_container(m, 'v', type);
    if (r < 0) return r;
    // Strings go in as they are, every other basic type by its address.
    if constexpr (std::is_pointer_v<T>) r = sd_bus_message_append_basic(m, type[0], value);
    else r = sd_bus_message_append_basic(m, type[0], &value);
    if (r < 0) return r;
    return sd_bus_message_close_container(m);
}

/// Appends one "{sv}" entry of a dictionary already opened.
template <typename T>
int append_entry(sd_bus_message* m, const char* key, const char* type, T value) {
    int r = sd_bus_message_open_container(m, 'e', "sv");
    if (r < 0) return r;
    r = sd_bus_message_append_basic(m, 's', key);
    if (r < 0) return r;
    r = append_variant(m, type, value);
    if (r < 0) return r;
    return sd_bus_message_close_container(m);
}

} // namespace corvane::tray::bus
