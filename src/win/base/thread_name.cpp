#include "base/thread_name.hpp"

#include "win/base/wide.hpp"

namespace corvane::platform {

void name_current_thread(std::string_view name) {
    // SetThreadDescription exists only from Windows 10 1607 on, so it is looked up at run time.
    using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (!kernel) return;
    auto set_description =
        reinterpret_cast<SetThreadDescriptionFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
    if (!set_description) return;
    set_description(GetCurrentThread(), win::widen(name).c_str());
}

} // namespace corvane::platform
