// The infected executable sweep over a generated tree of 100,000 files in 5,000 folders,
// against find(1) selecting the same candidates (extension, size) on the same tree, warm.
//
//   bench_sweep [folder]   (default: a fresh folder under $TMPDIR, removed afterwards)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "cleaning/sweep.h"
#include "core/program.h"
#include "platform/linux/linux_file_system.h"
#include "support/fake_platform.h"
#include "support/sweep_tree.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    using namespace tarvalis;
    using bench::Seconds;
    const bool own = argc < 2;
    const fs::path root =
        own ? fs::temp_directory_path() / ("tarvalis-bench-sweep-" + std::to_string(::getpid()))
            : fs::path(argv[1]);
    if (own || !fs::exists(root)) {
        std::printf("generating %d files in %d folders under %s\n", bench::kFiles,
                    bench::kTopFolders * (bench::kSubFolders + 1), root.c_str());
        bench::GenerateSweepTree(root);
    }

    DriveMap map;
    map.Assign(u'E', root);
    LinuxFileSystem files(map);
    test::TestPlatform platform;
    Program program(platform.Bundle(files, platform.nullRegistry));

    const std::string find = bench::FindCandidatesCommand(root);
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
