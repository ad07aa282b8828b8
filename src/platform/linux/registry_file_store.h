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

#include "platform/registry_api.h"

namespace tarvalis {

// The registry file format, apart from any file: one root key's keys and values as a registry
// export ("Windows Registry Editor Version 5.00", UTF-16LE). Values keep their exact bytes.
namespace regfile {

struct Value {
    std::u16string name;  // as first stored; the empty name is the key's default value
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    bool operator==(const Value&) const = default;
};

struct Key {
    std::u16string path;  // below the root, components joined by "\"; empty for the root itself
    std::vector<Value> values;  // in the order they were first stored
    bool operator==(const Key&) const = default;
};

// Keys by their upper-cased components, so that a parent sorts before its children and names
// compare without regard to letter case, as in the registry.
using KeyId = std::vector<std::u16string>;

struct Hive {
    std::u16string rootName;  // "HKEY_CURRENT_USER", ...
    std::map<KeyId, Key> keys;
    bool operator==(const Hive&) const = default;
};

// The components of a sub-key path; nothing when a component is empty or cannot be written in
// the file (a line break or a null character). An empty path is the root itself.
std::optional<std::vector<std::u16string>> SplitKeyPath(std::u16string_view path);
KeyId MakeKeyId(const std::vector<std::u16string>& components);

// Adds the key and every missing key above it; returns the key.
Key& AddKey(Hive& hive, const std::vector<std::u16string>& components);
const Value* FindValue(const Key& key, std::u16string_view name);
// Sets or replaces a value; a replaced value keeps its place and its first name.
void PutValue(Key& key, std::u16string_view name, std::uint32_t type,
              std::span<const std::uint8_t> data);

// Whether a value name can be written between quotes on one line.
bool IsWritableValueName(std::u16string_view name);

// Nothing when the bytes are not a well-formed export of this root alone.
std::optional<Hive> ParseHive(std::span<const std::uint8_t> bytes, std::u16string_view rootName);
// With a byte-order mark and CRLF line ends, as regedit exports.
std::vector<std::uint8_t> SerializeHive(const Hive& hive);

}  // namespace regfile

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
