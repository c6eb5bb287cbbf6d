/*
 * Reads and writes whole files and reports failures as Result values whose text comes from errno.
 * The atomic write sends the bytes through the plain write to a temporary file and renames it only
 * on success, so a failed write leaves the target as it was. The UTF-8 check stands apart and
 * touches no file.
 */
#include "base/file_io.hpp"

#include "base/platform.hpp"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

namespace corvane {
namespace {

Error errno_error() {
    int code = errno;
    if (code == 0) code = EIO;
    return Error(std::generic_category().message(code) + " (os error " + std::to_string(code) + ")");
}

} // namespace

Result<std::string> read_file(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        errno = EISDIR;
        return errno_error(); // streams would read a folder as an empty file
    }
    // Cleared first because a failing stream need not set errno, and a stale code would then be
    // reported. If it stays 0, errno_error falls back to EIO.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return errno_error();
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) return errno_error();
    return content.str();
}

Result<void> write_file(const std::filesystem::path& path, std::string_view bytes) {
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return errno_error();
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Brings buffered write errors out while they can still be returned; the destructor would
    // swallow them.
    out.flush();
    if (!out) return errno_error();
    return ok();
}

Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
    auto temporary = path;
    temporary.replace_extension("json.tmp");
    if (auto written = write_file(temporary, bytes); !written) return written;
    return platform::replace_file(temporary, path);
}

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t len;
        std::uint32_t cp;
        if (c < 0x80) { ++i; continue; }
        if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
        else return false;
        // Checked before the continuation bytes are read, so a sequence cut off by the end of the
        // text is rejected without reading past it.
        if (i + len > text.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

} // namespace corvane
