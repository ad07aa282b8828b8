// The registry layer on Wine's real registry, against values written and read by Wine's own
// reg.exe as well as by direct calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/win32/wide.h"
#include "platform/win32/win32_registry.h"
#include "settings/registry.h"
#include "settings/settings.h"
#include "support/text_print.h"
#include "win32/wine_drives.h"

namespace tarvalis {
namespace {

namespace wine = test::wine;
using test::U;
using win32::Utf16;
using win32::Wide;

constexpr wchar_t kScratchParent[] = L"Software\\TarvalisTest";

// A scratch key per test, recreated at the start and removed at the end.
class RegistryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        subKey_ =
            std::wstring(kScratchParent) + L"\\" +
            Wide(Utf8ToUtf16(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        RegDeleteTreeW(HKEY_CURRENT_USER, subKey_.c_str());
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, subKey_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key_, nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override {
        if (key_ != nullptr) RegCloseKey(key_);
        RegDeleteTreeW(HKEY_CURRENT_USER, subKey_.c_str());
    }

    std::u16string KeyPath() const { return u"HKEY_CURRENT_USER\\" + Utf16(subKey_); }
    std::wstring RegPath() const { return L"HKCU\\" + subKey_; }

    void SetRaw(const wchar_t* name, DWORD type, const void* data, DWORD size) {
        ASSERT_EQ(RegSetValueExW(key_, name, 0, type, static_cast<const BYTE*>(data), size),
                  ERROR_SUCCESS);
    }
    // Wine's reg.exe as the other client: "reg add KEY /v NAME /t TYPE /d DATA /f".
    void RegAdd(const std::wstring& name, const std::wstring& type, const std::wstring& data) {
        const std::wstring line = L"reg.exe add \"" + RegPath() + L"\" /v \"" + name + L"\" /t " +
                                  type + L" /d \"" + data + L"\" /f";
        ASSERT_EQ(wine::RunProgram(line), 0) << "reg add " << test::N(Utf16(name));
    }
    std::string RegQuery(const std::wstring& name) {
        std::string output;
        wine::RunProgramOutput(L"reg.exe query \"" + RegPath() + L"\" /v \"" + name + L"\"",
                               output);
        return output;
    }
    std::u16string Read(std::u16string_view name, std::u16string_view computer = u"") {
        return RegistryReadValue(api_, KeyPath(), name, computer);
    }

    win32::Win32Registry api_;
    std::wstring subKey_;
    HKEY key_ = nullptr;
};

TEST_F(RegistryTest, ReadTableOnValuesStoredByDirectCalls) {
    const wchar_t one[] = L"1";
    const wchar_t embedded[] = L"ab\0cd";
    const wchar_t expand[] = L"%TEMP%\\x";
    const DWORD dwordOne = 1;
    const DWORD dwordAll = 0xFFFFFFFFu;
    const BYTE binary[] = {0x0A, 0xFF, 0x00, 0x7b};
    const wchar_t multi[] = L"a\0b\0";
    const std::wstring s126(126, L'x');
    const std::wstring s127(127, L'y');
    struct Case {
        const wchar_t* name;
        DWORD type;
        const void* data;
        DWORD size;
        std::u16string expected;
    } cases[] = {
        {L"SzTerminated", REG_SZ, one, 4, u"1"},
        {L"SzUnterminated", REG_SZ, one, 2, u"1"},
        {L"SzOddBytes", REG_SZ, one, 3, u"1"},
        {L"SzEmbeddedNull", REG_SZ, embedded, sizeof(embedded), u"ab"},
        {L"SzEmpty", REG_SZ, L"", 2, u""},
        {L"ExpandNotExpanded", REG_EXPAND_SZ, expand, sizeof(expand), u"%TEMP%\\x"},
        {L"DwordOne", REG_DWORD, &dwordOne, 4, u"1"},
        {L"DwordAllBits", REG_DWORD, &dwordAll, 4, u"-1"},
        {L"Binary", REG_BINARY, binary, sizeof(binary), u"0AFF007B"},
        {L"MultiIsNoText", REG_MULTI_SZ, multi, sizeof(multi), u""},
        {L"Sz126", REG_SZ, s126.c_str(), 254, Utf16(s126)},
        {L"Sz127TooLong", REG_SZ, s127.c_str(), 256, u""},
    };
    for (const Case& c : cases) SetRaw(c.name, c.type, c.data, c.size);
    for (const Case& c : cases) {
        SCOPED_TRACE(test::N(Utf16(c.name)));
        EXPECT_EQ(Read(Utf16(c.name)), c.expected);
        EXPECT_EQ(Read(Utf16(c.name), u"."), c.expected);  // the predefined key itself
    }
    EXPECT_EQ(Read(u"Missing"), u"");
    EXPECT_EQ(RegistryReadValue(api_, KeyPath() + u"\\NoSuchKey", u"SzTerminated", u""), u"");
}

TEST_F(RegistryTest, ReadTableOnValuesStoredByRegExe) {
    struct Case {
        std::wstring name;
        std::wstring type;
        std::wstring data;
        std::u16string expected;
    } cases[] = {
        {L"Sz", L"REG_SZ", L"1", u"1"},
        {L"SzCyrillic", L"REG_SZ", L"Вылечить!", U("Вылечить!")},
        {L"Dword", L"REG_DWORD", L"1", u"1"},
        {L"DwordMax", L"REG_DWORD", L"4294967295", u"-1"},
        {L"Binary", L"REG_BINARY", L"0aff01", u"0AFF01"},
        {L"Expand", L"REG_EXPAND_SZ", L"%TEMP%\\x", u"%TEMP%\\x"},
        {L"Sz127", L"REG_SZ", std::wstring(127, L'z'), u""},
        {L"Sz126", L"REG_SZ", std::wstring(126, L'z'), std::u16string(126, u'z')},
    };
    for (const Case& c : cases) RegAdd(c.name, c.type, c.data);
    for (const Case& c : cases) {
        SCOPED_TRACE(test::N(Utf16(c.name)));
        EXPECT_EQ(Read(Utf16(c.name)), c.expected);
    }
}

TEST_F(RegistryTest, WriteTableStoresTheBytesAndRegExeReadsThem) {
    struct Case {
        const wchar_t* name;
        std::u16string text;
        int typeCode;
        DWORD expectedType;
        std::vector<BYTE> expectedBytes;
        std::string regQueryShows;  // what reg.exe prints for the value
    } cases[] = {
        {L"Sz", u"1", 1, REG_SZ, {'1', 0, 0, 0}, "REG_SZ    1"},
        {L"SzEmpty", u"", 1, REG_SZ, {0, 0}, "REG_SZ"},
        {L"Expand", u"%X%", 2, REG_EXPAND_SZ, {'%', 0, 'X', 0, '%', 0, 0, 0}, "REG_EXPAND_SZ"},
        {L"BinaryOddDropped", u"0aFF1", 3, REG_BINARY, {0x0A, 0xFF}, "REG_BINARY    0AFF"},
        {L"DwordNegative",
         u"-5",
         4,
         REG_DWORD,
         {0xFB, 0xFF, 0xFF, 0xFF},
         "REG_DWORD    0xfffffffb"},
        {L"DwordStopsAtLetter", u" 12abc", 4, REG_DWORD, {12, 0, 0, 0}, "REG_DWORD    0xc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::N(Utf16(c.name)));
        ASSERT_EQ(RegistryWriteValue(api_, KeyPath(), Utf16(c.name), c.text, c.typeCode, u"."), 1);
        DWORD type = 0;
        BYTE data[64] = {};
        DWORD size = sizeof(data);
        ASSERT_EQ(RegQueryValueExW(key_, c.name, nullptr, &type, data, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, c.expectedType);
        EXPECT_EQ(std::vector<BYTE>(data, data + size), c.expectedBytes);
        EXPECT_NE(RegQuery(c.name).find(c.regQueryShows), std::string::npos) << RegQuery(c.name);
    }
    // An unknown type code opens the key but writes nothing.
    EXPECT_EQ(RegistrySetValue(api_, KeyPath(), u"Unknown", u"1", 7, u"."), 1);
    EXPECT_EQ(RegQueryValueExW(key_, L"Unknown", nullptr, nullptr, nullptr, nullptr),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, CreateMakesTheWholePathAndSetNeedsAnExistingKey) {
    const std::u16string deep = KeyPath() + u"\\a\\b\\c";
    EXPECT_EQ(RegistrySetValue(api_, deep, u"V", u"1", 1, u"."), 0);
    EXPECT_EQ(RegistryCreateKey(api_, deep, u"."), 1);
    EXPECT_EQ(RegistryCreateKey(api_, deep, u""), 1);  // already there
    EXPECT_EQ(RegistrySetValue(api_, deep, u"V", u"2", 1, u""), 1);
    EXPECT_EQ(RegistryReadValue(api_, deep, u"V", u"."), u"2");
    HKEY opened = nullptr;
    ASSERT_EQ(
        RegOpenKeyExW(HKEY_CURRENT_USER, (subKey_ + L"\\a\\b\\c").c_str(), 0, KEY_READ, &opened),
        ERROR_SUCCESS);
    RegCloseKey(opened);
}

TEST_F(RegistryTest, RootNamesAndComputers) {
    SetRaw(L"V", REG_SZ, L"ok", 6);
    const std::u16string sub = Utf16(subKey_);
    struct Case {
        std::u16string keyPath;
        std::u16string computer;
        std::u16string expected;
    } cases[] = {
        {u"HKEY_CURRENT_USER\\" + sub, u"", u"ok"},
        {u"hkey_current_user\\" + sub, u".", u"ok"},
        {u"HKEY_CURRENT_USER\\\\" + sub, u".", u"ok"},  // one doubled backslash is dropped
        {u"HKEY_CURRENT_USR\\" + sub, u"", u""},
        {u"HKEY_USERS\\.DEFAULT\\" + sub, u".", u""},
        {u"HKEY_CURRENT_USER\\" + sub, u"\\\\no-such-computer-here", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::N(c.keyPath + u" @ " + c.computer));
        EXPECT_EQ(RegistryReadValue(api_, c.keyPath, u"V", c.computer), c.expected);
    }
    EXPECT_EQ(RegistryWriteValue(api_, u"HKEY_CURRENT_USR\\" + sub, u"V", u"x", 1, u"."), 0);
}

TEST_F(RegistryTest, SettingsLoadAndSaveUnderTheProgramsKey) {
    const wchar_t settingsKey[] = L"SOFTWARE\\Orvenic\\Vorlenta";
    RegDeleteTreeW(HKEY_CURRENT_USER, settingsKey);
    Settings settings;
    settings.ShowHDD = 7;
    LoadSettings(api_, settings);
    EXPECT_EQ(settings.ShowHDD, 0);  // a first run: no key, everything 0
    EXPECT_EQ(RegistryReadValue(api_, SettingsKey, u"Version", u""), u"");

    SaveSetting(api_, u"RemoveTemporaryOfficeFiles", 1);
    DWORD type = 0;
    BYTE data[16] = {};
    DWORD size = sizeof(data);
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, settingsKey, L"RemoveTemporaryOfficeFiles",
                           RRF_RT_ANY, &type, data, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(size, 4u);

    // Values put there by hand with reg.exe load as the decimal parse of their text.
    const std::wstring reg = L"reg.exe add \"HKCU\\SOFTWARE\\Orvenic\\Vorlenta\" /f /v ";
    ASSERT_EQ(wine::RunProgram(reg + L"ShowHDD /t REG_SZ /d 2"), 0);
    ASSERT_EQ(wine::RunProgram(reg + L"CheckUpdate /t REG_DWORD /d 1"), 0);
    ASSERT_EQ(wine::RunProgram(reg + L"RemoveFoundFolders /t REG_BINARY /d 01"), 0);
    LoadSettings(api_, settings);
    EXPECT_EQ(settings.ShowHDD, 2);
    EXPECT_EQ(settings.CheckUpdate, 1);
    EXPECT_EQ(settings.RemoveFoundFolders, 1);
    EXPECT_EQ(settings.RemoveTemporaryOfficeFiles, 1);
    RegDeleteTreeW(HKEY_CURRENT_USER, settingsKey);
}

}  // namespace
}  // namespace tarvalis
