// Mouse buttons and button transitions, as phones name them and the injector uses them.
#pragma once

namespace corvane {

/// A mouse button: "l", "m", "r" on the wire.
enum class Btn { L, M, R };
/// A button transition: "down", "up" on the wire.
enum class Dir { Down, Up };

} // namespace corvane
