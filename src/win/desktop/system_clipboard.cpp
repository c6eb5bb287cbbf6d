#include "win/desktop/system_clipboard.hpp"

#include "win/base/wide.hpp"

#include <cstring>
#include <utility>

namespace corvane::win::clipboard {
namespace {

// The system clipboard, opened by this thread for as long as the guard lives. Opened once with
// no retry: another program holding it makes the operation fail at once.
class Clipboard {
public:
    static Result<Clipboard> open() {
        if (!OpenClipboard(nullptr)) return Error(last_error("OpenClipboard"));
        return Clipboard();
    }
    Clipboard(Clipboard&& other) noexcept : open_(std::exchange(other.open_, false)) {}
    Clipboard(const Clipboard&) = delete;
    Clipboard& operator=(const Clipboard&) = delete;
    ~Clipboard() {
        if (open_) CloseClipboard(); // nothing to do should closing fail
    }

private:
    Clipboard() = default;
    bool open_ = true;
};

// Formats that password managers put beside a secret so that clipboard watchers leave it alone.
constexpr const wchar_t* privacy_formats[] = {L"ExcludeClipboardContentFromMonitorProcessing",
                                              L"CanIncludeInClipboardHistory"};

// Only the presence of a marker counts: "CanIncludeInClipboardHistory" holding 1 marks the content
// as much as 0 does, and its value is never read.
bool marked_private() {
    for (const wchar_t* name : privacy_formats) {
        UINT format = RegisterClipboardFormatW(name);
        if (format == 0) continue;
        HANDLE data = GetClipboardData(format);
        if (data && data != INVALID_HANDLE_VALUE) return true;
    }
    return false;
}

// Moveable global memory holding a copy of the bytes, to hand to SetClipboardData; freed here
// unless the clipboard took it.
class GlobalCopy {
public:
    static Result<GlobalCopy> of(const void* bytes, std::size_t size) {
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
        if (!memory) return Error(last_error("GlobalAlloc"));
        GlobalCopy copy(memory);
        void* target = GlobalLock(memory);
        if (!target) return Error("GlobalLock returned null");
        std::memcpy(target, bytes, size);
        GlobalUnlock(memory); // reports "unlocked" as a failure: nothing to do about either
        return copy;
    }
    GlobalCopy(GlobalCopy&& other) noexcept : memory_(std::exchange(other.memory_, nullptr)) {}
    GlobalCopy(const GlobalCopy&) = delete;
    GlobalCopy& operator=(const GlobalCopy&) = delete;
    ~GlobalCopy() {
        if (memory_) GlobalFree(memory_);
    }

    /// Hands the memory to the clipboard in `format`; on success the clipboard owns it.
    Result<void> place(UINT format) {
        if (!SetClipboardData(format, memory_)) return Error(last_error("SetClipboardData"));
        memory_ = nullptr;
        return ok();
    }

private:
    explicit GlobalCopy(HGLOBAL memory) : memory_(memory) {}
    HGLOBAL memory_;
};

// Replaces the content of the open clipboard with the bytes in one format.
Result<void> replace_with(UINT format, const void* bytes, std::size_t size) {
    if (!EmptyClipboard()) return Error(last_error("EmptyClipboard"));
    auto copy = GlobalCopy::of(bytes, size);
    if (!copy) return std::move(copy).error();
    return copy->place(format);
}

} // namespace

Clip read() {
    auto opened = Clipboard::open();
    if (!opened) return {};
    if (marked_private()) return {std::nullopt, true};
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    if (!data) return {};
    const void* locked = GlobalLock(data);
    if (!locked) return {};
    // The text ends at its NUL, but never reads past the memory that holds it: a program may put
    // text there without one.
    std::u16string_view units(static_cast<const char16_t*>(locked), GlobalSize(data) / sizeof(char16_t));
    auto text = corvane::clipboard::text_from_utf16(units);
    GlobalUnlock(data);
    return {std::move(text), false};
}

Result<void> write(const std::string& text) {
    auto opened = Clipboard::open();
    if (!opened) return std::move(opened).error();
    auto units = corvane::clipboard::to_utf16_with_nul(text);
    return replace_with(CF_UNICODETEXT, units.data(), units.size() * sizeof(char16_t));
}

Result<void> write_png(std::span<const std::uint8_t> png) {
    if (!corvane::clipboard::is_png(png)) return Error("not a PNG");
    auto opened = Clipboard::open();
    if (!opened) return std::move(opened).error();
    UINT format = RegisterClipboardFormatW(L"PNG");
    if (format == 0) return Error("could not register the PNG clipboard format");
    return replace_with(format, png.data(), png.size());
}

std::uint32_t change_count() { return GetClipboardSequenceNumber(); }

} // namespace corvane::win::clipboard
