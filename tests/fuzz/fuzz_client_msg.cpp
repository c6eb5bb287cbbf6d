// Any text either decodes or fails with a description that ends with a position inside the text.
#include "protocol/protocol.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Parses the digits at the end of `text` after `prefix`; -1 when they are not there.
long trailing_number(std::string_view& text) {
    std::size_t start = text.size();
    while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9') --start;
    if (start == text.size()) return -1;
    long n = std::strtol(std::string(text.substr(start)).c_str(), nullptr, 10);
    text.remove_suffix(text.size() - start);
    return n;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto msg = corvane::decode_client_msg(text);
    if (msg) return 0;

    std::string description = msg.error().to_string();
    std::string_view rest = description;
    long column = trailing_number(rest);
    if (column < 0 || !ends_with(rest, " column ")) std::abort();
    rest.remove_suffix(8);
    long line = trailing_number(rest);
    if (line < 1 || !ends_with(rest, " at line ")) std::abort();
    rest.remove_suffix(9);
    if (rest.empty()) std::abort();

    // The position lies inside the text.
    long lines = 1;
    for (char c : text) lines += c == '\n';
    if (line > lines || static_cast<std::size_t>(column) > size) std::abort();
    return 0;
}
