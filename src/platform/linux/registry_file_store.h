#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/registry_file_format.h"
#include "platform/registry_api.h"

namespace tarvalis {

// The registry on Linux: one export file per root key in a folder of its own
// ("HKEY_CURRENT_USER.reg"), so that standard tools read and import it. Every change locks the
// folder, re-reads the file and replaces it atomically (temporary file, fsync, rename), so a
// crash never leaves a half-written store and concurrent writers lose nothing. A damaged file
// fails every read and is kept aside under a ".damaged-..." name on the next write; a file that
// cannot be read, or a symbolic link in place of it or of the folder, is never written over.
class RegistryFileStore final : public RegistryApi {
  public:
    explicit RegistryFileStore(std::filesystem::path folder);

    // $XDG_CONFIG_HOME/tarvalis, or ~/.config/tarvalis.
    static std::filesystem::path DefaultFolder();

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

    const std::filesystem::path& folder() const { return folder_; }

  private:
    struct Target {
        int root = 0;                            // index into the five roots
        std::vector<std::u16string> components;  // below the root
    };

    std::optional<Target> Lookup(RegKey key);
    RegKey AddHandle(Target target);
    long Open(RegKey base, std::u16string_view subKey, RegKey* result);

    std::filesystem::path folder_;
    std::mutex mutex_;  // guards the handle table
    std::map<RegKey, Target> handles_;
    RegKey nextHandle_ = 0x1000;
};

}  // namespace tarvalis
