// The icon's notices as the desktop's notifications (org.freedesktop.Notifications.Notify).
#pragma once

#include <systemd/sd-bus.h>

#include <string>

namespace corvane::tray {

class Notifications {
public:
    explicit Notifications(std::string icon_name) : icon_name_(std::move(icon_name)) {}

    /// Shows `text` (already cleaned) without waiting; a failure is logged, the first one only.
    void show(sd_bus* bus, const std::string& text);

private:
    static int answered(sd_bus_message* answer, void* self, sd_bus_error*);

    std::string icon_name_;
    bool told_failure_ = false;
};

} // namespace corvane::tray
