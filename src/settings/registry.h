#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/registry_api.h"

namespace tarvalis {

// A general registry layer on one KeyPath text ("HKEY_CURRENT_USER\SOFTWARE\..."), every value
// as text. computerName "." is the local computer through the predefined key; any other text
// (the empty one too) goes through ConnectRegistry. Each call opens and closes its own handles.
std::u16string RegistryReadValue(RegistryApi& api, std::u16string_view keyPath,
                                 std::u16string_view valueName, std::u16string_view computerName);
int RegistryCreateKey(RegistryApi& api, std::u16string_view keyPath,
                      std::u16string_view computerName);
int RegistrySetValue(RegistryApi& api, std::u16string_view keyPath, std::u16string_view valueName,
                     std::u16string_view text, int valueTypeCode, std::u16string_view computerName);
int RegistryWriteValue(RegistryApi& api, std::u16string_view keyPath,
                       std::u16string_view valueName, std::u16string_view text, int valueTypeCode,
                       std::u16string_view computerName);
RegKey RegistryRootKey(std::u16string_view keyPath);
std::u16string RegistrySubKeyPath(std::u16string_view keyPath);
std::int64_t HexToInteger(std::u16string_view text);

}  // namespace tarvalis
