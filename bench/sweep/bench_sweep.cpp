// The infected executable sweep over a generated tree of 100,000 files in 5,000 folders,
// against find(1) selecting the same candidates (extension, size) on the same tree, warm.
//
//   bench_sweep [folder]   (default: a fresh folder under $TMPDIR, removed afterwards)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "cleaning/sweep.h"
#include "core/program.h"
#include "platform/linux/linux_file_system.h"
#include "support/fake_platform.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kTopFolders = 50;
constexpr int kSubFolders = 99;  // 50 + 50 * 99 = 5,000 folders
constexpr int kFiles = 100000;

// Every 10th file is an .exe; every 100th is one of 13,000 bytes without the mark, so the
// sweep opens and reads it, and find's size test selects it.
void Generate(const fs::path& root) {
    std::vector<fs::path> folders;
    for (int t = 0; t < kTopFolders; ++t) {
        auto top = root / ("Folder " + std::to_string(t));
        fs::create_directories(top);
        folders.push_back(top);
        for (int s = 0; s < kSubFolders; ++s) {
            folders.push_back(top / ("sub" + std::to_string(s)));
            fs::create_directory(folders.back());
        }
    }
    const std::string small(200, 's');
    const std::string large(13000, 'L');
    for (int i = 0; i < kFiles; ++i) {
        const auto& folder = folders[static_cast<std::size_t>(i) % folders.size()];
        bool exe = i % 10 == 0;
        std::ofstream out(folder / ("file" + std::to_string(i) + (exe ? ".exe" : ".dat")),
                          std::ios::binary);
        out << (i % 100 == 0 ? large : small);
    }
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tarvalis;
    const bool own = argc < 2;
    const fs::path root =
        own ? fs::temp_directory_path() / ("tarvalis-bench-sweep-" + std::to_string(::getpid()))
            : fs::path(argv[1]);
    if (own || !fs::exists(root)) {
        std::printf("generating %d files in %d folders under %s\n", kFiles,
                    kTopFolders * (kSubFolders + 1), root.c_str());
        Generate(root);
    }

    DriveMap map;
    map.Assign(u'E', root);
    LinuxFileSystem files(map);
    test::TestPlatform platform;
    Program program(platform.Bundle(files, platform.nullRegistry));

    const std::string find =
        "find '" + root.string() + "' -type f -name '*.exe' -size +12487c > /dev/null";
    double bestSweep = 1e9, bestFind = 1e9;
    for (int round = 0; round < 5; ++round) {  // the first rounds warm the caches
        auto t0 = Clock::now();
        SweepInfectedExecutables(program, u"E:", u"00:00:00");
        auto t1 = Clock::now();
        if (std::system(find.c_str()) != 0) return 1;
        auto t2 = Clock::now();
        bestSweep = std::min(bestSweep, Seconds(t1 - t0));
        bestFind = std::min(bestFind, Seconds(t2 - t1));
    }
    std::printf("sweep %.3f s, find %.3f s, ratio %.2f (target <= 1.1); removed %d\n", bestSweep,
                bestFind, bestSweep / bestFind, program.counters.virusesRemoved);
    if (own) fs::remove_all(root);
    return 0;
}
