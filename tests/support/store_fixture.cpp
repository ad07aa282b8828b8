#include "support/store_fixture.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace tarvalis::test {

Bytes Utf16Bytes(std::u16string_view text, bool byteOrderMark) {
    Bytes bytes;
    if (byteOrderMark) bytes = {0xFF, 0xFE};
    for (char16_t c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return bytes;
}

Bytes StringData(std::u16string_view text, bool terminator) {
    Bytes bytes = Utf16Bytes(text);
    if (terminator) bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

void PrintTo(const RawValue& value, std::ostream* out) {
    static const char digits[] = "0123456789ABCDEF";
    *out << "type " << value.type << " bytes";
    for (std::uint8_t b : value.data) *out << ' ' << digits[b >> 4] << digits[b & 15];
}

void StoreTest::PutStoreFile(const Bytes& bytes, std::string_view root) {
    WriteFile(StoreFile(root), bytes);
}

void StoreTest::WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good());
}

Bytes StoreTest::ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> StoreTest::FolderNames() const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::filesystem::path> StoreTest::DamagedCopies() const {
    std::vector<std::filesystem::path> copies;
    for (const auto& name : FolderNames())
        if (name.find(".damaged-") != std::string::npos) copies.push_back(folder / name);
    return copies;
}

void StoreTest::PutRaw(std::u16string_view subKey, std::u16string_view name, std::uint32_t type,
                       const Bytes& data) {
    RegKey key = kNoKey;
    ASSERT_EQ(
        store.CreateKeyEx(kHkeyCurrentUser, subKey, kRegOptionNonVolatile, kKeyAllAccess, &key),
        kErrorSuccess);
    EXPECT_EQ(
        store.SetValueEx(key, name, type, data.data(), static_cast<std::uint32_t>(data.size())),
        kErrorSuccess);
    EXPECT_EQ(store.CloseKey(key), kErrorSuccess);
}

std::optional<RawValue> StoreTest::GetRaw(std::u16string_view subKey, std::u16string_view name) {
    RegKey key = kNoKey;
    if (store.OpenKey(kHkeyCurrentUser, subKey, &key) != kErrorSuccess) return std::nullopt;
    RawValue raw;
    std::uint32_t size = 0;
    long status = store.QueryValueEx(key, name, &raw.type, nullptr, &size);
    if (status == kErrorSuccess) {
        raw.data.resize(size);
        status = store.QueryValueEx(key, name, &raw.type, raw.data.data(), &size);
        raw.data.resize(size);
    }
    store.CloseKey(key);
    if (status != kErrorSuccess) return std::nullopt;
    return raw;
}

}  // namespace tarvalis::test
