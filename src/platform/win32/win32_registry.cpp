#include "platform/win32/win32_registry.h"

#include "platform/win32/windows_api.h"

#include <string>

#include "platform/win32/wide.h"

namespace tarvalis::win32 {

namespace {

HKEY ToHkey(RegKey key) {
    return reinterpret_cast<HKEY>(key);
}
RegKey FromHkey(HKEY key) {
    return reinterpret_cast<RegKey>(key);
}

// Output handles start out as no key, so a failed call never leaves a stale value behind.
void Reset(RegKey* result) {
    if (result != nullptr) *result = kNoKey;
}

}  // namespace

long Win32Registry::OpenKey(RegKey base, std::u16string_view subKey, RegKey* result) {
    Reset(result);
    if (result == nullptr) return kErrorInvalidParameter;
    const std::wstring sub = Wide(subKey);
    HKEY opened = nullptr;
    const LONG status = RegOpenKeyW(ToHkey(base), sub.c_str(), &opened);
    if (status == ERROR_SUCCESS) *result = FromHkey(opened);
    return status;
}

long Win32Registry::OpenKeyEx(RegKey base, std::u16string_view subKey, std::uint32_t options,
                              std::uint32_t access, RegKey* result) {
    Reset(result);
    if (result == nullptr) return kErrorInvalidParameter;
    const std::wstring sub = Wide(subKey);
    HKEY opened = nullptr;
    const LONG status = RegOpenKeyExW(ToHkey(base), sub.c_str(), options, access, &opened);
    if (status == ERROR_SUCCESS) *result = FromHkey(opened);
    return status;
}

long Win32Registry::CreateKeyEx(RegKey base, std::u16string_view subKey, std::uint32_t options,
                                std::uint32_t access, RegKey* result) {
    Reset(result);
    if (result == nullptr) return kErrorInvalidParameter;
    const std::wstring sub = Wide(subKey);
    SECURITY_ATTRIBUTES security{};
    security.nLength = sizeof(security);
    security.lpSecurityDescriptor = nullptr;  // the default security of the parent
    security.bInheritHandle = FALSE;
    HKEY created = nullptr;
    const LONG status = RegCreateKeyExW(ToHkey(base), sub.c_str(), 0, nullptr, options, access,
                                        &security, &created, nullptr);
    if (status == ERROR_SUCCESS) *result = FromHkey(created);
    return status;
}

long Win32Registry::QueryValueEx(RegKey key, std::u16string_view valueName, std::uint32_t* type,
                                 std::uint8_t* data, std::uint32_t* dataSize) {
    const std::wstring name = Wide(valueName);
    DWORD storedType = REG_NONE;
    DWORD size = dataSize != nullptr ? *dataSize : 0;
    const LONG status = RegQueryValueExW(ToHkey(key), name.c_str(), nullptr, &storedType, data,
                                         dataSize != nullptr ? &size : nullptr);
    if (type != nullptr) *type = storedType;
    if (dataSize != nullptr) *dataSize = size;
    return status;
}

long Win32Registry::SetValueEx(RegKey key, std::u16string_view valueName, std::uint32_t type,
                               const std::uint8_t* data, std::uint32_t dataSize) {
    const std::wstring name = Wide(valueName);
    return RegSetValueExW(ToHkey(key), name.c_str(), 0, type, data, dataSize);
}

long Win32Registry::CloseKey(RegKey key) {
    return RegCloseKey(ToHkey(key));
}

long Win32Registry::ConnectRegistry(std::u16string_view machineName, RegKey predefinedKey,
                                    RegKey* result) {
    Reset(result);
    if (result == nullptr) return kErrorInvalidParameter;
    const std::wstring machine = Wide(machineName);
    HKEY connected = nullptr;
    // The empty name means the local computer; Windows documents that for a null pointer.
    const LONG status = RegConnectRegistryW(machine.empty() ? nullptr : machine.c_str(),
                                            ToHkey(predefinedKey), &connected);
    if (status == ERROR_SUCCESS) *result = FromHkey(connected);
    return status;
}

}  // namespace tarvalis::win32
