#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

}  // namespace tarvalis
