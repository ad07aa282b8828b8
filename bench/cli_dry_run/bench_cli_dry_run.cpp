// `tarvalis-cli clean --dry-run` over a generated tree of 100,000 files in 5,000 folders, the
// whole program as a user starts it, against find(1) walking the same tree with the same
// candidate test (extension, size), warm.
//
//   bench_cli_dry_run [folder]   (default: a fresh folder under $TMPDIR, removed afterwards)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/sweep_tree.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The sweep's tree, and at the root a worm's files for the root pass to find.
void Generate(const fs::path& root) {
    tarvalis::bench::GenerateSweepTree(root);
    const std::string large(13000, 'L');
    std::ofstream(root / "autorun.inf") << "[autorun]";
    fs::create_directories(root / "RECYCLER" / "S-1-5-21");
    std::ofstream(root / "RECYCLER" / "S-1-5-21" / "x.exe") << large;
}

}  // namespace

int main(int argc, char** argv) {
    using tarvalis::bench::Seconds;
    const bool own = argc < 2;
    const fs::path root =
        own ? fs::temp_directory_path() / ("tarvalis-bench-cli-" + std::to_string(::getpid()))
            : fs::path(argv[1]);
    if (own || !fs::exists(root)) {
        std::printf("generating the sweep's tree and a worm under %s\n", root.c_str());
        Generate(root);
    }
    const fs::path config = root.string() + ".config";
    const std::string cli = "XDG_CONFIG_HOME='" + config.string() + "' '" TARVALIS_CLI "' clean '" +
                            root.string() + "' --dry-run > /dev/null";
    const std::string find = tarvalis::bench::FindCandidatesCommand(root);
    double bestCli = 1e9, bestFind = 1e9;
    for (int round = 0; round < 5; ++round) {  // the first rounds warm the caches
        auto t0 = Clock::now();
        if (std::system(cli.c_str()) != 0) return 1;
        auto t1 = Clock::now();
        if (std::system(find.c_str()) != 0) return 1;
        auto t2 = Clock::now();
        bestCli = std::min(bestCli, Seconds(t1 - t0));
        bestFind = std::min(bestFind, Seconds(t2 - t1));
    }
    std::printf("clean --dry-run %.3f s, find %.3f s, ratio %.2f\n", bestCli, bestFind,
                bestCli / bestFind);
    std::error_code ec;
    fs::remove_all(config, ec);
    if (own) fs::remove_all(root);
    return 0;
}
