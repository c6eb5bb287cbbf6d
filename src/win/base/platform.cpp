// Windows answers to the platform questions.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "base/platform.hpp"

#include "win/base/process.hpp"
#include "win/base/wide.hpp"

#include <bcrypt.h>
#include <iphlpapi.h>
#include <shellapi.h>
#include <shlobj.h>

#include <fmt/format.h>

#include <cstdlib>

namespace corvane::platform {
namespace {

std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
    PWSTR raw = nullptr;
    HRESULT hr = SHGetKnownFolderPath(id, 0, nullptr, &raw);
    std::optional<std::filesystem::path> out;
    if (SUCCEEDED(hr) && raw) out = std::filesystem::path(raw);
    CoTaskMemFree(raw);
    return out;
}

} // namespace

std::optional<std::filesystem::path> config_dir() { return known_folder(FOLDERID_RoamingAppData); }
std::optional<std::filesystem::path> local_data_dir() { return known_folder(FOLDERID_LocalAppData); }

std::optional<std::string> host_name() {
    wchar_t buf[256] = {};
    DWORD size = 255;
    if (!GetComputerNameExW(ComputerNamePhysicalDnsHostname, buf, &size)) return std::nullopt;
    return win::narrow(std::wstring_view(buf, size));
}

std::optional<std::array<std::uint8_t, 6>> mac_address() {
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer(size);
    auto* list = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
    ULONG rc = GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                    nullptr, list, &size);
    if (rc == ERROR_BUFFER_OVERFLOW) {
        buffer.resize(size);
        list = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
        rc = GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                  nullptr, list, &size);
    }
    if (rc != NO_ERROR) return std::nullopt;
    std::optional<std::array<std::uint8_t, 6>> fallback;
    for (auto* a = list; a; a = a->Next) {
        if (a->PhysicalAddressLength != 6 || a->IfType == IF_TYPE_SOFTWARE_LOOPBACK || a->IfType == IF_TYPE_TUNNEL)
            continue;
        std::array<std::uint8_t, 6> mac{};
        std::copy(a->PhysicalAddress, a->PhysicalAddress + 6, mac.begin());
        if (a->OperStatus == IfOperStatusUp) return mac; // prefer an adapter that is connected
        if (!fallback) fallback = mac;
    }
    return fallback;
}

Result<std::filesystem::path> current_exe() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return Error(win::last_error("GetModuleFileNameW"));
        if (n < buf.size()) return std::filesystem::path(buf.substr(0, n));
        buf.resize(buf.size() * 2);
    }
}

void fill_random(std::span<std::uint8_t> out) {
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        std::abort(); // no secure randomness: nothing safe to fall back to
}

Result<void> replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return Error(win::last_error("MoveFileExW"));
    return ok();
}

std::vector<std::string> command_line_args(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return {argv, argv + argc};
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(win::narrow(wide[i]));
    LocalFree(wide);
    return out;
}

const char* os_name() { return "windows"; }

bool desktop_can_show_pages() { return true; }

void show_failure(const std::string& text) {
    MessageBoxW(nullptr, win::widen(text).c_str(), L"Corvane", MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
}

bool listener_address_reuse() { return false; }

void raise_descriptor_limit() {}

void prepare_process() {
    // Every DLL loaded from now on comes from the system folder, never from this program's own
    // folder or the current one: a copy run from Downloads would otherwise load a planted
    // "version.dll" lying beside it. Looked up by name: Windows 7 has it only with an update.
    using SetDefault = BOOL(WINAPI*)(DWORD);
    auto set_default = reinterpret_cast<SetDefault>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
    if (set_default) set_default(LOAD_LIBRARY_SEARCH_SYSTEM32);
    SetDllDirectoryW(L""); // and the current folder leaves the older search order
}

void settle_working_folder() {
    // A downloaded copy starts in the download folder, where the shell's "open" of an app step
    // would look first: "chrome" could start a planted Downloads\chrome.exe.
    wchar_t profile[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(L"USERPROFILE", profile, MAX_PATH);
    if (length > 0 && length < MAX_PATH && SetCurrentDirectoryW(profile)) return;
    if (auto system = win::system_folder()) SetCurrentDirectoryW(system->c_str());
}

} // namespace corvane::platform
