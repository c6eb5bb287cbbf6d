// The Linux build serves for development and tests: it has no desktop integration yet, so
// every action reports that plainly and the approval question goes unanswered (PIN pairing).
#include "desktop.hpp"

namespace corvane {

std::shared_ptr<Desktop> make_desktop() {
    return std::make_shared<UnavailableDesktop>("is not available on this platform");
}

} // namespace corvane
