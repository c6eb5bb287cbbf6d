#include "net/accept_errors.hpp"

#include <boost/system/errc.hpp>

#include <initializer_list>

namespace corvane {

bool accept_error_is_transient(const boost::system::error_code& ec) {
    using boost::system::errc::errc_t;
    // Compared as conditions: the system category maps the Winsock and Win32 codes
    // (WSAEMFILE, WSAENOBUFS, ERROR_NOT_ENOUGH_MEMORY, WSAECONNABORTED, ...) onto these.
    for (errc_t condition : {errc_t::too_many_files_open, errc_t::too_many_files_open_in_system,
                             errc_t::no_buffer_space, errc_t::not_enough_memory, errc_t::connection_aborted,
                             errc_t::connection_reset}) {
        if (ec == boost::system::errc::make_error_condition(condition)) return true;
    }
    return false;
}

} // namespace corvane
