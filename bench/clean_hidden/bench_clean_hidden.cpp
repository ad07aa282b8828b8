// A clean of a root with 10,000 hidden entries (half folders, half files), with the in-memory
// window system taking one full report per restored entry, against a plain loop that lists the
// root and resets the same attributes through the same file system, and against one that also
// reads each entry's attributes first, as the clean must to count the hidden ones, and against
// one that then lists every folder of the drive too, as the clean's sweep does: the same calls
// to the file system as the clean makes, without the core around them.
//
//   bench_clean_hidden
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "cleaning/clean_drive.h"
#include "core/controls.h"
#include "core/program.h"
#include "platform/linux/linux_file_system.h"
#include "support/fake_platform.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kEntries = 10000;

fs::path EntryPath(const fs::path& root, int i) {
    return root / ((i % 2 ? "folder" : "file") + std::to_string(i));
}

void HideAll(const fs::path& root) {
    for (int i = 0; i < kEntries; ++i) {
        if (::setxattr(EntryPath(root, i).c_str(), "user.DOSATTRIB", "0x6", 3, 0) != 0) {
            std::perror("setxattr");
            std::exit(1);
        }
    }
}

// Lists the root and resets every entry, reading its attributes first when `read`. Returns the
// number of entries reset.
int ResetLoop(tarvalis::FileSystem& files, bool read) {
    int reset = 0;
    auto listing = files.OpenListing(u"E:\\", false);
    if (!listing) return 0;
    tarvalis::DirEntry entry;
    while (listing->Next(entry)) {
        std::u16string path = u"E:\\" + entry.name;
        if (read && !files.GetAttributes(path)) continue;
        reset += files.SetAttributes(path, tarvalis::kAttrNormal);
    }
    return reset;
}

// Lists the folder and, below it, every folder that is not a link. Returns the folders listed.
int ListTree(tarvalis::FileSystem& files, const std::u16string& folder) {
    auto listing = files.OpenListing(folder + u"\\", false);
    if (!listing) return 0;
    int listed = 1;
    tarvalis::DirEntry entry;
    while (listing->Next(entry)) {
        if (entry.isFolder && !entry.isLink) listed += ListTree(files, folder + u"\\" + entry.name);
    }
    return listed;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace

int main() {
    using namespace tarvalis;
    const fs::path root =
        fs::temp_directory_path() / ("tarvalis-bench-hidden-" + std::to_string(::getpid()));
    fs::create_directories(root);
    for (int i = 0; i < kEntries; ++i) {
        if (i % 2)
            fs::create_directory(EntryPath(root, i));
        else
            std::ofstream(EntryPath(root, i)) << "data";
    }

    DriveMap map;
    map.Assign(u'E', root);
    LinuxFileSystem files(map);

    double clean = 1e9, resetOnly = 1e9, readAndReset = 1e9, sameCalls = 1e9;
    int restored = 0;
    std::size_t lines = 0;
    for (int round = 0; round < 5; ++round) {  // the best of five, caches warm after the first
        test::TestPlatform platform;
        Program program(platform.Bundle(files, platform.nullRegistry));
        platform.windows.CreateControl(ControlSpecOf(DriveList));
        platform.windows.ListAppend(DriveList, u"STICK - E:");
        platform.windows.Select(DriveList, 0);
        platform.windows.CreateControl(ControlSpecOf(LogView));

        HideAll(root);
        auto t0 = Clock::now();
        CleanDrive(program);
        auto t1 = Clock::now();
        restored = program.counters.foldersRestored + program.counters.filesRestored;
        lines = platform.windows.Lines(LogView).size();

        HideAll(root);
        auto t2 = Clock::now();
        int reset = ResetLoop(files, false);
        auto t3 = Clock::now();
        HideAll(root);
        auto t4 = Clock::now();
        int readReset = ResetLoop(files, true);
        auto t5 = Clock::now();
        HideAll(root);
        auto t6 = Clock::now();
        int sameReset = ResetLoop(files, true);
        int listed = ListTree(files, u"E:");
        auto t7 = Clock::now();
        if (restored != kEntries || reset != kEntries || readReset != kEntries ||
            sameReset != kEntries || listed != kEntries / 2 + 1) {
            std::fprintf(stderr, "restored %d, reset %d, %d and %d of %d, listed %d\n", restored,
                         reset, readReset, sameReset, kEntries, listed);
            return 1;
        }
        clean = std::min(clean, Seconds(t1 - t0));
        resetOnly = std::min(resetOnly, Seconds(t3 - t2));
        readAndReset = std::min(readAndReset, Seconds(t5 - t4));
        sameCalls = std::min(sameCalls, Seconds(t7 - t6));
    }
    std::printf("clean: %.3f s for %d restored entries (%d full reports, %zu lines at the end)\n",
                clean, restored, restored + 1, lines);
    std::printf("plain reset loop: %.3f s, ratio %.2f (target <= 1.5)\n", resetOnly,
                clean / resetOnly);
    std::printf("plain read-and-reset loop: %.3f s, ratio %.2f\n", readAndReset,
                clean / readAndReset);
    std::printf(
        "plain loop of the clean's calls (read, reset, list every folder): %.3f s, "
        "ratio %.2f\n",
        sameCalls, clean / sameCalls);
    fs::remove_all(root);
    return 0;
}
