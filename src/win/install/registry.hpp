// Keys and values of the current user's registry hive.
#pragma once

#include "base/error.hpp"
#include "install/install_plan.hpp"

#include <windows.h>

#include <string>

namespace corvane::win::registry {

/// An open key of HKEY_CURRENT_USER, closed when dropped.
class Key {
public:
    explicit Key(HKEY key) : key_(key) {}
    Key(Key&& other) noexcept : key_(other.key_) { other.key_ = nullptr; }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    Key& operator=(Key&&) = delete;
    ~Key() {
        if (key_) RegCloseKey(key_);
    }
    HKEY get() const { return key_; }

private:
    HKEY key_;
};

/// Opens the key below HKEY_CURRENT_USER, creating it (and its parents) when missing.
Result<Key> create(const std::wstring& path);
/// Opens an existing key below HKEY_CURRENT_USER.
Result<Key> open(const std::wstring& path);
/// Writes the value as REG_SZ or REG_DWORD.
Result<void> set(const Key& key, const install_plan::RegistryValue& value);

} // namespace corvane::win::registry
