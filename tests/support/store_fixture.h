#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/registry_file_store.h"
#include "support/temp_dir.h"
#include "support/text_print.h"

namespace tarvalis::test {

using Bytes = std::vector<std::uint8_t>;

// UTF-16LE bytes of a text, with the byte-order mark in front when asked.
Bytes Utf16Bytes(std::u16string_view text, bool byteOrderMark = false);
// The UTF-16LE bytes of a REG_SZ: the characters and, when asked, the two-byte terminator.
Bytes StringData(std::u16string_view text, bool terminator = true);

struct RawValue {
    std::uint32_t type = 0;
    Bytes data;
    bool operator==(const RawValue&) const = default;
};
void PrintTo(const RawValue& value, std::ostream* out);

// A real store in a folder of a fresh temporary folder; the store's own folder does not exist
// until something is written.
class StoreTest : public ::testing::Test {
  protected:
    StoreTest() : folder(dir.path() / "config" / "tarvalis"), store(folder) {}

    std::filesystem::path StoreFile(std::string_view root = "HKEY_CURRENT_USER") const {
        return folder / (std::string(root) + ".reg");
    }
    // Puts bytes in place of the store file, creating the folder.
    void PutStoreFile(const Bytes& bytes, std::string_view root = "HKEY_CURRENT_USER");
    static Bytes ReadBytes(const std::filesystem::path& path);
    // Writes a file, creating the folders above it.
    static void WriteFile(const std::filesystem::path& path, const Bytes& bytes);
    // The names in the store's folder, sorted.
    std::vector<std::string> FolderNames() const;
    std::vector<std::filesystem::path> DamagedCopies() const;

    // Raw access below the layer, on HKEY_CURRENT_USER.
    void PutRaw(std::u16string_view subKey, std::u16string_view name, std::uint32_t type,
                const Bytes& data);
    std::optional<RawValue> GetRaw(std::u16string_view subKey, std::u16string_view name);

    TempDir dir;
    std::filesystem::path folder;
    RegistryFileStore store;
};

}  // namespace tarvalis::test
