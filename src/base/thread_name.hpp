// Names the calling thread so debuggers and process viewers show what it does.
#pragma once

#include <string_view>

namespace corvane::platform {

/// Best effort: a system without thread names is left as it is.
void name_current_thread(std::string_view name);

} // namespace corvane::platform
