#include "approval.hpp"

#include <fmt/format.h>

namespace corvane {
namespace {

// Length of the UTF-8 sequence starting with this byte (1 for stray continuation bytes).
std::size_t sequence_length(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

bool is_blank(std::string_view text) {
    for (unsigned char c : text)
        if (!(c == ' ' || (c >= '\t' && c <= '\r'))) return false;
    return true;
}

} // namespace

std::string sanitize(std::string_view name) {
    std::string kept;
    std::size_t count = 0;
    for (std::size_t i = 0; i < name.size() && count < 40;) {
        auto len = std::min(sequence_length(static_cast<unsigned char>(name[i])), name.size() - i);
        char c = name[i];
        if (!(len == 1 && (c == '\n' || c == '\r' || c == '"' || c == '\\'))) {
            kept.append(name.substr(i, len));
            ++count;
        }
        i += len;
    }
    if (is_blank(kept)) return "A phone";
    return kept;
}

std::string approval_text(std::string_view phone, std::string_view computer) {
    return fmt::format("{} wants to control {}.\n\nAllow it to move the pointer, type, and use the clipboard?", phone,
                       computer);
}

} // namespace corvane
