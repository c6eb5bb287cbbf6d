// The Win32 answers of the input gate: the input desktop, and the integrity level of the process
// behind the foreground window against this one's.
#pragma once

#include "input/gate.hpp"

#include <memory>

namespace corvane::win::input {

std::unique_ptr<corvane::input::ForegroundProbe> make_foreground_probe();

} // namespace corvane::win::input
