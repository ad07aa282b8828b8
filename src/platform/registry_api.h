#pragma once

#include <cstdint>
#include <string_view>

namespace tarvalis {

// Registry handles and results as Win32 has them, so that the layer above is the same code on
// every platform.
using RegKey = std::uintptr_t;
constexpr RegKey kNoKey = 0;
constexpr RegKey kHkeyClassesRoot = 0x80000000u;
constexpr RegKey kHkeyCurrentUser = 0x80000001u;
constexpr RegKey kHkeyLocalMachine = 0x80000002u;
constexpr RegKey kHkeyUsers = 0x80000003u;
constexpr RegKey kHkeyCurrentConfig = 0x80000005u;

constexpr long kErrorSuccess = 0;
constexpr long kErrorFileNotFound = 2;
constexpr long kErrorAccessDenied = 5;
constexpr long kErrorInvalidHandle = 6;
constexpr long kErrorInvalidParameter = 87;
constexpr long kErrorMoreData = 234;
constexpr long kErrorBadNetPath = 53;

constexpr std::uint32_t kRegNone = 0;
constexpr std::uint32_t kRegSz = 1;
constexpr std::uint32_t kRegExpandSz = 2;
constexpr std::uint32_t kRegBinary = 3;
constexpr std::uint32_t kRegDword = 4;

constexpr std::uint32_t kRegOptionNonVolatile = 0;
constexpr std::uint32_t kKeyAllAccess = 0xF003F;

// The seven registry calls, with Win32 semantics and error codes. Sub-key and value names
// are UTF-16 without terminator; an empty sub-key opens the base key again.
class RegistryApi {
public:
    virtual ~RegistryApi() = default;
    virtual long OpenKey(RegKey base, std::u16string_view subKey, RegKey* result) = 0;
    virtual long OpenKeyEx(RegKey base, std::u16string_view subKey, std::uint32_t options,
                           std::uint32_t access, RegKey* result) = 0;
    // Creates missing keys along the path; the handle is not inherited by child processes.
    virtual long CreateKeyEx(RegKey base, std::u16string_view subKey, std::uint32_t options,
                             std::uint32_t access, RegKey* result) = 0;
    // As RegQueryValueExW: *dataSize is the buffer size in, the stored size out; a buffer too
    // small gives kErrorMoreData with the needed size; data may be null to ask for the size.
    virtual long QueryValueEx(RegKey key, std::u16string_view valueName, std::uint32_t* type,
                              std::uint8_t* data, std::uint32_t* dataSize) = 0;
    virtual long SetValueEx(RegKey key, std::u16string_view valueName, std::uint32_t type,
                            const std::uint8_t* data, std::uint32_t dataSize) = 0;
    virtual long CloseKey(RegKey key) = 0;
    // As RegConnectRegistryW: an empty machine name is the local computer.
    virtual long ConnectRegistry(std::u16string_view machineName, RegKey predefinedKey,
                                 RegKey* result) = 0;
};

}  // namespace tarvalis
