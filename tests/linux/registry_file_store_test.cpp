#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <regex>

#include "settings/registry.h"
#include "settings/settings.h"
#include "support/store_fixture.h"
#include "support/watchdog.h"

namespace tarvalis::test {
namespace {

namespace fs = std::filesystem;

constexpr std::u16string_view kSub = u"SOFTWARE\\Orvenic\\Vorlenta";

// Lines joined by a line end after each, as UTF-16LE.
Bytes Lines(std::initializer_list<std::u16string_view> lines, bool byteOrderMark = true,
            std::u16string_view lineEnd = u"\r\n") {
    std::u16string text;
    for (auto line : lines) {
        text += line;
        text += lineEnd;
    }
    return Utf16Bytes(text, byteOrderMark);
}

constexpr std::u16string_view kHeader = u"Windows Registry Editor Version 5.00";
constexpr std::u16string_view kKeyLine = u"[HKEY_CURRENT_USER\\SOFTWARE\\Orvenic\\Vorlenta]";

ino_t Inode(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

mode_t Mode(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

using RegistryFileStoreTest = StoreTest;

TEST_F(RegistryFileStoreTest, WritesARegistryExportByteForByte) {
    RegKey key = kNoKey;
    ASSERT_EQ(store.CreateKeyEx(kHkeyCurrentUser, kSub, 0, kKeyAllAccess, &key), kErrorSuccess);
    Bytes longData;
    for (std::uint8_t i = 0; i < 30; ++i) longData.push_back(i);
    const struct {
        std::u16string name;
        std::uint32_t type;
        Bytes data;
    } values[] = {
        {u"ShowHDD", kRegSz, StringData(u"1")},
        {u"Path", kRegSz, StringData(u"C:\\a \"b\"")},
        {u"", kRegSz, StringData(u"default")},
        {U("Имя"), kRegSz, StringData(U("Значение"))},
        {u"Count", kRegDword, {0x0A, 0, 0, 0}},
        {u"Bin", kRegBinary, {0x0A, 0xFF}},
        {u"Empty", kRegBinary, {}},
        {u"NoTerminator", kRegSz, StringData(u"1", false)},
        {u"Odd", kRegSz, {0x31, 0x00, 0x00}},
        {u"Line", kRegSz, StringData(u"a\nb")},
        {u"Expand", kRegExpandSz, StringData(u"%A%")},
        {u"Multi", 7, {0x61, 0, 0, 0, 0, 0}},
        {u"None", kRegNone, {}},
        {u"Qword", 11, {1, 0, 0, 0, 0, 0, 0, 0}},
        {u"ShortDword", kRegDword, {1, 0}},
        {u"Long", kRegBinary, longData},
    };
    for (const auto& v : values)
        ASSERT_EQ(store.SetValueEx(key, v.name, v.type, v.data.data(),
                                   static_cast<std::uint32_t>(v.data.size())),
                  kErrorSuccess)
            << N(v.name);
    ASSERT_EQ(store.CloseKey(key), kErrorSuccess);
    // A sibling under a differently spelt parent keeps the parent's first spelling.
    ASSERT_EQ(
        store.CreateKeyEx(kHkeyCurrentUser, u"software\\ORVENIC\\Extra", 0, kKeyAllAccess, &key),
        kErrorSuccess);
    store.CloseKey(key);

    const std::u16string expected = std::u16string(1, u'\xFEFF') +
                                    uR"x(Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\SOFTWARE]

[HKEY_CURRENT_USER\SOFTWARE\Orvenic]

[HKEY_CURRENT_USER\SOFTWARE\Orvenic\Extra]

[HKEY_CURRENT_USER\SOFTWARE\Orvenic\Vorlenta]
"ShowHDD"="1"
"Path"="C:\\a \"b\""
@="default"
)x" + U("\"Имя\"=\"Значение\"\n") + uR"x("Count"=dword:0000000a
"Bin"=hex:0a,ff
"Empty"=hex:
"NoTerminator"=hex(1):31,00
"Odd"=hex(1):31,00,00
"Line"=hex(1):61,00,0a,00,62,00,00,00
"Expand"=hex(2):25,00,41,00,25,00,00,00
"Multi"=hex(7):61,00,00,00,00,00
"None"=hex(0):
"Qword"=hex(b):01,00,00,00,00,00,00,00
"ShortDword"=hex(4):01,00
"Long"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\
  16,17,18,19,1a,1b,1c,1d

)x";
    std::u16string crlf;
    for (char16_t c : expected) {
        if (c == u'\n') crlf += u'\r';
        crlf += c;
    }
    EXPECT_EQ(ReadBytes(StoreFile()), Utf16Bytes(crlf));

    // Another instance reads every value back to the same bytes.
    RegistryFileStore again(folder);
    for (const auto& v : values) {
        SCOPED_TRACE(N(v.name));
        ASSERT_EQ(again.OpenKey(kHkeyCurrentUser, kSub, &key), kErrorSuccess);
        std::uint32_t type = 99;
        std::array<std::uint8_t, 64> buffer{};
        std::uint32_t size = buffer.size();
        EXPECT_EQ(again.QueryValueEx(key, v.name, &type, buffer.data(), &size), kErrorSuccess);
        EXPECT_EQ(type, v.type);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + size), v.data);
        again.CloseKey(key);
    }
}

TEST_F(RegistryFileStoreTest, QueriesAnswerAsTheWindowsCallDoes) {
    PutRaw(kSub, u"Val", kRegSz, StringData(u"abc"));  // 8 bytes
    PutRaw(kSub, u"Nothing", kRegBinary, {});
    struct Case {
        const char* what;
        std::u16string name;
        bool withData;
        bool withSize;
        std::uint32_t sizeIn;
        long status;
        std::uint32_t sizeOut;
        std::size_t copied;
    } cases[] = {
        {"size only", u"Val", false, true, 0, kErrorSuccess, 8, 0},
        {"size only, size given", u"Val", false, true, 100, kErrorSuccess, 8, 0},
        {"type only", u"Val", false, false, 0, kErrorSuccess, 0, 0},
        {"buffer one byte short", u"Val", true, true, 7, kErrorMoreData, 8, 0},
        {"buffer of no bytes", u"Val", true, true, 0, kErrorMoreData, 8, 0},
        {"buffer exactly large enough", u"Val", true, true, 8, kErrorSuccess, 8, 8},
        {"larger buffer", u"Val", true, true, 40, kErrorSuccess, 8, 8},
        {"data without a size", u"Val", true, false, 0, kErrorInvalidParameter, 0, 0},
        {"value names ignore case", u"vAL", true, true, 40, kErrorSuccess, 8, 8},
        {"no such value", u"Other", true, true, 40, kErrorFileNotFound, 40, 0},
        {"empty value", u"Nothing", true, true, 0, kErrorSuccess, 0, 0},
    };
    const Bytes stored = StringData(u"abc");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RegKey key = kNoKey;
        ASSERT_EQ(store.OpenKey(kHkeyCurrentUser, kSub, &key), kErrorSuccess);
        std::array<std::uint8_t, 64> buffer;
        buffer.fill(0xBD);
        std::uint32_t size = c.sizeIn;
        std::uint32_t type = 99;
        EXPECT_EQ(store.QueryValueEx(key, c.name, &type, c.withData ? buffer.data() : nullptr,
                                     c.withSize ? &size : nullptr),
                  c.status);
        if (c.withSize) {
            EXPECT_EQ(size, c.sizeOut);
        }
        if (c.status == kErrorSuccess || c.status == kErrorMoreData) {
            EXPECT_EQ(type, c.name == u"Nothing" ? kRegBinary : kRegSz);
        }
        for (std::size_t i = 0; i < buffer.size(); ++i)
            EXPECT_EQ(buffer[i], i < c.copied ? stored[i] : 0xBD) << "byte " << i;
        store.CloseKey(key);
    }
}

TEST_F(RegistryFileStoreTest, HandlesOpenCloseAndConnectAsInWindows) {
    PutRaw(kSub, u"ShowHDD", kRegSz, StringData(u"1"));
    RegKey key = 12345;
    EXPECT_EQ(store.OpenKey(kHkeyCurrentUser, u"SOFTWARE\\Missing", &key), kErrorFileNotFound);
    EXPECT_EQ(key, kNoKey);
    EXPECT_EQ(store.OpenKey(0x4321, u"SOFTWARE", &key), kErrorInvalidHandle);
    EXPECT_EQ(store.OpenKey(0x80000004, u"SOFTWARE", &key), kErrorInvalidHandle);
    EXPECT_EQ(store.OpenKey(kHkeyCurrentUser, u"SOFTWARE", nullptr), kErrorInvalidParameter);
    EXPECT_EQ(store.OpenKey(kHkeyLocalMachine, kSub, &key), kErrorFileNotFound);

    // Relative to an opened key, and in any letter case.
    RegKey software = kNoKey;
    ASSERT_EQ(store.OpenKeyEx(kHkeyCurrentUser, u"software", 0, kKeyAllAccess, &software),
              kErrorSuccess);
    ASSERT_EQ(store.OpenKey(software, u"ORVENIC\\vorlenta", &key), kErrorSuccess);
    EXPECT_NE(key, software);
    std::uint32_t size = 0;
    EXPECT_EQ(store.QueryValueEx(key, u"showhdd", nullptr, nullptr, &size), kErrorSuccess);
    EXPECT_EQ(size, 4u);
    const Bytes two = StringData(u"2");
    EXPECT_EQ(store.SetValueEx(key, u"SHOWHDD", kRegSz, two.data(), 4), kErrorSuccess);
    EXPECT_EQ(store.CloseKey(key), kErrorSuccess);
    EXPECT_EQ(store.CloseKey(key), kErrorInvalidHandle);
    EXPECT_EQ(store.QueryValueEx(key, u"ShowHDD", nullptr, nullptr, &size), kErrorInvalidHandle);
    EXPECT_EQ(store.SetValueEx(key, u"ShowHDD", kRegSz, two.data(), 4), kErrorInvalidHandle);
    EXPECT_EQ(store.CloseKey(software), kErrorSuccess);
    EXPECT_EQ(GetRaw(kSub, u"ShowHDD"), (RawValue{kRegSz, two}));
    const Bytes file = ReadBytes(StoreFile());
    const Bytes firstSpelling = Utf16Bytes(u"\"ShowHDD\"=\"2\"");
    EXPECT_NE(std::search(file.begin(), file.end(), firstSpelling.begin(), firstSpelling.end()),
              file.end())
        << "a value keeps the name it was first stored with";

    // The empty sub-key opens the base again; the predefined keys need no closing.
    ASSERT_EQ(store.OpenKey(kHkeyCurrentUser, u"", &key), kErrorSuccess);
    EXPECT_NE(key, kHkeyCurrentUser);
    EXPECT_EQ(store.CloseKey(key), kErrorSuccess);
    EXPECT_EQ(store.CloseKey(kHkeyCurrentUser), kErrorSuccess);

    RegKey remote = 777;
    EXPECT_EQ(store.ConnectRegistry(u"otherpc", kHkeyCurrentUser, &remote), kErrorBadNetPath);
    EXPECT_EQ(remote, kNoKey);
    EXPECT_EQ(store.ConnectRegistry(u"", 0x80000004, &remote), kErrorInvalidHandle);
    EXPECT_EQ(store.ConnectRegistry(u"", kHkeyCurrentUser, nullptr), kErrorInvalidParameter);
    ASSERT_EQ(store.ConnectRegistry(u"", kHkeyCurrentUser, &remote), kErrorSuccess);
    EXPECT_NE(remote, kHkeyCurrentUser);
    ASSERT_EQ(store.OpenKey(remote, kSub, &key), kErrorSuccess);
    EXPECT_EQ(store.QueryValueEx(key, u"ShowHDD", nullptr, nullptr, &size), kErrorSuccess);
    EXPECT_EQ(store.CloseKey(key), kErrorSuccess);
    EXPECT_EQ(store.CloseKey(remote), kErrorSuccess);
    EXPECT_EQ(store.CloseKey(remote), kErrorInvalidHandle);
}

TEST_F(RegistryFileStoreTest, RefusesNamesTheFileCannotHold) {
    PutRaw(kSub, u"ShowHDD", kRegSz, StringData(u"1"));
    const Bytes before = ReadBytes(StoreFile());
    struct Case {
        std::u16string sub;
        long open;
        long create;
    } paths[] = {
        {u"SOFTWARE\\\\Orvenic", kErrorFileNotFound, kErrorInvalidParameter},
        {u"\\SOFTWARE", kErrorFileNotFound, kErrorInvalidParameter},
        {u"SOFTWARE\\", kErrorFileNotFound, kErrorInvalidParameter},
        {u"SOFT\nWARE", kErrorFileNotFound, kErrorInvalidParameter},
        {std::u16string(u"SOFT\0WARE", 9), kErrorFileNotFound, kErrorInvalidParameter},
        {std::u16string(1, u'\xD800'), kErrorFileNotFound, kErrorInvalidParameter},
    };
    for (const auto& c : paths) {
        SCOPED_TRACE(N(c.sub));
        RegKey key = 1;
        EXPECT_EQ(store.OpenKey(kHkeyCurrentUser, c.sub, &key), c.open);
        EXPECT_EQ(store.CreateKeyEx(kHkeyCurrentUser, c.sub, 0, kKeyAllAccess, &key), c.create);
        EXPECT_EQ(key, kNoKey);
    }
    RegKey key = kNoKey;
    ASSERT_EQ(store.OpenKey(kHkeyCurrentUser, kSub, &key), kErrorSuccess);
    const Bytes one = StringData(u"1");
    for (const auto& name : {std::u16string(u"a\rb"), std::u16string(u"a\nb"),
                             std::u16string(u"a\0b", 3), std::u16string(u"\xDC00")}) {
        SCOPED_TRACE(N(name));
        EXPECT_EQ(store.SetValueEx(key, name, kRegSz, one.data(), 4), kErrorInvalidParameter);
    }
    EXPECT_EQ(store.SetValueEx(key, u"ShowHDD", kRegSz, nullptr, 4), kErrorInvalidParameter);
    store.CloseKey(key);
    EXPECT_EQ(ReadBytes(StoreFile()), before);
}

TEST_F(RegistryFileStoreTest, CreatesItsFolderPrivatelyOnlyWhenWriting) {
    EXPECT_EQ(RegistryReadValue(store, SettingsKey, u"ShowHDD", u""), u"");
    RegKey key = kNoKey;
    EXPECT_EQ(store.OpenKey(kHkeyCurrentUser, kSub, &key), kErrorFileNotFound);
    EXPECT_FALSE(fs::exists(folder.parent_path())) << "a read creates nothing";

    SaveSetting(store, u"ShowHDD", 1);
    EXPECT_EQ(Mode(folder), 0700u);
    EXPECT_EQ(Mode(folder.parent_path()), 0700u);
    EXPECT_EQ(Mode(StoreFile()), 0600u);
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"HKEY_CURRENT_USER.reg", "registry.lock"}));
}

TEST(RegistryFileStoreFolderTest, TheDefaultFolderFollowsTheXdgConfigHome) {
    const char* savedConfig = std::getenv("XDG_CONFIG_HOME");
    const char* savedHome = std::getenv("HOME");
    const std::string config = savedConfig ? savedConfig : "";
    const std::string home = savedHome ? savedHome : "";
    struct Case {
        const char* config;  // null: unset
        const char* home;
        fs::path folder;
    } cases[] = {
        {"/xdg/config", "/home/u", "/xdg/config/tarvalis"},
        {nullptr, "/home/u", "/home/u/.config/tarvalis"},
        {"", "/home/u", "/home/u/.config/tarvalis"},
        {"relative/config", "/home/u", "/home/u/.config/tarvalis"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config ? c.config : "(unset)");
        if (c.config)
            ::setenv("XDG_CONFIG_HOME", c.config, 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        ::setenv("HOME", c.home, 1);
        EXPECT_EQ(RegistryFileStore::DefaultFolder(), c.folder);
    }
    if (savedConfig)
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
    if (savedHome)
        ::setenv("HOME", home.c_str(), 1);
    else
        ::unsetenv("HOME");
}

TEST_F(RegistryFileStoreTest, RewritesOnlyWhatChangesAndSeesChangesOfOthers) {
    SaveSetting(store, u"ShowHDD", 1);
    const ino_t first = Inode(StoreFile());
    EXPECT_EQ(RegistryCreateKey(store, SettingsKey, u"."), 1);
    SaveSetting(store, u"ShowHDD", 1);
    EXPECT_EQ(Inode(StoreFile()), first) << "nothing changed, nothing written";

    // A handle opened before another instance's change reads that change.
    RegKey key = kNoKey;
    ASSERT_EQ(store.OpenKey(kHkeyCurrentUser, kSub, &key), kErrorSuccess);
    RegistryFileStore other(folder);
    SaveSetting(other, u"ShowHDD", 0);
    EXPECT_NE(Inode(StoreFile()), first);
    std::array<std::uint8_t, 8> buffer{};
    std::uint32_t size = buffer.size();
    ASSERT_EQ(store.QueryValueEx(key, u"ShowHDD", nullptr, buffer.data(), &size), kErrorSuccess);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + size), StringData(u"0"));
    store.CloseKey(key);
}

// Files as they come: read as documented, never written over, and kept aside when damaged.
TEST_F(RegistryFileStoreTest, DamagedFilesFailReadsAndAreKeptAsideOnTheNextWrite) {
    const Bytes good = Lines({kHeader, u"", kKeyLine, u"\"ShowHDD\"=\"1\"", u""});
    Bytes odd = good;
    odd.push_back(0x20);
    Bytes cut = good;
    cut.resize(cut.size() - 10);  // inside "ShowHDD"="1"
    std::u16string longText(200000, u'x');
    std::u16string longHex = u"\"Big\"=hex:00";
    for (int i = 0; i < 100000; ++i) longHex += u",ab";
    Bytes noise(4096);
    std::mt19937 random(7);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    Bytes withNull = Lines({kHeader, u"", kKeyLine, u"\"ShowHDD\"=\"1\"", u""});
    withNull[withNull.size() - 8] = 0;
    withNull[withNull.size() - 7] = 0;
    const std::u16string utf8Text = std::u16string(kHeader) + u"\r\n\r\n" +
                                    std::u16string(kKeyLine) + u"\r\n\"ShowHDD\"=\"1\"\r\n";
    Bytes utf8(utf8Text.begin(), utf8Text.end());
    Bytes bigEndian;
    for (char16_t c : utf8Text) {
        bigEndian.push_back(static_cast<std::uint8_t>(c >> 8));
        bigEndian.push_back(static_cast<std::uint8_t>(c & 0xFF));
    }

    struct Case {
        const char* what;
        Bytes bytes;
        bool readable;
        std::u16string showHdd;  // what ShowHDD reads when readable
    } cases[] = {
        // Forms that real exports take.
        {"with a byte-order mark", good, true, u"1"},
        {"without a byte-order mark",
         Lines({kHeader, u"", kKeyLine, u"\"ShowHDD\"=\"1\"", u""}, false), true, u"1"},
        {"LF line ends", Lines({kHeader, kKeyLine, u"\"ShowHDD\"=\"1\""}, true, u"\n"), true, u"1"},
        {"header only", Lines({kHeader}), true, u""},
        {"blank lines, comments and blanks",
         Lines({kHeader, u"", u"; a comment", u"", u"  " + std::u16string(kKeyLine) + u"  ", u"",
                u"\t\"ShowHDD\" = \"1\" ", u"", u""}),
         true, u"1"},
        {"the same value twice: the last wins",
         Lines({kHeader, kKeyLine, u"\"ShowHDD\"=\"0\"", u"\"ShowHDD\"=\"1\""}), true, u"1"},
        {"the same key twice",
         Lines({kHeader, kKeyLine, u"\"ShowHDD\"=\"1\"", kKeyLine, u"\"CheckUpdate\"=\"0\""}), true,
         u"1"},
        {"a lower-case root name",
         Lines(
             {kHeader, u"[hkey_current_user\\software\\orvenic\\vorlenta]", u"\"ShowHDD\"=\"1\""}),
         true, u"1"},
        {"dword of 8 digits", Lines({kHeader, kKeyLine, u"\"ShowHDD\"=dword:00000001"}), true,
         u"1"},
        {"dword of one digit", Lines({kHeader, kKeyLine, u"\"ShowHDD\"=dword:1"}), true, u"1"},
        {"upper-case hex", Lines({kHeader, kKeyLine, u"\"ShowHDD\"=HEX:0A,Ff"}), true, u"0AFF"},
        {"hex over three lines",
         Lines({kHeader, kKeyLine, u"\"ShowHDD\"=hex(1):31,\\", u"  00,\\", u"  00,00"}), true,
         u"1"},
        {"string escapes", Lines({kHeader, kKeyLine, u"\"ShowHDD\"=\"2\\\\\\\"\""}), true,
         u"2\\\""},
        {"a very long line",
         Lines({kHeader, kKeyLine, u"\"Long\"=\"" + longText + u"\"", u"\"ShowHDD\"=\"1\""}), true,
         u"1"},
        {"a very long hex line", Lines({kHeader, kKeyLine, longHex, u"\"ShowHDD\"=\"1\""}), true,
         u"1"},
        // Damaged.
        {"an empty file", {}, false, u""},
        {"no header line", Lines({kKeyLine, u"\"ShowHDD\"=\"1\""}), false, u""},
        {"another header", Lines({u"Windows Registry Editor Version 4.00", kKeyLine}), false, u""},
        {"REGEDIT4", Lines({u"REGEDIT4", kKeyLine, u"\"ShowHDD\"=\"1\""}), false, u""},
        {"UTF-8 text", utf8, false, u""},
        {"UTF-16 big-endian", bigEndian, false, u""},
        {"an odd number of bytes", odd, false, u""},
        {"a truncated last line", cut, false, u""},
        {"a last line without its line end",
         Utf16Bytes(std::u16string(kHeader) + u"\r\n" + std::u16string(kKeyLine) +
                        u"\r\n\"ShowHDD\"=\"1\"",
                    true),
         false, u""},
        {"a key line cut short", Lines({kHeader, u"[HKEY_CURRENT_USER\\SOFTWARE\\Orv"}), false,
         u""},
        {"a value line before any key line",
         Lines({kHeader, u"\"ShowHDD\"=\"1\"", kKeyLine, u"\"CheckUpdate\"=\"1\""}), false, u""},
        {"hex with an odd digit", Lines({kHeader, kKeyLine, u"\"ShowHDD\"=hex:0a,f"}), false, u""},
        {"hex with a non-hex character", Lines({kHeader, kKeyLine, u"\"ShowHDD\"=hex:0g"}), false,
         u""},
        {"hex with three digits", Lines({kHeader, kKeyLine, u"\"ShowHDD\"=hex:0aa"}), false, u""},
        {"hex with a trailing comma", Lines({kHeader, kKeyLine, u"\"ShowHDD\"=hex:0a,"}), false,
         u""},
        {"hex continued past the end",
         Lines({kHeader, kKeyLine, u"\"ShowHDD\"=\"1\"", u"\"Bin\"=hex:0a,\\"}), false, u""},
        {"hex of an unclosed type", Lines({kHeader, kKeyLine, u"\"ShowHDD\"=hex(2:00"}), false,
         u""},
        {"hex of a type of 9 digits", Lines({kHeader, kKeyLine, u"\"ShowHDD\"=hex(000000001):00"}),
         false, u""},
        {"dword of 9 digits", Lines({kHeader, kKeyLine, u"\"ShowHDD\"=dword:000000001"}), false,
         u""},
        {"dword of no digits", Lines({kHeader, kKeyLine, u"\"ShowHDD\"=dword:"}), false, u""},
        {"dword with a non-hex digit", Lines({kHeader, kKeyLine, u"\"ShowHDD\"=dword:0000000g"}),
         false, u""},
        {"an unknown root", Lines({kHeader, u"[HKEY_CURRENT_USERS\\SOFTWARE]"}), false, u""},
        {"another root's key",
         Lines({kHeader, kKeyLine, u"\"ShowHDD\"=\"1\"", u"[HKEY_LOCAL_MACHINE\\SOFTWARE]"}), false,
         u""},
        {"a key deletion", Lines({kHeader, u"[-HKEY_CURRENT_USER\\SOFTWARE]"}), false, u""},
        {"a value deletion", Lines({kHeader, kKeyLine, u"\"ShowHDD\"=-"}), false, u""},
        {"an empty key name", Lines({kHeader, u"[HKEY_CURRENT_USER\\SOFTWARE\\\\Orvenic]"}), false,
         u""},
        {"an unknown escape", Lines({kHeader, kKeyLine, u"\"ShowHDD\"=\"\\q\""}), false, u""},
        {"text after a string", Lines({kHeader, kKeyLine, u"\"ShowHDD\"=\"1\"x"}), false, u""},
        {"an unclosed value name", Lines({kHeader, kKeyLine, u"\"ShowHDD=\"1\""}), false, u""},
        {"a line of neither kind", Lines({kHeader, kKeyLine, u"ShowHDD=1"}), false, u""},
        {"a null character", withNull, false, u""},
        {"an unpaired surrogate",
         Lines({kHeader, kKeyLine, u"\"ShowHDD\"=\"1\"", u"\"X\"=\"\xD800\""}), false, u""},
        {"random bytes", noise, false, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder);
        PutStoreFile(c.bytes);
        EXPECT_EQ(RegistryReadValue(store, SettingsKey, u"ShowHDD", u""),
                  c.readable ? c.showHdd : u"");
        Settings settings{7, 7, 7, 7};
        LoadSettings(store, settings);
        EXPECT_EQ(settings.ShowHDD, c.readable ? ParseDecimal(c.showHdd) : 0);
        EXPECT_EQ(ReadBytes(StoreFile()), c.bytes) << "a read changes nothing";
        EXPECT_TRUE(DamagedCopies().empty());

        EXPECT_EQ(RegistryWriteValue(store, SettingsKey, u"CheckUpdate", u"1", 1, u"."), 1);
        EXPECT_EQ(RegistryReadValue(store, SettingsKey, u"CheckUpdate", u""), u"1");
        const auto copies = DamagedCopies();
        if (c.readable) {
            EXPECT_TRUE(copies.empty());
            EXPECT_EQ(RegistryReadValue(store, SettingsKey, u"ShowHDD", u""), c.showHdd);
        } else {
            ASSERT_EQ(copies.size(), 1u);
            EXPECT_TRUE(
                std::regex_match(copies[0].filename().string(),
                                 std::regex(R"(HKEY_CURRENT_USER\.reg\.damaged-\d{8}-\d{6})")))
                << copies[0];
            EXPECT_EQ(ReadBytes(copies[0]), c.bytes) << "kept as it was";
            EXPECT_EQ(RegistryReadValue(store, SettingsKey, u"ShowHDD", u""), u"")
                << "a fresh store";
        }
        for (const auto& name : FolderNames())
            EXPECT_EQ(name.find(".new"), std::string::npos) << name;
    }
}

TEST_F(RegistryFileStoreTest, EachDamagedFileIsKeptUnderANameOfItsOwn) {
    const Bytes first = Lines({u"first"});
    const Bytes second = Lines({u"second"});
    PutStoreFile(first);
    SaveSetting(store, u"ShowHDD", 1);
    PutStoreFile(second);
    SaveSetting(store, u"ShowHDD", 1);
    const auto copies = DamagedCopies();
    ASSERT_EQ(copies.size(), 2u);
    std::vector<Bytes> kept{ReadBytes(copies[0]), ReadBytes(copies[1])};
    std::sort(kept.begin(), kept.end());
    std::vector<Bytes> expected{first, second};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(kept, expected);
    EXPECT_EQ(RegistryReadValue(store, SettingsKey, u"ShowHDD", u""), u"1");
}

TEST_F(RegistryFileStoreTest, LinksAndSpecialFilesAreNeitherReadNorWrittenThrough) {
    const Watchdog watchdog(std::chrono::seconds(60), "links and special files");
    const Bytes good = Lines({kHeader, u"", kKeyLine, u"\"ShowHDD\"=\"1\"", u""});
    const fs::path elsewhere = dir.path() / "elsewhere";
    struct Case {
        const char* what;
        std::function<void()> setUp;
        fs::path inPlace;  // the thing that must stay as it is
    } cases[] = {
        {"a link to a store file",
         [&] {
             WriteFile(elsewhere / "HKEY_CURRENT_USER.reg", good);
             fs::create_directories(folder);
             fs::create_symlink(elsewhere / "HKEY_CURRENT_USER.reg", StoreFile());
         },
         StoreFile()},
        {"a dangling link",
         [&] {
             fs::create_directories(folder);
             fs::create_symlink(elsewhere / "HKEY_CURRENT_USER.reg", StoreFile());
         },
         StoreFile()},
        {"a link to a folder holding a store",
         [&] {
             WriteFile(elsewhere / "HKEY_CURRENT_USER.reg", good);
             fs::create_directories(folder.parent_path());
             fs::create_directory_symlink(elsewhere, folder);
         },
         folder},
        {"a folder in place of the file", [&] { fs::create_directories(StoreFile()); },
         StoreFile()},
        {"a pipe in place of the file",
         [&] {
             fs::create_directories(folder);
             ASSERT_EQ(::mkfifo(StoreFile().c_str(), 0600), 0);
         },
         StoreFile()},
        {"a file in place of the folder",
         [&] {
             fs::create_directories(folder.parent_path());
             WriteFile(folder, {'x'});
         },
         folder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir.path() / "config");
        fs::remove_all(elsewhere);
        c.setUp();
        const auto status = fs::symlink_status(c.inPlace);
        const auto target = fs::is_symlink(status) ? fs::read_symlink(c.inPlace) : fs::path();
        const Bytes elsewhereBefore = ReadBytes(elsewhere / "HKEY_CURRENT_USER.reg");

        EXPECT_EQ(RegistryReadValue(store, SettingsKey, u"ShowHDD", u""), u"");
        EXPECT_EQ(RegistryCreateKey(store, SettingsKey, u"."), 0);
        EXPECT_EQ(RegistryWriteValue(store, SettingsKey, u"ShowHDD", u"0", 1, u"."), 0);

        const auto after = fs::symlink_status(c.inPlace);
        EXPECT_EQ(after.type(), status.type());
        if (fs::is_symlink(after)) {
            EXPECT_EQ(fs::read_symlink(c.inPlace), target);
        }
        EXPECT_EQ(ReadBytes(elsewhere / "HKEY_CURRENT_USER.reg"), elsewhereBefore);
        if (fs::exists(elsewhere)) {
            std::vector<fs::path> names;
            for (const auto& e : fs::directory_iterator(elsewhere)) names.push_back(e.path());
            EXPECT_EQ(names.size(), fs::exists(elsewhere / "HKEY_CURRENT_USER.reg") ? 1u : 0u)
                << "nothing created through the link";
        }
        EXPECT_TRUE(DamagedCopies().empty());
    }
}

TEST_F(RegistryFileStoreTest, OneRootsDamagedFileLeavesTheOthersWorking) {
    PutStoreFile(Lines({u"garbage"}), "HKEY_LOCAL_MACHINE");
    SaveSetting(store, u"ShowHDD", 1);
    EXPECT_EQ(RegistryReadValue(store, SettingsKey, u"ShowHDD", u""), u"1");
    EXPECT_EQ(RegistryReadValue(store, u"HKEY_LOCAL_MACHINE\\SOFTWARE", u"X", u""), u"");
    EXPECT_TRUE(DamagedCopies().empty());
    EXPECT_EQ(ReadBytes(StoreFile("HKEY_LOCAL_MACHINE")), Lines({u"garbage"}));
}

}  // namespace
}  // namespace tarvalis::test
