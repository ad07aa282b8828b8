#pragma once

#include "platform/registry_api.h"

namespace tarvalis::win32 {

// The seven registry calls, passed straight to advapi32.
class Win32Registry final : public RegistryApi {
  public:
    long OpenKey(RegKey base, std::u16string_view subKey, RegKey* result) override;
    long OpenKeyEx(RegKey base, std::u16string_view subKey, std::uint32_t options,
                   std::uint32_t access, RegKey* result) override;
    long CreateKeyEx(RegKey base, std::u16string_view subKey, std::uint32_t options,
                     std::uint32_t access, RegKey* result) override;
    long QueryValueEx(RegKey key, std::u16string_view valueName, std::uint32_t* type,
                      std::uint8_t* data, std::uint32_t* dataSize) override;
    long SetValueEx(RegKey key, std::u16string_view valueName, std::uint32_t type,
                    const std::uint8_t* data, std::uint32_t dataSize) override;
    long CloseKey(RegKey key) override;
    long ConnectRegistry(std::u16string_view machineName, RegKey predefinedKey,
                         RegKey* result) override;
};

}  // namespace tarvalis::win32
