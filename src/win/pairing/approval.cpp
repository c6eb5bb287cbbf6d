#include "win/pairing/approval_prompt.hpp"

#include "pairing/approval.hpp"
#include "win/base/wide.hpp"

namespace corvane::win::approval {

bool ask_yes_no(const std::string& phone, const std::string& computer) {
    // A text that cannot be converted shows as empty; widen() gives "" for invalid UTF-8.
    auto text = widen(approval_text(phone, computer));
    auto caption = widen(approval_caption);
    constexpr UINT style = MB_YESNO | MB_ICONQUESTION | MB_SYSTEMMODAL | MB_SETFOREGROUND; // 0x11024
    static_assert(style == 0x11024);
    return MessageBoxW(nullptr, text.c_str(), caption.c_str(), style) == IDYES;
}

} // namespace corvane::win::approval
