// tarvalis.exe on a stick whose sweep takes seconds: stopped, closed and pulled out while it is
// at work, with the stick compared file by file with the tree it started as afterwards.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "core/controls.h"
#include "platform/win32/wide.h"
#include "platform/win32/windows_api.h"
#include "support/text_print.h"
#include "win32/e2e/tarvalis_exe.h"
#include "win32/wine_drives.h"

#include <dbt.h>

namespace tarvalis {
namespace {

using namespace e2e;
namespace wine = test::wine;
using test::U;

// The tree that make_large_stick.sh writes: one worm.exe per top folder.
constexpr int kTops = 40;
constexpr int kSubs = 40;
constexpr int kFiles = 8;
constexpr int kWorms = kTops;
// Office temporary files in the root, each removal one report: a root pass that takes a while.
constexpr int kOfficeTemp = 2000;

std::string Template() {
    return Env("TARVALIS_DRIVES") + "/large-stick";
}
std::string Stick() {
    return wine::DriveFolder('f');
}
std::string AwayFolder() {
    return Stick() + "-away";
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

// What differs between the tree the stick started as and the stick now.
struct Changes {
    int wormsGone = 0;
    int officeTempLeft = 0;
    std::vector<std::string> other;  // anything else: a defect
};

Changes Compare() {
    std::string out;
    const int status =
        wine::RunShellOutput("diff -rq " + Quoted(Template()) + " " + Quoted(Stick()), out);
    Changes changes;
    if (status != 0 && status != 1) changes.other.push_back("diff: " + std::to_string(status));
    const std::string wormFolder = "Only in " + Template() + "/";
    const std::string worm = ": worm.exe";
    const std::string officeTemp = "Only in " + Stick() + ": ~";
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(wormFolder, 0) == 0 && line.size() > worm.size() &&
            line.compare(line.size() - worm.size(), worm.size(), worm) == 0) {
            ++changes.wormsGone;
        } else if (line.rfind(officeTemp, 0) == 0) {
            ++changes.officeTempLeft;
        } else {
            changes.other.push_back(line);
        }
    }
    return changes;
}

// What the cleaner would take, on the other test drive, which is also the program's working
// folder: a path that lost its drive letter would lead here. The names on the host, for
// clearing up: the same as below.
struct Bait {
    const wchar_t* path;
    bool hidden;
};
const Bait kBait[] = {
    {L"E:\\autorun.inf", true},
    {L"E:\\recycle.exe", false},
    {L"E:\\RECYCLER\\worm.exe", false},
    {L"E:\\Фото", true},
    {L"E:\\Фото.lnk", false},
    {L"E:\\~$черновик.docx", false},
    {L"E:\\Папка 01\\Раздел 01\\worm.exe", false},
};
const char kBaitOnHost[] =
    "autorun.inf recycle.exe RECYCLER Фото Фото.lnk '~$черновик.docx' 'Папка 01'";

void PlantBait() {
    ASSERT_TRUE(wine::WriteFile(L"E:\\autorun.inf", "[autorun]\r\nopen=recycle.exe\r\n"));
    ASSERT_TRUE(wine::WriteFile(L"E:\\recycle.exe", "MZ"));
    ASSERT_TRUE(wine::WriteFile(L"E:\\RECYCLER\\worm.exe", "MZ"));
    ASSERT_TRUE(wine::WriteFile(L"E:\\Фото\\лето.jpg", "jpg"));
    ASSERT_TRUE(wine::WriteFile(L"E:\\Фото.lnk", "L"));
    ASSERT_TRUE(wine::WriteFile(L"E:\\~$черновик.docx", "doc"));
    ASSERT_TRUE(wine::WriteFile(L"E:\\Папка 01\\Раздел 01\\worm.exe", wine::InfectedExecutable()));
    for (const Bait& bait : kBait) {
        if (bait.hidden) {
            ASSERT_TRUE(SetFileAttributesW(bait.path, FILE_ATTRIBUTE_HIDDEN));
        }
    }
}

void ExpectBaitUntouched() {
    for (const Bait& bait : kBait) {
        const DWORD attributes = wine::Attributes(bait.path);
        ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << test::N(win32::Utf16(bait.path));
        EXPECT_EQ((attributes & FILE_ATTRIBUTE_HIDDEN) != 0, bait.hidden)
            << test::N(win32::Utf16(bait.path));
    }
}

class LargeStick : public TarvalisExe {
  protected:
    // The tree is made once per run; each test starts from a copy of it.
    static void SetUpTestSuite() {
        const DWORD start = GetTickCount();
        ASSERT_EQ(wine::RunShell(Quoted(TARVALIS_LARGE_STICK_SCRIPT) + " " + Quoted(Template()) +
                                 " " + std::to_string(kTops) + " " + std::to_string(kSubs) + " " +
                                 std::to_string(kFiles)),
                  0);
        std::printf("large stick made in %lu ms\n", GetTickCount() - start);
    }
    void SetUp() override {
        TarvalisExe::SetUp();
        ASSERT_EQ(wine::RunShell("cp -a " + Quoted(Template()) + "/. " + Quoted(Stick())), 0);
        PlantBait();
    }
    void TearDown() override {
        EndProcess();
        if (unmapped_) wine::MapRemovableDrive('f', Stick());
        // Cleared on the host: through Wine the tree would take seconds.
        wine::RunShell("if [ -d " + Quoted(AwayFolder()) + " ]; then rm -rf " + Quoted(Stick()) +
                       " && mv " + Quoted(AwayFolder()) + " " + Quoted(Stick()) + "; fi; cd " +
                       Quoted(Stick()) + " && rm -rf ./* ./.[!.]* && cd " +
                       Quoted(wine::DriveFolder('e')) + " && rm -rf " + kBaitOnHost);
        TarvalisExe::TearDown();
    }

    // Waits until the sweep has removed its first worm, early in a sweep of seconds.
    bool SweepUnderWay() {
        return WaitFor([&] { return Counter(Lines(Log()), kVirusesLine) >= 1; }, 60000) &&
               Control(OpenDriveButton) == nullptr;
    }
    bool Finished(DWORD timeoutMs = 60000) {
        return WaitFor([&] { return Control(OpenDriveButton) != nullptr; }, timeoutMs);
    }

    bool unmapped_ = false;
};

TEST_F(LargeStick, AStopDuringTheSweepEndsTheCleanWithTheStopLines) {
    SeenVersion();
    Start();
    SelectDrive(U("Без названия - F:"));
    Press(CureButton);
    ASSERT_TRUE(SweepUnderWay()) << test::N(Log());
    EXPECT_EQ(WindowText(Control(CureButton)), U("Остановить!"));
    const DWORD pressed = GetTickCount();
    Press(CureButton);
    // How soon is the benchmarks' business; that the sweep was cut short is checked below.
    ASSERT_TRUE(Finished());
    const DWORD stopMs = GetTickCount() - pressed;
    EXPECT_EQ(WindowText(Control(CureButton)), U("Вылечить!"));

    // The last report, then the two lines of the stop and no closing line of the worker.
    const auto lines = Lines(Log());
    ASSERT_EQ(lines.size(), 8u) << test::N(Log());
    EXPECT_EQ(lines[0].substr(0, 28), U("Лечение носителя запущено в "));
    EXPECT_EQ(Counter(lines, kFoldersLine), 0);
    EXPECT_EQ(Counter(lines, kFilesLine), 0);
    EXPECT_EQ(Counter(lines, kJunkLine), 0);
    EXPECT_EQ(lines[6], u"");
    EXPECT_EQ(lines[7], U("Процесс лечения прерван."));

    // Only the worms that the report counts are gone: the sweep was cut short.
    const int removed = Counter(lines, kVirusesLine);
    const Changes changes = Compare();
    EXPECT_EQ(changes.wormsGone, removed);
    EXPECT_LT(changes.wormsGone, kWorms);
    EXPECT_TRUE(changes.other.empty()) << Joined(changes.other);
    ExpectBaitUntouched();
    Screenshot("large-stopped");
    Close();
    std::printf("stop during the sweep: %d of %d worms removed, stopped %lu ms after the press\n",
                removed, kWorms, stopMs);
}

TEST_F(LargeStick, ClosingTheWindowDuringTheSweepEndsTheProcessAtOnce) {
    SeenVersion();
    Start();
    SelectDrive(U("Без названия - F:"));
    Press(CureButton);
    ASSERT_TRUE(SweepUnderWay()) << test::N(Log());
    const DWORD closing = GetTickCount();
    Close();  // exit code 0; that it did not wait for the sweep, the worms left say
    const DWORD closeMs = GetTickCount() - closing;

    const Changes changes = Compare();
    EXPECT_GE(changes.wormsGone, 1);
    EXPECT_LT(changes.wormsGone, kWorms);
    EXPECT_TRUE(changes.other.empty()) << Joined(changes.other);
    ExpectBaitUntouched();
    std::printf(
        "close during the sweep: the process ended %lu ms after the request, %d of %d "
        "worms removed\n",
        closeMs, changes.wormsGone, kWorms);
}

TEST_F(LargeStick, AStickPulledOutDuringTheSweepStillEndsTheRunWithItsClosingLine) {
    SeenVersion();
    Start(L"E:\\");
    SelectDrive(U("Без названия - F:"));
    Press(CureButton);
    ASSERT_TRUE(SweepUnderWay()) << test::N(Log());
    ASSERT_TRUE(wine::UnmapDrive('f'));
    unmapped_ = true;
    const DWORD pulled = GetTickCount();
    ASSERT_TRUE(Finished()) << test::N(Log());
    const DWORD endMs = GetTickCount() - pulled;

    // Every step after the drive went failed and was skipped; the worms removed before it
    // decide the closing line.
    const auto lines = Lines(Log());
    ASSERT_EQ(lines.size(), 8u) << test::N(Log());
    const int removed = Counter(lines, kVirusesLine);
    ASSERT_GE(removed, 1);
    EXPECT_EQ(Counter(lines, kFoldersLine), 0);
    EXPECT_EQ(Counter(lines, kFilesLine), 0);
    EXPECT_EQ(lines[6], u"");
    EXPECT_EQ(lines[7], U("Готово! Ваши файлы возродились из пепла! :)"));
    EXPECT_EQ(WindowText(Control(CureButton)), U("Вылечить!"));
    Screenshot("pulled-out");

    ASSERT_TRUE(wine::MapRemovableDrive('f', Stick()));
    unmapped_ = false;
    const Changes changes = Compare();
    EXPECT_EQ(changes.wormsGone, removed);
    EXPECT_LT(changes.wormsGone, kWorms);
    EXPECT_TRUE(changes.other.empty()) << Joined(changes.other);
    ExpectBaitUntouched();

    // The program runs on: the About panel opens, and the stick, back again, is cleaned to
    // the end.
    Press(HelpButton);
    ASSERT_TRUE(WaitHeight(390));
    EXPECT_NE(Control(HelpText), nullptr);
    DEV_BROADCAST_VOLUME arrival{};
    arrival.dbcv_size = sizeof(arrival);
    arrival.dbcv_devicetype = DBT_DEVTYP_VOLUME;
    arrival.dbcv_unitmask = 1u << ('F' - 'A');
    // Not a send that gives up on hung windows: a window that has read no message for five
    // seconds counts as hung, and the About slide just before reads none and can take that long
    // on a loaded machine.
    DWORD_PTR ignored = 0;
    ASSERT_NE(SendMessageTimeoutW(main_, WM_DEVICECHANGE, DBT_DEVICEARRIVAL,
                                  reinterpret_cast<LPARAM>(&arrival), SMTO_NORMAL, 30000, &ignored),
              0)
        << GetLastError();
    SelectDrive(U("Без названия - F:"));
    const DWORD again = GetTickCount();
    Press(CureButton);
    ASSERT_TRUE(Finished()) << test::N(Log());
    const DWORD sweepMs = GetTickCount() - again;
    const auto second = Lines(Log());
    ASSERT_EQ(second.size(), 8u) << test::N(Log());
    EXPECT_EQ(Counter(second, kVirusesLine), kWorms - removed);
    EXPECT_EQ(second[7], U("Готово! Ваши файлы возродились из пепла! :)"));
    const Changes after = Compare();
    EXPECT_EQ(after.wormsGone, kWorms);
    EXPECT_TRUE(after.other.empty()) << Joined(after.other);
    ExpectBaitUntouched();
    Close();
    std::printf(
        "stick pulled out after %d of %d worms: the run ended %lu ms later; "
        "the whole sweep afterwards took %lu ms\n",
        removed, kWorms, endMs, sweepMs);
}

TEST_F(LargeStick, AStickWhoseFolderGoesDuringTheRootPassEndsTheRunAsItsCountersSay) {
    SeenVersion();
    StoreSetting(L"RemoveTemporaryOfficeFiles", L"1");
    ASSERT_EQ(wine::RunShell("cd " + Quoted(Stick()) + " && for n in $(seq -w 1 " +
                             std::to_string(kOfficeTemp) + "); do : > '~$отчёт '$n.docx; done"),
              0);
    Start(L"E:\\");
    SelectDrive(U("Без названия - F:"));
    Press(CureButton);
    ASSERT_TRUE(WaitFor([&] { return Counter(Lines(Log()), kJunkLine) >= 20; }, 60000) &&
                Control(OpenDriveButton) == nullptr)
        << test::N(Log());
    // The stick's folder moves away under its mapping: the letter leads nowhere.
    ASSERT_EQ(wine::RunShell("mv " + Quoted(Stick()) + " " + Quoted(AwayFolder())), 0);
    const DWORD gone = GetTickCount();
    ASSERT_TRUE(Finished()) << test::N(Log());
    const DWORD endMs = GetTickCount() - gone;

    // Junk alone was removed, so the closing line is the one for a clean stick.
    const auto lines = Lines(Log());
    ASSERT_EQ(lines.size(), 8u) << test::N(Log());
    const int junk = Counter(lines, kJunkLine);
    EXPECT_GE(junk, 20);
    EXPECT_EQ(Counter(lines, kFoldersLine), 0);
    EXPECT_EQ(Counter(lines, kFilesLine), 0);
    EXPECT_EQ(Counter(lines, kVirusesLine), 0);
    EXPECT_EQ(lines[6], u"");
    EXPECT_EQ(lines[7], U("Готово! Странно... но тут всё относительно чисто! :)"));

    ASSERT_EQ(wine::RunShell("mv " + Quoted(AwayFolder()) + " " + Quoted(Stick())), 0);
    const Changes changes = Compare();
    // Wine deletes a file when the handle it opened for that closes, by the host path it
    // opened it by, and says nothing if that path has gone meanwhile: the one delete under way
    // when the folder moved may be reported done and find nothing left to delete.
    const int made = kOfficeTemp - changes.officeTempLeft;
    EXPECT_TRUE(made == junk || made == junk - 1) << made << " removed, " << junk << " counted";
    EXPECT_GT(changes.officeTempLeft, 0);
    EXPECT_EQ(changes.wormsGone, 0);  // the sweep had no drive left to list
    EXPECT_TRUE(changes.other.empty()) << Joined(changes.other);
    ExpectBaitUntouched();

    Press(HelpButton);
    ASSERT_TRUE(WaitHeight(390));
    EXPECT_NE(Control(HelpText), nullptr);
    Press(HelpButton);
    ASSERT_TRUE(WaitHeight(kClosedHeight));
    Close();
    std::printf("stick folder gone after %d of %d office files: the run ended %lu ms later\n", junk,
                kOfficeTemp, endMs);
}

}  // namespace
}  // namespace tarvalis
