// What a started program receives of this process's open files: its standard streams as the
// caller sets them, and nothing else. Asio opens its sockets without close-on-exec, so a child
// that outlives the server (a browser a macro opened, a shell step's background job, an open
// prompt) would otherwise keep the listening port and the phones' connections open.
#pragma once

#include <spawn.h>

namespace corvane::platform {

/// Added last, after the actions that set up descriptors 0 to 2 from others.
inline void close_all_but_standard_streams(posix_spawn_file_actions_t* actions) {
    posix_spawn_file_actions_addclosefrom_np(actions, 3);
}

} // namespace corvane::platform
