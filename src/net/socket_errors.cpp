#include "net/socket_errors.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/errc.hpp>

#include <utility>

namespace corvane {

std::string socket_error_text(const boost::system::error_code& ec) {
    namespace errc = boost::system::errc;
    // Compared as conditions: the system category maps the Winsock codes (WSAEADDRINUSE,
    // WSAEACCES, ...) onto these on Windows as errno does on Linux.
    static const std::pair<errc::errc_t, const char*> known[] = {
        {errc::address_in_use, "the address is already in use by another program"},
        {errc::permission_denied, "the system refused access to it (another program holds it exclusively, or the "
                                  "system reserves it)"},
        {errc::address_not_available, "the address is not one of this computer's"},
        {errc::too_many_files_open, "too many connections are open in this program"},
        {errc::too_many_files_open_in_system, "too many connections are open on this computer"},
        {errc::no_buffer_space, "the system has run out of network buffers"},
        {errc::not_enough_memory, "the system has run out of memory"},
        {errc::connection_refused, "nothing answers there"},
        {errc::connection_reset, "the other side reset the connection"},
        {errc::connection_aborted, "the connection was aborted"},
        {errc::timed_out, "the other side did not answer in time"},
        {errc::network_unreachable, "the network cannot be reached"},
        {errc::network_down, "the network is down"},
        {errc::host_unreachable, "the other computer cannot be reached"},
    };
    for (const auto& [condition, text] : known)
        if (ec == errc::make_error_condition(condition)) return text;
    return ec.message();
}

} // namespace corvane
