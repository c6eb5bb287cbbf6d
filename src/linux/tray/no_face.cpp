// The Linux build has no notification-area icon: its events go nowhere.
#include "tray/face.hpp"

namespace corvane::tray {

std::shared_ptr<Face> show_face(FaceActions) { return std::make_shared<Face>(); }

} // namespace corvane::tray
