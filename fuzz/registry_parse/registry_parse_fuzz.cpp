// Feeds arbitrary bytes to the registry file parser and checks the hive it builds: every key is
// filed under the id of its own path, every value can be found by its name, and the hive
// survives a write-and-parse round trip unchanged, with CRLF or bare LF line ends alike.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/linux/registry_file_format.h"

namespace {

namespace regfile = tarvalis::regfile;

constexpr char16_t kRoot[] = u"HKEY_CURRENT_USER";

void Require(bool condition) {
    if (!condition) std::abort();
}

void CheckHive(const regfile::Hive& hive) {
    Require(hive.rootName == kRoot);
    Require(hive.keys.count({}) == 1);
    for (const auto& [id, key] : hive.keys) {
        const auto components = regfile::SplitKeyPath(key.path);
        Require(components.has_value() && regfile::MakeKeyId(*components) == id);
        for (const auto& value : key.values) {
            Require(regfile::IsWritableValueName(value.name));
            Require(regfile::FindValue(key, value.name) == &value);
        }
    }
}

// The serialized form with every CRLF turned into LF, as an editor on Linux may save it.
std::vector<std::uint8_t> WithBareLineFeeds(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint8_t> out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        if (bytes[i] == '\r' && bytes[i + 1] == 0 && i + 3 < bytes.size() && bytes[i + 2] == '\n' &&
            bytes[i + 3] == 0)
            continue;
        out.push_back(bytes[i]);
        out.push_back(bytes[i + 1]);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    const auto hive = regfile::ParseHive(input, kRoot);
    if (!hive) return 0;
    CheckHive(*hive);

    // With or without the byte-order mark, the same bytes mean the same hive.
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        const auto bare = regfile::ParseHive(input.subspan(2), kRoot);
        Require(bare.has_value() && *bare == *hive);
    }

    const auto bytes = regfile::SerializeHive(*hive);
    Require(bytes.size() % 2 == 0);
    const auto again = regfile::ParseHive(bytes, kRoot);
    Require(again.has_value() && *again == *hive);
    Require(regfile::SerializeHive(*again) == bytes);
    const auto unix = regfile::ParseHive(WithBareLineFeeds(bytes), kRoot);
    Require(unix.has_value() && *unix == *hive);
    return 0;
}
