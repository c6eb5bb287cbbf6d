/*
 * Splits error codes handed to accept_error_is_transient into two groups: shortages and aborted
 * peers, which count as transient, and failures of the listener itself, which do not. Each case
 * streams the code's message, so a failure names the error that was misjudged.
 */
#include "net/accept_errors.hpp"

#include <boost/asio/error.hpp>
#include <gtest/gtest.h>

#include <cerrno>

namespace corvane {
namespace {

namespace error = boost::asio::error;
using boost::system::error_code;

TEST(AcceptErrorsTest, ShortagesAndAbortedPeersAreWaitedOut) {
    // The asio enumerators are the codes the platform's accept really gives (EMFILE on Linux,
    // WSAEMFILE on Windows, ...).
    for (error_code ec : {error_code(error::no_descriptors), error_code(error::no_buffer_space),
                          error_code(error::no_memory), error_code(error::connection_aborted),
                          error_code(error::connection_reset)}) {
        EXPECT_TRUE(accept_error_is_transient(ec)) << ec.message();
    }
#ifdef _WIN32
    // ERROR_NOT_ENOUGH_MEMORY (also WSA_NOT_ENOUGH_MEMORY) and ERROR_TOO_MANY_OPEN_FILES.
    for (int code : {8, 4}) EXPECT_TRUE(accept_error_is_transient(error_code(code, boost::system::system_category())));
#else
    // ENFILE means the system-wide file table is full, unlike EMFILE, the limit of one process.
    // Asio has no enumerator for it, so the code is built from the raw errno value.
    EXPECT_TRUE(accept_error_is_transient(error_code(ENFILE, boost::system::system_category())));
#endif
}

TEST(AcceptErrorsTest, ABrokenListenerIsNot) {
    // A cancelled accept (operation_aborted) and the default error_code(), which means success,
    // must be false as well.
    for (error_code ec : {error_code(error::bad_descriptor), error_code(error::invalid_argument),
                          error_code(error::operation_aborted), error_code(error::not_socket),
                          error_code(error::access_denied), error_code(error::address_in_use),
                          error_code(error::eof), error_code()}) {
        EXPECT_FALSE(accept_error_is_transient(ec)) << ec.message();
    }
}

} // namespace
} // namespace corvane
