#include "linux/tray/notifications.hpp"

#include "base/logging.hpp"
#include "linux/tray/bus.hpp"

namespace corvane::tray {

void Notifications::show(sd_bus* bus, const std::string& text) {
    // The text is the summary, which servers show as it stands; a body may be read as markup.
    int r = sd_bus_call_method_async(bus, nullptr, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                     "org.freedesktop.Notifications", "Notify", answered, this, "susssasa{sv}i",
                                     "Corvane", 0u, icon_name_.c_str(), text.c_str(), "", 0, 0, -1);
    if (r < 0 && !told_failure_) {
        told_failure_ = true;
        log::warn(log::main_target, "a notice could not be sent to the desktop: " + bus::describe(r));
    }
}

int Notifications::answered(sd_bus_message* answer, void* self, sd_bus_error*) {
    auto& notifications = *static_cast<Notifications*>(self);
    const auto* error = sd_bus_message_get_error(answer);
    if (error && !notifications.told_failure_) {
        notifications.told_failure_ = true;
        log::info(log::main_target, std::string("the desktop shows no notices (") +
                                        (error->message ? error->message : error->name) + "): they are only logged");
    }
    return 0;
}

} // namespace corvane::tray
