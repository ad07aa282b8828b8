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

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kTopFolders = 50;
constexpr int kSubFolders = 99;  // 50 + 50 * 99 = 5,000 folders
constexpr int kFiles = 100000;

// As the sweep's benchmark: every 10th file an .exe, every 100th one of 13,000 bytes that the
// sweep opens and reads; at the root, a worm's files for the root pass to find.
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
    std::ofstream(root / "autorun.inf") << "[autorun]";
    fs::create_directories(root / "RECYCLER" / "S-1-5-21");
    std::ofstream(root / "RECYCLER" / "S-1-5-21" / "x.exe") << large;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace

int main(int argc, char** argv) {
    const bool own = argc < 2;
    const fs::path root =
        own ? fs::temp_directory_path() / ("tarvalis-bench-cli-" + std::to_string(::getpid()))
            : fs::path(argv[1]);
    if (own || !fs::exists(root)) {
        std::printf("generating %d files in %d folders under %s\n", kFiles,
                    kTopFolders * (kSubFolders + 1), root.c_str());
        Generate(root);
    }
    const fs::path config = root.string() + ".config";
    const std::string cli = "XDG_CONFIG_HOME='" + config.string() + "' '" TARVALIS_CLI "' clean '" +
                            root.string() + "' --dry-run > /dev/null";
    const std::string find =
        "find '" + root.string() + "' -type f -name '*.exe' -size +12487c > /dev/null";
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
