#include "server/face_actions.hpp"

#include "server/forget.hpp"

namespace corvane {

tray::FaceActions face_actions(const SharedHandle& shared) {
    tray::FaceActions actions;
    actions.computer_name = [shared] { return shared->config.with([](const Config& c) { return c.name; }); };
    actions.trusted = [shared] { return shared->config.with([](const Config& c) { return c.trusted; }); };
    actions.connected = [shared] { return shared->live.connected(); };
    actions.forget = [shared](const std::string& device_id) { return forget_phone(*shared, device_id); };
    actions.forget_all = [shared] { return forget_all_phones(*shared); };
    return actions;
}

} // namespace corvane
