/*
 * Creates, opens and writes keys under HKEY_CURRENT_USER. create and open wrap the raw handle in a
 * Key that closes it, and set writes one value through such a Key.
 */
#include "win/install/registry.hpp"

#include "win/base/wide.hpp"

namespace corvane::win::registry {
namespace {

// Registry calls return their error code instead of setting the thread's last error, so the status
// is passed in.
Error failed(std::string_view call, LSTATUS status) {
    return Error(std::string(call) + ": " + system_error_text(static_cast<DWORD>(status)));
}

} // namespace

// An existing key is opened with its values intact, and the caller is not told which case
// occurred.
Result<Key> create(const std::wstring& path) {
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return failed("RegCreateKeyExW", status);
    return Key(key);
}

// A missing key is an error and is not created.
Result<Key> open(const std::wstring& path) {
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_ALL_ACCESS, &key);
    if (status != ERROR_SUCCESS) return failed("RegOpenKeyExW", status);
    return Key(key);
}

Result<void> set(const Key& key, const install_plan::RegistryValue& value) {
    std::wstring name = widen(value.name);
    LSTATUS status = ERROR_SUCCESS;
    if (auto* text = std::get_if<std::string>(&value.data)) {
        std::wstring data = widen(*text);
        // REG_SZ sizes count bytes: "abc" gives (3 + 1) * 2 = 8.
        auto bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)); // with the final NUL
        status = RegSetValueExW(key.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()), bytes);
    } else {
        DWORD number = std::get<std::uint32_t>(value.data);
        status = RegSetValueExW(key.get(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                                sizeof number);
    }
    if (status != ERROR_SUCCESS) return failed("RegSetValueExW", status);
    return ok();
}

} // namespace corvane::win::registry
