#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>

#include "app/app_fixture.h"
#include "cleaning/clean_drive.h"
#include "platform/linux/drive_map.h"
#include "platform/linux/linux_file_system.h"
#include "support/faulty_file_system.h"
#include "support/watchdog.h"

namespace tarvalis::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A real stick in a temporary folder, mapped as E:, rebuilt for every clean.
class StressDrive {
  public:
    StressDrive() : files(map) { map.Assign(u'E', dir.path()); }

    void Build() {
        for (auto& entry : fs::directory_iterator(dir.path())) fs::remove_all(entry.path());
        File("autorun.inf", 40);
        File("desktop.ini", 10);
        File("RECYCLER/S-1-5-21/virus.exe", 20);
        File("napulj/worm.exe", 20);
        File("Photos/summer.jpg", 100);
        File("notes.txt", 10);
        File(U8("Фото.lnk"), 300);
        File("~$report.docx", 50);
        File("FOUND.000/FILE0000.CHK", 50);
        File("work/a/b/c/setup.exe", 12488, true);
        File("work/a/clean.exe", 13000, false);
        for (int i = 0; i < 8; ++i) File("many/file" + std::to_string(i) + ".txt", 1);
        files.SetAttributes(u"E:\\Photos", kAttrHidden | kAttrSystem);
        files.SetAttributes(u"E:\\notes.txt", kAttrHidden);
        files.SetAttributes(u"E:\\work\\a\\b\\c\\setup.exe", kAttrHidden | kAttrReadOnly);
    }

    TempDir dir;
    DriveMap map;
    LinuxFileSystem files;

  private:
    static std::string U8(const char* s) { return s; }
    void File(const std::string& relative, std::size_t size, bool infected = false) {
        const fs::path path = dir.path() / fs::u8path(relative);
        fs::create_directories(path.parent_path());
        std::string data(size, 'x');
        if (infected) data.replace(12480, 7, "dungcoi");
        std::ofstream(path, std::ios::binary) << data;
    }
};

const std::u16string kStopped = U("Процесс лечения прерван.");

bool IsClosingLine(const std::u16string& line) {
    return line == U("Готово! Ваши файлы возродились из пепла! :)") ||
           line == U("Готово! Странно... но тут всё относительно чисто! :)");
}

// One run of the shell on the stress drive.
struct Cycle {
    explicit Cycle(StressDrive& d) : faulty(d.files), program(tp.Bundle(faulty, tp.nullRegistry)) {
        tp.volumes.Set(u'E', kDriveRemovable, true, u"STICK");
        tp.windows.onIdle = [](FakeWindowSystem& w) {
            if (w.historyOpen) w.PushClose(WindowId::History);
        };
        StartUp(program);
        program.settings.RemoveFoundFolders = 1;
        program.settings.RemoveTemporaryOfficeFiles = 1;
        tp.windows.onIdle = nullptr;
        tp.windows.Select(DriveList, 0);
        EventLoopPass(program);
        program.cleanBody = [this](Program& p) {
            WaitAt(0);
            CleanDrive(p);
            endedNormally = GetUiState(p) == ui::Scanned;
        };
        faulty.beforeEach = [this](long number, FaultyFileSystem::Op, std::u16string_view) {
            WaitAt(number);
        };
    }

    // The worker stops at operation stopAt until the UI thread has pressed stop.
    void WaitAt(long number) {
        if (number != stopAt) return;
        reached = true;
        while (!released.load()) std::this_thread::sleep_for(100us);
    }

    // Passes until the finished state, pressing stop once the worker waits at its point, and
    // checking on every pass that no counter of the report ever goes down.
    void Run() {
        tp.windows.PushClick(CureButton);
        for (int pass = 0; pass < 2000000 && GetUiState(program) != ui::ScannedUpdated; ++pass) {
            EventLoopPass(program);
            if (reached.load() && !pressed) {
                tp.windows.PushClick(CureButton);
                pressed = true;
            } else if (pressed && program.stopRequested.load()) {
                released = true;
            }
            CheckCountersGrow();
        }
        released = true;
    }

    void CheckCountersGrow() {
        const auto lines = tp.windows.Lines(LogView);
        for (std::size_t i = 2; i < lines.size() && i < 6; ++i) {
            if (lines[i].rfind(u">>> ", 0) != 0) continue;
            const int value = ParseDecimal(std::u16string_view(lines[i]).substr(4));
            EXPECT_GE(value, highest[i - 2]) << "counter " << i - 2 << " went down";
            highest[i - 2] = value;
        }
    }

    FaultyFileSystem faulty;  // counts this run's operations from 1
    TestPlatform tp;
    Program program;
    long stopAt = -1;
    std::atomic<bool> reached{false};
    std::atomic<bool> released{false};
    bool pressed = false;
    std::atomic<bool> endedNormally{false};
    int highest[4] = {0, 0, 0, 0};
};

TEST(StressTest, AThousandCleansStoppedAtRandomPointsEndCleanly) {
    StressDrive drive;
    drive.Build();
    long total = 0;
    {
        Cycle full(drive);
        full.Run();
        total = full.faulty.operations();
        ASSERT_TRUE(full.endedNormally);
    }
    ASSERT_GT(total, 30);

    std::mt19937 random(193);
    int stoppedRuns = 0;
    for (int run = 0; run < 1000; ++run) {
        SCOPED_TRACE(run);
        drive.Build();
        Watchdog watchdog(60s, "a stopped clean");
        Cycle cycle(drive);
        // 0 stops before the worker starts; past the total, the press comes too late to matter.
        cycle.stopAt = static_cast<long>(random() % static_cast<unsigned>(total + 3));
        cycle.Run();
        ASSERT_EQ(GetUiState(cycle.program), ui::ScannedUpdated);
        const auto lines = cycle.tp.windows.Lines(LogView);
        ASSERT_GE(lines.size(), 2u);
        const bool stopLines = lines[lines.size() - 2].empty() && lines.back() == kStopped;
        EXPECT_EQ(stopLines, !cycle.endedNormally) << "stop lines exactly when the worker stopped";
        if (cycle.endedNormally) {
            EXPECT_TRUE(IsClosingLine(lines.back()));
        } else {
            ++stoppedRuns;
            // What the worker wrote before the stop is one whole report, nothing after it.
            ASSERT_EQ(lines.size(), 8u);
            EXPECT_EQ(lines[0].rfind(U("Лечение носителя запущено в "), 0), 0u);
            for (std::size_t i = 2; i < 6; ++i) EXPECT_EQ(lines[i].rfind(u">>> ", 0), 0u);
            for (const auto& line : lines) EXPECT_FALSE(IsClosingLine(line));
        }
    }
    EXPECT_GT(stoppedRuns, 900);
}

TEST(StressTest, TwoHundredCleansEndedByACloseRequestShutDown) {
    StressDrive drive;
    std::mt19937 random(2012);
    for (int run = 0; run < 200; ++run) {
        SCOPED_TRACE(run);
        drive.Build();
        Watchdog watchdog(60s, "a clean ended by closing the window");
        Cycle cycle(drive);
        cycle.released = true;  // no stop point: the close comes at a random pass
        cycle.tp.windows.PushClick(CureButton);
        const int passes = static_cast<int>(random() % 40);
        for (int i = 0; i < passes; ++i) EventLoopPass(cycle.program);
        cycle.tp.windows.PushClose();
        RunEventLoop(cycle.program);
        Shutdown(cycle.program);
        EXPECT_TRUE(cycle.program.cleaner.ended.load());
        EXPECT_TRUE(cycle.program.animator.ended.load());
        EXPECT_FALSE(cycle.program.cleaner.thread.joinable());
        EXPECT_FALSE(cycle.program.animator.thread.joinable());
    }
}

}  // namespace
}  // namespace tarvalis::test
