// Whole cleans of typical stick layouts on a folder that Wine maps as a removable drive: the
// worker runs on its own thread, its report goes through the real LogView.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "cleaning/clean_drive.h"
#include "core/controls.h"
#include "core/program.h"
#include "platform/win32/wide.h"
#include "support/clean_on_worker.h"
#include "support/text_print.h"
#include "win32/wine_drives.h"
#include "win32/wine_platform.h"

namespace tarvalis {
namespace {

namespace wine = test::wine;
using test::U;

constexpr DWORD kHideAll = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY;
constexpr DWORD kDosBits = kHideAll;
// Wine keeps no read-only bit on a folder.
constexpr DWORD kHideFolder = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

std::wstring F(const std::wstring& name) {
    return std::wstring(wine::kPlainDrive) + L"\\" + name;
}

void Put(const std::wstring& name, std::string_view bytes = "data", DWORD attributes = 0) {
    ASSERT_TRUE(wine::WriteFile(F(name), bytes)) << test::N(win32::Utf16(name));
    if (attributes != 0) SetFileAttributesW(F(name).c_str(), attributes);
}
void Folder(const std::wstring& name, DWORD attributes = 0) {
    ASSERT_TRUE(wine::MakeFolder(F(name)));
    if (attributes != 0) SetFileAttributesW(F(name).c_str(), attributes);
}

class CleaningTest : public wine::WinePlatformTest {
  protected:
    void SetUp() override {
        wine::EmptyFolder(wine::kPlainDrive);
        OpenMainWindowWithDriveList(248);
        windows_.CreateControl(ControlSpecOf(LogView));
        windows_.ListAppend(DriveList, U("Без названия - F:"));
        SendMessageW(windows_.ControlHandle(DriveList), LB_SETCURSEL, 0, 0);
    }
    void TearDown() override { wine::EmptyFolder(wine::kPlainDrive); }

    // CleanDrive on a thread of its own while this, the UI thread, handles its calls.
    void Clean() { test::CleanOnWorker(program_); }
    std::vector<std::u16string> LogLines() {
        std::vector<std::u16string> lines;
        std::u16string text = windows_.GetText(LogView);
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = text.find(u'\n', start);
            lines.push_back(text.substr(start, end - start));
            if (end == std::u16string::npos) break;
            start = end + 1;
        }
        return lines;
    }
    void ExpectCounters(int folders, int files, int viruses, int junk) {
        EXPECT_EQ(program_.counters.foldersRestored, folders);
        EXPECT_EQ(program_.counters.filesRestored, files);
        EXPECT_EQ(program_.counters.virusesRemoved, viruses);
        EXPECT_EQ(program_.counters.junkRemoved, junk);
        const auto lines = LogLines();
        ASSERT_EQ(lines.size(), 8u);
        EXPECT_EQ(lines[2], U(">>> ") + FormatDecimal(folders) + U(" папок восстановлено."));
        EXPECT_EQ(lines[3], U(">>> ") + FormatDecimal(files) + U(" файлов восстановлено."));
        EXPECT_EQ(lines[4], U(">>> ") + FormatDecimal(viruses) + U(" вирусных элементов удалено."));
        EXPECT_EQ(lines[5], U(">>> ") + FormatDecimal(junk) + U(" мусорных элементов удалено."));
        EXPECT_EQ(lines[7], folders + files + viruses > 0
                                ? U("Готово! Ваши файлы возродились из пепла! :)")
                                : U("Готово! Странно... но тут всё относительно чисто! :)"));
    }
};

TEST_F(CleaningTest, InfectedStick) {
    Put(L"autorun.inf", "[autorun]\r\nopen=recycle.exe\r\n", kHideAll);
    Put(L"recycle.exe", "MZ", kHideAll);
    Folder(L"RECYCLER", kHideAll);
    Put(L"RECYCLER\\S-1-5-21\\worm.exe", "MZ", kHideAll);
    Folder(L"napulj", FILE_ATTRIBUTE_HIDDEN);
    Put(L"napulj\\x.bin", "x", FILE_ATTRIBUTE_READONLY);
    Put(L"desktop.ini", "[.ShellClassInfo]", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    Folder(L"Documents", kHideAll);
    Put(L"Documents\\report.doc", "doc", FILE_ATTRIBUTE_HIDDEN);
    Put(L"Documents.lnk", "L");
    Put(L"notes.txt", "n", FILE_ATTRIBUTE_HIDDEN);

    Clean();
    for (const wchar_t* gone : {L"autorun.inf", L"recycle.exe", L"RECYCLER", L"napulj",
                                L"desktop.ini", L"Documents.lnk"}) {
        EXPECT_FALSE(wine::Exists(F(gone))) << test::N(win32::Utf16(gone));
    }
    EXPECT_EQ(wine::Attributes(F(L"Documents")) & kDosBits, 0u);
    EXPECT_EQ(wine::Attributes(F(L"notes.txt")) & kDosBits, 0u);
    // Only the root is made visible; inside, the user's files keep their attributes.
    EXPECT_EQ(wine::Attributes(F(L"Documents\\report.doc")) & kDosBits,
              static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
    ExpectCounters(1, 1, 4, 2);
    EXPECT_EQ(GetUiState(program_), ui::Scanned);
    EXPECT_EQ(program_.currentDrive, u"F:");
}

TEST_F(CleaningTest, ProtectedNamesAndOrdinaryEntriesWithoutAnInfection) {
    Folder(L"System Volume Information", kHideFolder);
    Put(L"System Volume Information\\tracking.log", "x", kHideAll);
    Put(L"PAGEFILE.SYS", "x", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    Folder(L"Boot", FILE_ATTRIBUTE_HIDDEN);
    Put(L"photo.jpg", "j", FILE_ATTRIBUTE_READONLY);

    Clean();
    struct Case {
        const wchar_t* name;
        DWORD attributes;
    } untouched[] = {{L"System Volume Information", kHideFolder},
                     {L"System Volume Information\\tracking.log", kHideAll},
                     {L"PAGEFILE.SYS", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM},
                     {L"Boot", FILE_ATTRIBUTE_HIDDEN}};
    for (const Case& c : untouched) {
        SCOPED_TRACE(test::N(win32::Utf16(c.name)));
        EXPECT_EQ(wine::Attributes(F(c.name)) & kDosBits, c.attributes);
    }
    EXPECT_EQ(wine::Attributes(F(L"photo.jpg")) & kDosBits, 0u);  // read-only reset, not counted
    ExpectCounters(0, 0, 0, 0);
}

TEST_F(CleaningTest, DecoysAndOptionalJunk) {
    program_.settings.RemoveTemporaryOfficeFiles = 1;
    program_.settings.RemoveFoundFolders = 1;
    Put(L"Report.LNK", "L");
    Folder(L"Music.lnk", FILE_ATTRIBUTE_HIDDEN);  // a folder: not deleted, made normal
    Put(L"run.cmd", "c");
    Put(L"start.pif", "p");
    Put(L"ўdecoy.txt", "d");
    Put(L"Ўkeep.txt", "k");
    Put(L"~$Report.docx", "t", FILE_ATTRIBUTE_HIDDEN);
    Folder(L"FOUND.000", FILE_ATTRIBUTE_HIDDEN);
    Put(L"FOUND.000\\FILE0000.CHK", "c", kHideAll);
    Put(L"FOUND.TXT", "f", FILE_ATTRIBUTE_HIDDEN);  // a file: left exactly as it is

    Clean();
    for (const wchar_t* gone :
         {L"Report.LNK", L"run.cmd", L"start.pif", L"ўdecoy.txt", L"~$Report.docx", L"FOUND.000"}) {
        EXPECT_FALSE(wine::Exists(F(gone))) << test::N(win32::Utf16(gone));
    }
    EXPECT_TRUE(wine::Exists(F(L"Music.lnk")));
    EXPECT_EQ(wine::Attributes(F(L"Music.lnk")) & kDosBits, 0u);
    EXPECT_TRUE(wine::Exists(F(L"Ўkeep.txt")));
    EXPECT_EQ(wine::Attributes(F(L"FOUND.TXT")) & kDosBits,
              static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
    ExpectCounters(0, 0, 4, 2);
}

TEST_F(CleaningTest, InfectedExecutablesDeepInsideAndLookalikesThatStay) {
    Put(L"Games\\a\\b\\c\\evil.exe", wine::InfectedExecutable(12488), kHideAll);
    Put(L"System Volume Information\\hidden.exe", wine::InfectedExecutable(20000));
    Put(L"root.exe", wine::InfectedExecutable(12488));
    Put(L"Games\\SHOUT.EXE", wine::InfectedExecutable(12488));
    Put(L"Games\\short.exe", wine::InfectedExecutable(12487));
    std::string capitals = wine::InfectedExecutable(12488);
    capitals.replace(12480, 7, "DUNGCOI");
    Put(L"Games\\capitals.exe", capitals);
    Folder(L"Games\\tools.exe");
    Put(L"Games\\tools.exe\\inner.exe", wine::InfectedExecutable(12500));

    Clean();
    for (const wchar_t* gone :
         {L"Games\\a\\b\\c\\evil.exe", L"System Volume Information\\hidden.exe", L"root.exe",
          L"Games\\tools.exe\\inner.exe"}) {
        EXPECT_FALSE(wine::Exists(F(gone))) << test::N(win32::Utf16(gone));
    }
    for (const wchar_t* kept :
         {L"Games\\SHOUT.EXE", L"Games\\short.exe", L"Games\\capitals.exe", L"Games\\tools.exe"}) {
        EXPECT_TRUE(wine::Exists(F(kept))) << test::N(win32::Utf16(kept));
    }
    ExpectCounters(0, 0, 4, 0);
}

TEST_F(CleaningTest, LinksLeadingOffTheDriveAreNeverFollowed) {
    // The worm folder and another folder of the root are links to a folder outside the drive
    // that holds an infected executable and a file of its own; a decoy and an executable of
    // the root are links to those two files.
    const std::string outside = wine::DriveFolder('f') + "-outside";
    ASSERT_EQ(wine::RunShell("rm -rf '" + outside + "' && mkdir -p '" + outside +
                             "' && echo keep > '" + outside + "/keep.txt'"),
              0);
    ASSERT_TRUE(
        wine::WriteFile(wine::WindowsPathOf(outside + "/evil.exe"), wine::InfectedExecutable()));
    ASSERT_EQ(wine::RunShell("ln -s '" + outside + "' '" + wine::DriveFolder('f') +
                             "/recycler' && ln -s '" + outside + "' '" + wine::DriveFolder('f') +
                             "/Linked'"),
              0);
    Put(L"plain.txt");

    Clean();
    EXPECT_EQ(
        wine::RunShell("test -f '" + outside + "/keep.txt' && test -f '" + outside + "/evil.exe'"),
        0);
    EXPECT_EQ(program_.counters.virusesRemoved, 0);
    wine::RunShell("rm -rf '" + outside + "' '" + wine::DriveFolder('f') + "/recycler' '" +
                   wine::DriveFolder('f') + "/Linked' '" + wine::DriveFolder('f') +
                   "/Report.lnk' '" + wine::DriveFolder('f') + "/setup.exe'");
}

TEST_F(CleaningTest, ALockedInfectedFileStaysAndIsNotCounted) {
    Put(L"locked.exe", wine::InfectedExecutable());
    Put(L"free.exe", wine::InfectedExecutable());
    HANDLE locker = CreateFileW(F(L"locked.exe").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(locker, INVALID_HANDLE_VALUE);
    Clean();
    CloseHandle(locker);
    EXPECT_TRUE(wine::Exists(F(L"locked.exe")));
    EXPECT_FALSE(wine::Exists(F(L"free.exe")));
    ExpectCounters(0, 0, 1, 0);
}

}  // namespace
}  // namespace tarvalis
