// What a GNOME or KDE Wayland session offers, read once at start, and the backend chosen from it.
#include "base/logging.hpp"
#include "linux/compositor/input_choice.hpp"
#include "linux/gnome/mutter_injector.hpp"
#include "linux/gnome/remote_desktop.hpp"
#include "linux/kde/fake_input_injector.hpp"
#include "linux/tray/bus.hpp"
#include "linux/wayland/connection.hpp"
#include "linux/wayland/output_places.hpp"

// Generated in the build from plasma-wayland-protocols' fake-input.xml.
#include <fake-input-client-protocol.h>

#include <cstdlib>

namespace corvane::compositor {
namespace {

bool has_owner(sd_bus* bus, const char* name) {
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                               "NameHasOwner", nullptr, &reply, "s", name);
    tray::bus::Message owned(reply);
    int owned_name = 0;
    return r >= 0 && sd_bus_message_read(reply, "b", &owned_name) >= 0 && owned_name;
}

void refused(const InputChoice& choice, const Error& error) {
    log::warn(log::input, "input injection through " + choice.why + " is unavailable: " + error.to_string());
}

} // namespace

std::unique_ptr<input::Backend> gnome_or_kde_backend() {
    SessionOffer offer;
    auto wayland = wayland::Connection::open();
    offer.wayland = wayland.has_value();
    if (const char* desktop = std::getenv("XDG_CURRENT_DESKTOP")) offer.desktop = desktop;
    tray::bus::Bus bus;
    if (offer.wayland) {
        const auto* fake = (*wayland)->find(org_kde_kwin_fake_input_interface.name);
        offer.kwin_fake_input = fake && fake->version >= 4;
        sd_bus* opened = nullptr;
        if (sd_bus_open_user(&opened) >= 0) {
            bus.reset(opened);
            offer.mutter_remote_desktop = has_owner(bus.get(), gnome::remote_desktop_service);
        }
    }
    auto choice = choose_gnome_kde_input(offer);
    switch (choice.backend) {
    case GnomeKdeInput::none:
        if (!choice.why.empty()) log::warn(log::input, "no Wayland input: " + choice.why);
        return nullptr;
    case GnomeKdeInput::kwin: {
        auto injector = input::FakeInputInjector::open(std::move(*wayland));
        if (!injector) {
            refused(choice, injector.error());
            return nullptr;
        }
        log::info(log::input, "input injection through " + choice.why);
        return std::move(*injector);
    }
    case GnomeKdeInput::mutter: {
        // A screen-cast stream of each monitor carries absolute positions.
        std::vector<std::string> monitors;
        if (auto outputs = wayland::read_outputs(**wayland))
            for (const auto& output : *outputs)
                if (!output.name.empty()) monitors.push_back(output.name);
        // Mutter 43's outputs tell no names (wl_output 4): "" is its primary monitor. Pixels of other monitors
        // then go by the corner.
        if (monitors.empty()) monitors.emplace_back();
        auto session = gnome::RemoteDesktopSession::start(std::move(bus), monitors);
        if (!session) {
            refused(choice, session.error());
            return nullptr;
        }
        log::info(log::input, "input injection through " + choice.why +
                                  (session->streams().empty()
                                       ? "; absolute moves by way of the desktop's top-left corner (no screen-cast "
                                         "stream: " + session->streams_refused() + ")"
                                       : "; absolute moves through screen-cast streams of the monitors"));
        return std::make_unique<input::MutterInjector>(std::move(*session), std::move(*wayland));
    }
    }
    return nullptr;
}

} // namespace corvane::compositor
