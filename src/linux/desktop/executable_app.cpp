#include "linux/desktop/executable_app.hpp"

#include "base/text.hpp"

#include <clocale>
#include <cwctype>
#include <locale.h>

namespace corvane::x11 {
namespace {

// The built-in UTF-8 locale knows every letter's lower case; the process's own locale may be
// "C", which knows only ASCII.
locale_t unicode_ctype() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    return locale;
}

char32_t lower(char32_t c, locale_t locale) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
    if (!locale) return c;
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale));
}

} // namespace

std::optional<AppInfo> app_for_executable(std::string_view path) {
    std::string_view target = path;
    if (target.ends_with(" (deleted)")) target.remove_suffix(10);
    auto slash = target.rfind('/');
    std::string_view file = slash == std::string_view::npos ? target : target.substr(slash + 1);
    if (file.empty()) return std::nullopt;
    return AppInfo{std::string(file), std::string(target)};
}

std::string sort_key(std::string_view name) {
    std::string key;
    key.reserve(name.size());
    // File names need not be UTF-8: such a name keeps its other bytes rather than gaining U+FFFD.
    if (valid_utf8(name) != name) {
        for (char c : name) key += static_cast<char>(lower(static_cast<unsigned char>(c), locale_t(0)));
        return key;
    }
    auto locale = unicode_ctype();
    for (char32_t c : utf8_scalars(name)) append_utf8(key, lower(c, locale));
    return key;
}

} // namespace corvane::x11
