/*
 * Runs the registry functions and the settings code over a file-backed store and compares return
 * values, text read back and raw stored bytes. The functions under test go through api, a
 * CountingRegistry in front of store, while PutRaw and GetRaw plant and inspect values without
 * being given api. Tests whose cases must not see each other's values delete folder at the start
 * of a case. The RegistryPathTest cases at the end call string functions and need no store.
 */
#include <gtest/gtest.h>

#include <string>

#include "counting_registry.h"
#include "settings/registry.h"
#include "settings/settings.h"
#include "support/store_fixture.h"

namespace tarvalis::test {
namespace {

// The path of SettingsKey without its root name. Tests write through SettingsKey and look under
// kSub, so both must name the same key.
constexpr std::u16string_view kSub = u"SOFTWARE\\Orvenic\\Vorlenta";

// The layer over the real file store; every test ends with no handle left open.
class RegistryLayerTest : public StoreTest {
  protected:
    void TearDown() override { EXPECT_EQ(api.OpenHandles(), 0u) << "a handle was left open"; }

    // Wraps store by reference. That is sound because base class members are built before this one
    // and destroyed after it.
    CountingRegistry api{store};
};

Bytes Repeat(std::uint8_t byte, std::size_t count) {
    return Bytes(count, byte);
}

// Stored bytes of every type, read back as text and loaded as an option.
TEST_F(RegistryLayerTest, ReadsEachStoredFormAsTextAndLoadsItsDecimalParse) {
    // A leading 1 tells a text read in full from one read as empty.
    const std::u16string chars126 = u"1" + std::u16string(125, u'x');
    // 254 bytes, which is chars126 with its terminator or chars127 without one, are read in full;
    // chars127 with its terminator takes 256 bytes and reads as empty. The REG_BINARY rows put the
    // limit between 255 and 256 bytes.
    const std::u16string chars127 = u"1" + std::u16string(126, u'x');
    // Strings are stored as UTF-16 little-endian, so "1" is 31 00, and a spare odd byte is
    // ignored. A DWORD is read as signed: 00 00 00 80 gives -2147483648, and the two bytes 0A 00
    // give 10. Binary data becomes two hex digits per byte. REG_MULTI_SZ, REG_NONE and REG_QWORD
    // read as empty text.
    struct Case {
        const char* what;
        std::uint32_t type;
        Bytes data;
        std::u16string text;
        // The decimal parse of text, which stops at the first character that does not fit: 0AFF
        // gives 0, and so does %HOME%3, which does not start with a digit. 4294967297 is 2^32 + 1,
        // so its low 32 bits leave 1.
        std::int32_t loaded;
    } cases[] = {
        {"REG_SZ with its terminator", kRegSz, StringData(u"1"), u"1", 1},
        {"REG_SZ without a terminator", kRegSz, StringData(u"1", false), u"1", 1},
        {"REG_SZ in three bytes", kRegSz, {0x31, 0x00, 0x00}, u"1", 1},
        {"REG_SZ with an odd last byte", kRegSz, {0x31, 0x00, 0x32}, u"1", 1},
        {"REG_SZ 2", kRegSz, StringData(u"2"), u"2", 2},
        {"REG_SZ up to its first null", kRegSz,
         StringData(std::u16string_view(u"4\0"
                                        u"5",
                                        3)),
         u"4", 4},
        {"REG_SZ empty", kRegSz, {}, u"", 0},
        {"REG_SZ of 126 characters", kRegSz, StringData(chars126), chars126, 1},
        {"REG_SZ of 127 characters and terminator: 256 bytes", kRegSz, StringData(chars127), u"",
         0},
        {"REG_SZ of 127 characters without terminator: 254 bytes", kRegSz,
         StringData(chars127, false), chars127, 1},
        {"REG_EXPAND_SZ is not expanded", kRegExpandSz, StringData(u"%HOME%3"), u"%HOME%3", 0},
        {"REG_DWORD 1", kRegDword, {1, 0, 0, 0}, u"1", 1},
        {"REG_DWORD 0xFFFFFFFF", kRegDword, {0xFF, 0xFF, 0xFF, 0xFF}, u"-1", -1},
        {"REG_DWORD 0x80000000", kRegDword, {0, 0, 0, 0x80}, u"-2147483648", INT32_MIN},
        {"REG_DWORD in two bytes", kRegDword, {0x0A, 0}, u"10", 10},
        {"REG_DWORD in eight bytes fails its second query", kRegDword, Repeat(1, 8), u"0", 0},
        {"REG_BINARY 01", kRegBinary, {0x01}, u"01", 1},
        {"REG_BINARY 0A FF", kRegBinary, {0x0A, 0xFF}, u"0AFF", 0},
        {"REG_BINARY empty", kRegBinary, {}, u"", 0},
        {"REG_BINARY of 255 bytes", kRegBinary, Repeat(0xAB, 255),
         [] {
             std::u16string t;
             for (int i = 0; i < 255; ++i) t += u"AB";
             return t;
         }(),
         0},
        {"REG_BINARY of 256 bytes", kRegBinary, Repeat(0x11, 256), u"", 0},
        {"REG_MULTI_SZ", 7, StringData(std::u16string_view(u"1\0", 2)), u"", 0},
        {"REG_NONE", kRegNone, {0x31, 0}, u"", 0},
        {"REG_QWORD", 11, {1, 0, 0, 0, 0, 0, 0, 0}, u"", 0},
        // The decimal parse of what a user may store by hand.
        {"blanks, 12, letters", kRegSz, StringData(u" \t12abc"), u" \t12abc", 12},
        {"minus 5", kRegSz, StringData(u"-5"), u"-5", -5},
        {"plus 7", kRegSz, StringData(u"+7"), u"+7", 7},
        {"letters alone", kRegSz, StringData(u"abc"), u"abc", 0},
        {"a blank after the sign", kRegSz, StringData(u"- 5"), u"- 5", 0},
        {"beyond 32 bits keeps the low bits", kRegSz, StringData(u"4294967297"), u"4294967297", 1},
    };
    // The order must match that of the loaded array below, which is compared by index. The cases
    // take these names in turn, so the four options share the stored forms between them.
    const std::u16string names[] = {u"ShowHDD", u"CheckUpdate", u"RemoveFoundFolders",
                                    u"RemoveTemporaryOfficeFiles"};
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the value of the previous case, which was stored under another name; the other
        // three options are expected to load as 0.
        std::filesystem::remove_all(folder);
        const std::u16string& name = names[index++ % 4];
        PutRaw(kSub, name, c.type, c.data);
        EXPECT_EQ(RegistryReadValue(api, SettingsKey, name, u""), c.text);
        // The empty name above goes through ConnectRegistry and "." does not; both ways must give
        // the same text.
        EXPECT_EQ(RegistryReadValue(api, SettingsKey, name, u"."), c.text);
        // Starts from 9 so that a field LoadSettings leaves untouched shows up, since an absent
        // option has to become 0.
        Settings settings{9, 9, 9, 9};
        LoadSettings(api, settings);
        const std::int32_t loaded[] = {settings.ShowHDD, settings.CheckUpdate,
                                       settings.RemoveFoundFolders,
                                       settings.RemoveTemporaryOfficeFiles};
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(loaded[i], names[i] == name ? c.loaded : 0) << N(names[i]);
    }
}

TEST_F(RegistryLayerTest, LoadSettingsPutsEachStoredOptionIntoItsOwnField) {
    // Stored by hand as 2: ShowHDD counts as on, RemoveFoundFolders is only loaded here.
    PutRaw(kSub, u"ShowHDD", kRegSz, StringData(u"2"));
    PutRaw(kSub, u"CheckUpdate", kRegSz, StringData(u"3"));
    PutRaw(kSub, u"RemoveFoundFolders", kRegSz, StringData(u"2"));
    PutRaw(kSub, u"RemoveTemporaryOfficeFiles", kRegSz, StringData(u"5"));
    // Version lies in the same key as the options, and its 7 must not turn up in a field.
    PutRaw(kSub, u"Version", kRegSz, StringData(u"7"));
    Settings settings;
    LoadSettings(api, settings);
    EXPECT_EQ(settings.ShowHDD, 2);
    EXPECT_EQ(settings.CheckUpdate, 3);
    EXPECT_EQ(settings.RemoveFoundFolders, 2);
    EXPECT_EQ(settings.RemoveTemporaryOfficeFiles, 5);
}

TEST_F(RegistryLayerTest, FirstRunLoadsZerosAndAnEmptyVersionWithoutCreatingAnything) {
    // Starts from 1 because zeros would hide a field that was not written.
    Settings settings{1, 1, 1, 1};
    LoadSettings(api, settings);
    EXPECT_EQ(settings.ShowHDD, 0);
    EXPECT_EQ(settings.CheckUpdate, 0);
    EXPECT_EQ(settings.RemoveFoundFolders, 0);
    EXPECT_EQ(settings.RemoveTemporaryOfficeFiles, 0);
    EXPECT_EQ(RegistryReadValue(api, SettingsKey, u"Version", u""), u"");
    // Reading alone must not create the store. The write below then has to make the key path
    // itself before it can store the value.
    EXPECT_FALSE(std::filesystem::exists(folder));

    EXPECT_EQ(RegistryWriteValue(api, SettingsKey, u"Version", u"193", 1, u"."), 1);
    EXPECT_EQ(GetRaw(kSub, u"Version"), (RawValue{kRegSz, StringData(u"193")}));
    EXPECT_EQ(RegistryReadValue(api, SettingsKey, u"Version", u""), u"193");
}

TEST_F(RegistryLayerTest, SaveSettingStoresTheDecimalTextWithItsTerminator) {
    struct Case {
        std::int32_t value;
        std::u16string text;
    } cases[] = {{1, u"1"}, {0, u"0"}, {2, u"2"}, {-5, u"-5"}, {INT32_MIN, u"-2147483648"}};
    // The cases overwrite one value in turn, and the last one, INT32_MIN, stays stored for the
    // check at the end of the test.
    for (const auto& c : cases) {
        SCOPED_TRACE(N(c.text));
        SaveSetting(api, u"RemoveTemporaryOfficeFiles", c.value);
        EXPECT_EQ(GetRaw(kSub, u"RemoveTemporaryOfficeFiles"),
                  (RawValue{kRegSz, StringData(c.text)}));
        Settings settings;
        LoadSettings(api, settings);
        EXPECT_EQ(settings.RemoveTemporaryOfficeFiles, c.value);
    }
    // Saving one option leaves the others alone.
    SaveSetting(api, u"ShowHDD", 1);
    EXPECT_EQ(GetRaw(kSub, u"ShowHDD"), (RawValue{kRegSz, StringData(u"1")}));
    EXPECT_EQ(GetRaw(kSub, u"RemoveTemporaryOfficeFiles"),
              (RawValue{kRegSz, StringData(u"-2147483648")}));
}

TEST_F(RegistryLayerTest, WritesEachTypeCodeByTheWriteTable) {
    // Codes 1 to 4 store a value; the others tried here store none, yet the call still returns 1.
    // Binary text is taken in pairs and only the low byte of a pair is kept: 272 is 0x110 and
    // leaves 0x10, 1139 is 0x473 and leaves 0x73. The Cyrillic row shows the byte order, with
    // U+0414 stored as 14 04.
    struct Case {
        const char* what;
        std::u16string text;
        int code;
        // An empty optional differs from a RawValue with no bytes: a single character stored as
        // REG_BINARY still creates a value, only an empty one.
        std::optional<RawValue> stored;  // nothing when no value is written
    } cases[] = {
        {"REG_SZ", u"1", 1, RawValue{kRegSz, {0x31, 0, 0, 0}}},
        {"REG_SZ empty", u"", 1, RawValue{kRegSz, {0, 0}}},
        {"REG_SZ Cyrillic", U("Да"), 1, RawValue{kRegSz, {0x14, 0x04, 0x30, 0x04, 0, 0}}},
        {"REG_EXPAND_SZ", u"%A%", 2, RawValue{kRegExpandSz, StringData(u"%A%")}},
        {"REG_BINARY drops an odd last character", u"0aFF1", 3, RawValue{kRegBinary, {0x0A, 0xFF}}},
        {"REG_BINARY of one character", u"7", 3, RawValue{kRegBinary, {}}},
        {"REG_BINARY of no characters", u"", 3, RawValue{kRegBinary, {}}},
        {"REG_BINARY non-hex: (71-55)*16+(71-55) = 272", u"GG", 3, RawValue{kRegBinary, {0x10}}},
        {"REG_BINARY non-hex: (122-55)*16+(122-55) = 1139", u"zz", 3, RawValue{kRegBinary, {0x73}}},
        {"REG_DWORD", u"10", 4, RawValue{kRegDword, {0x0A, 0, 0, 0}}},
        {"REG_DWORD negative", u"-1", 4, RawValue{kRegDword, {0xFF, 0xFF, 0xFF, 0xFF}}},
        {"REG_DWORD parse", u"  12abc", 4, RawValue{kRegDword, {12, 0, 0, 0}}},
        {"REG_DWORD letters", u"abc", 4, RawValue{kRegDword, {0, 0, 0, 0}}},
        {"code 0", u"1", 0, std::nullopt},
        {"code 5", u"1", 5, std::nullopt},
        {"code 7", u"1", 7, std::nullopt},
        {"code -1", u"1", -1, std::nullopt},
        {"code 1000", u"1", 1000, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder);
        EXPECT_EQ(RegistryWriteValue(api, SettingsKey, u"Value", c.text, c.code, u"."), 1);
        EXPECT_EQ(GetRaw(kSub, u"Value"), c.stored);
        // The key is there even when nothing was written into it.
        RegKey key = kNoKey;
        // Opened on store and not on api, so this handle is outside the count in TearDown and has
        // to be closed by hand.
        ASSERT_EQ(store.OpenKey(kHkeyCurrentUser, kSub, &key), kErrorSuccess);
        store.CloseKey(key);
    }
}

TEST_F(RegistryLayerTest, SetValueNeedsAnExistingKeyAndCreateKeyMakesTheWholePath) {
    EXPECT_EQ(RegistrySetValue(api, SettingsKey, u"ShowHDD", u"1", 1, u"."), 0);
    EXPECT_FALSE(std::filesystem::exists(StoreFile()));

    EXPECT_EQ(RegistryCreateKey(api, SettingsKey, u"."), 1);
    EXPECT_EQ(RegistryCreateKey(api, SettingsKey, u"."), 1) << "an existing key counts";
    // Opens the two parent keys as well, because creating the deepest one must create them on the
    // way.
    for (const auto* sub : {u"SOFTWARE", u"SOFTWARE\\Orvenic", u"SOFTWARE\\Orvenic\\Vorlenta"}) {
        RegKey key = kNoKey;
        EXPECT_EQ(store.OpenKey(kHkeyCurrentUser, sub, &key), kErrorSuccess) << N(sub);
        store.CloseKey(key);
    }
    EXPECT_EQ(RegistrySetValue(api, SettingsKey, u"ShowHDD", u"1", 1, u"."), 1);
    EXPECT_EQ(RegistryReadValue(api, SettingsKey, u"ShowHDD", u""), u"1");
}

TEST_F(RegistryLayerTest, AFailedWriteIsReportedAsAFailure) {
    ASSERT_EQ(RegistryCreateKey(api, SettingsKey, u"."), 1);
    // Taken after the key exists, so a difference later on could only come from the two failing
    // writes.
    const Bytes before = ReadBytes(StoreFile());
    // The key opens, but a value name with a line break cannot be stored.
    EXPECT_EQ(RegistrySetValue(api, SettingsKey, u"Show\nHDD", u"1", 1, u"."), 0);
    // RegistryWriteValue creates the key before it sets the value. The key is already there, so
    // the file must stay as it was here too.
    EXPECT_EQ(RegistryWriteValue(api, SettingsKey, u"Show\nHDD", u"1", 1, u"."), 0);
    EXPECT_EQ(ReadBytes(StoreFile()), before);
    // With nothing to write there is nothing to fail.
    EXPECT_EQ(RegistrySetValue(api, SettingsKey, u"Show\nHDD", u"1", 9, u"."), 1);
}

TEST_F(RegistryLayerTest, RootNamesAreMatchedWithoutRegardToCaseAndOthersFailQuietly) {
    // The root must match as a whole apart from case: the short form HKCU, a misspelling, a
    // trailing blank and an empty first part all fail. With a doubled backslash RegistrySubKeyPath
    // still returns a leading one, as RegistryPathTest shows, so it is dropped later, when the key
    // is opened or created.
    struct Case {
        std::u16string keyPath;
        bool works;
    } cases[] = {
        {u"HKEY_CURRENT_USER\\SOFTWARE\\Orvenic\\Vorlenta", true},
        {u"hkey_current_user\\SOFTWARE\\Orvenic\\Vorlenta", true},
        {u"Hkey_Current_User\\\\SOFTWARE\\Orvenic\\Vorlenta", true},  // one extra "\" dropped
        {u"HKEY_CURENT_USER\\SOFTWARE\\Orvenic\\Vorlenta", false},
        {u"HKCU\\SOFTWARE\\Orvenic\\Vorlenta", false},
        {u"HKEY_CURRENT_USER \\SOFTWARE\\Orvenic\\Vorlenta", false},
        {u"HKEY_PERFORMANCE_DATA\\SOFTWARE\\Orvenic\\Vorlenta", false},
        {u"\\HKEY_CURRENT_USER\\SOFTWARE", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(N(c.keyPath));
        std::filesystem::remove_all(folder);
        // The second pass finds the key and the value of the first already there and must return
        // the same results.
        for (const auto* computer : {u".", u""}) {
            EXPECT_EQ(RegistryCreateKey(api, c.keyPath, computer), c.works ? 1 : 0);
            EXPECT_EQ(RegistryWriteValue(api, c.keyPath, u"ShowHDD", u"1", 1, computer),
                      c.works ? 1 : 0);
            EXPECT_EQ(RegistrySetValue(api, c.keyPath, u"ShowHDD", u"1", 1, computer),
                      c.works ? 1 : 0);
            EXPECT_EQ(RegistryReadValue(api, c.keyPath, u"ShowHDD", computer),
                      c.works ? u"1" : u"");
        }
        if (c.works) {
            // However the root was spelled, the value lands in the same key.
            EXPECT_EQ(GetRaw(kSub, u"ShowHDD"), (RawValue{kRegSz, StringData(u"1")}));
        } else {
            EXPECT_FALSE(std::filesystem::exists(folder)) << "nothing is touched";
        }
    }
}

TEST_F(RegistryLayerTest, EachRootKeyHasAFileOfItsOwn) {
    struct Case {
        std::u16string root;
        const char* file;
    } cases[] = {{u"HKEY_CLASSES_ROOT", "HKEY_CLASSES_ROOT"},
                 {u"HKEY_CURRENT_USER", "HKEY_CURRENT_USER"},
                 {u"HKEY_LOCAL_MACHINE", "HKEY_LOCAL_MACHINE"},
                 {u"HKEY_USERS", "HKEY_USERS"},
                 {u"hkey_current_config", "HKEY_CURRENT_CONFIG"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::u16string path = c.root + u"\\Test\\Key";
        // The subkey and value name are the same under all five roots, and the value is the root's
        // own name. If two roots shared storage, the later write would replace the earlier one.
        EXPECT_EQ(RegistryWriteValue(api, path, u"Name", c.root, 1, u"."), 1);
        EXPECT_TRUE(std::filesystem::is_regular_file(StoreFile(c.file)));
    }
    // A loop of its own, so that reading starts only after all the writes are done and an
    // overwritten value is noticed.
    for (const auto& c : cases)
        EXPECT_EQ(RegistryReadValue(api, c.root + u"\\Test\\Key", u"Name", u""), c.root);
}

TEST_F(RegistryLayerTest, TheLocalComputerIsReachedDirectlyOrByConnectingWithTheEmptyName) {
    struct Case {
        std::u16string computer;
        bool works;
        bool connects;
    } cases[] = {
        {u".", true, false},           {u"", true, true},           {u"otherpc", false, true},
        {u"\\\\otherpc", false, true}, {u"localhost", false, true}, {u"..", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(N(c.computer));
        std::filesystem::remove_all(folder);
        // The list grows across cases, since api lives as long as the test.
        api.connects.clear();
        EXPECT_EQ(RegistryWriteValue(api, SettingsKey, u"Version", u"193", 1, c.computer),
                  c.works ? 1 : 0);
        EXPECT_EQ(RegistryCreateKey(api, SettingsKey, c.computer), c.works ? 1 : 0);
        EXPECT_EQ(RegistrySetValue(api, SettingsKey, u"ShowHDD", u"1", 1, c.computer),
                  c.works ? 1 : 0);
        // Planted directly, so there is a value to find even when the computer is refused. An
        // empty result then means that the read failed, not that nothing was stored.
        PutRaw(kSub, u"CheckUpdate", kRegSz, StringData(u"1"));
        EXPECT_EQ(RegistryReadValue(api, SettingsKey, u"CheckUpdate", c.computer),
                  c.works ? u"1" : u"");
        // Write (create and set), create, set, read: one connection each.
        const std::vector<std::u16string> expected(c.connects ? 5 : 0, c.computer);
        // The count is five for failing computers too, so a write tries its set even after its
        // create has failed. For the empty name five empty strings are expected, which is not the
        // same as no connection.
        EXPECT_EQ(api.connects, expected);
        // Checked per case as well, so that a leak is reported with the computer name that caused
        // it.
        EXPECT_EQ(api.OpenHandles(), 0u);
    }
}

TEST(RegistryPathTest, RootKeyAndSubKeyPath) {
    // The subkey is what follows the first backslash, whether or not the root is known:
    // HKEY_DYN_DATA\x gives kNoKey but still x. Further backslashes are kept, and without a
    // backslash the subkey is empty.
    struct Case {
        std::u16string keyPath;
        RegKey root;
        std::u16string sub;
    } cases[] = {
        {u"HKEY_CLASSES_ROOT\\.txt", kHkeyClassesRoot, u".txt"},
        {u"HKEY_CURRENT_USER\\SOFTWARE\\Orvenic", kHkeyCurrentUser, u"SOFTWARE\\Orvenic"},
        {u"HKEY_LOCAL_MACHINE\\Software", kHkeyLocalMachine, u"Software"},
        {u"HKEY_USERS\\.DEFAULT", kHkeyUsers, u".DEFAULT"},
        {u"HKEY_CURRENT_CONFIG\\System", kHkeyCurrentConfig, u"System"},
        {u"hKeY_lOcAl_MaChInE\\x", kHkeyLocalMachine, u"x"},
        {u"HKEY_CURRENT_USER", kHkeyCurrentUser, u""},
        {u"HKEY_CURRENT_USER\\", kHkeyCurrentUser, u""},
        {u"HKEY_CURRENT_USER\\\\a", kHkeyCurrentUser, u"\\a"},
        {u"HKEY_DYN_DATA\\x", kNoKey, u"x"},
        {u"HKEY_PERFORMANCE_DATA", kNoKey, u""},
        {u"", kNoKey, u""},
        {u"\\SOFTWARE", kNoKey, u"SOFTWARE"},
        {u"SOFTWARE\\HKEY_CURRENT_USER", kNoKey, u"HKEY_CURRENT_USER"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(N(c.keyPath));
        EXPECT_EQ(RegistryRootKey(c.keyPath), c.root);
        EXPECT_EQ(RegistrySubKeyPath(c.keyPath), c.sub);
    }
}

TEST(RegistryPathTest, HexToIntegerTakesEveryCharacterAsADigit) {
    // The result grows as value * 16 + digit, where a character that is no hex digit counts as its
    // code minus 55, so "1 " is 1 * 16 + (32 - 55) = -7. Sixteen F make 2^64 - 1, which is -1 as a
    // signed 64-bit number, and a 1 with sixteen zeros is 2^64, which wraps to 0.
    struct Case {
        std::u16string text;
        std::int64_t value;
    } cases[] = {
        {u"", 0},
        {u"0A", 10},
        {u"0a", 10},
        {u"FF", 255},
        {u"ff", 255},
        {u"10", 16},
        {u"7fffffff", 0x7FFFFFFF},
        {u"G", 16},   // 71 - 55
        {u"g", 48},   // 103 - 55: only a to f are lower-case digits
        {u" ", -23},  // 32 - 55
        {u"1 ", 16 - 23},
        {u"FFFFFFFFFFFFFFFF", -1},  // wraps at 64 bits instead of overflowing
        {u"10000000000000000", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(N(c.text));
        EXPECT_EQ(HexToInteger(c.text), c.value);
    }
}

}  // namespace
}  // namespace tarvalis::test
