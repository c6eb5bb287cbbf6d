/*
 * Asks nothing and returns NoAnswer, which is not an approval.
 */
#include "linux/zenity.hpp"

namespace corvane::zenity {

Decision ask_approval(const std::string&, const std::string&) { return Decision::NoAnswer; }

} // namespace corvane::zenity
