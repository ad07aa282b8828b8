#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "settings/registry.h"
#include "settings/settings.h"
#include "support/store_fixture.h"

namespace tarvalis::test {
namespace {

namespace fs = std::filesystem;

constexpr std::u16string_view kSub = u"SOFTWARE\\Orvenic\\Vorlenta";

// Wine's own registry and regedit in a prefix of the test's own.
class WineRegeditTest : public StoreTest {
  protected:
    void SetUp() override {
        if (std::system("command -v wine >/dev/null 2>&1") != 0) GTEST_SKIP() << "no wine";
    }
    void TearDown() override {
        if (fs::exists(Prefix())) Run("wineserver -k; wineserver -w");
    }
    fs::path Prefix() const { return dir.path() / "prefix"; }
    // A Linux path as Wine's Z: drive names it.
    static std::string WinePath(const fs::path& path) {
        std::string text = "Z:" + path.string();
        for (auto& c : text)
            if (c == '/') c = '\\';
        return text;
    }
    int Run(const std::string& command) const {
        const std::string line = "WINEPREFIX='" + Prefix().string() +
                                 "' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' " + command +
                                 " >/dev/null 2>&1";
        return std::system(line.c_str());
    }
};

TEST_F(WineRegeditTest, RegeditImportsTheStoreAndTheStoreReadsRegeditsExport) {
    Bytes longData;
    for (int i = 0; i < 100; ++i) longData.push_back(static_cast<std::uint8_t>(i * 7));
    const struct {
        std::u16string name;
        std::uint32_t type;
        Bytes data;
    } values[] = {
        {u"ShowHDD", kRegSz, StringData(u"1")},
        {u"Path", kRegSz, StringData(u"C:\\a \"b\"")},
        {U("Имя"), kRegSz, StringData(U("Значение"))},
        {u"", kRegSz, StringData(u"default")},
        {u"Count", kRegDword, {0x0A, 0, 0, 0x80}},
        {u"Bin", kRegBinary, {0x0A, 0xFF}},
        {u"Long", kRegBinary, longData},
        {u"Expand", kRegExpandSz, StringData(u"%TEMP%\\x")},
        {u"Multi", 7, {0x61, 0, 0, 0, 0x62, 0, 0, 0, 0, 0}},
        {u"Line", kRegSz, StringData(u"a\nb")},
        {u"Qword", 11, {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const auto& v : values) PutRaw(kSub, v.name, v.type, v.data);

    ASSERT_EQ(Run("wine regedit /S '" + WinePath(StoreFile()) + "'"), 0);
    const fs::path exported = dir.path() / "exported.reg";
    ASSERT_EQ(
        Run("wine regedit /E '" + WinePath(exported) + "' 'HKEY_CURRENT_USER\\Software\\Orvenic'"),
        0);
    ASSERT_TRUE(fs::exists(exported)) << "regedit exported nothing";

    // Regedit's export, taken as the store file of a fresh store, holds every value as written.
    fs::remove_all(folder);
    WriteFile(StoreFile(), ReadBytes(exported));
    RegistryFileStore fromWine(folder);
    for (const auto& v : values) {
        SCOPED_TRACE(N(v.name));
        RegKey key = kNoKey;
        ASSERT_EQ(fromWine.OpenKey(kHkeyCurrentUser, kSub, &key), kErrorSuccess);
        Bytes data(256);
        std::uint32_t type = 0;
        std::uint32_t size = static_cast<std::uint32_t>(data.size());
        EXPECT_EQ(fromWine.QueryValueEx(key, v.name, &type, data.data(), &size), kErrorSuccess);
        data.resize(size);
        EXPECT_EQ((RawValue{type, data}), (RawValue{v.type, v.data}));
        fromWine.CloseKey(key);
    }
    EXPECT_EQ(RegistryReadValue(fromWine, SettingsKey, u"ShowHDD", u""), u"1");
}

}  // namespace
}  // namespace tarvalis::test
