// Random stick trees, seeded: a dry run predicts a real run on a copy action for action, and
// a quarantine then restore gives back every deleted entry exactly, writing nowhere else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include "support/drive_layout.h"
#include "support/temp_dir.h"
#include "tree_check.h"

namespace tarvalis::test {
namespace {

namespace fs = std::filesystem;

int TreeCount() {
    const char* given = std::getenv("TARVALIS_RANDOM_TREES");
    return given ? std::atoi(given) : 30;
}

// Names a worm leaves and a user keeps, several in more than one letter case.
const std::vector<std::string> kRootNames = {
    "autorun.inf", "AUTORUN.INF", "desktop.ini", "Desktop.ini", "Report.lnk", "report.lnk",
    "Photos.lnk",  "x.exe",       "FOUND.000",   "found.001",   "RECYCLER",   "Recycler",
    "recycler",    "napulj",      "Docs",        "plain.txt",   "~$tmp.docx", "Фото",
    "Thumbs.db",   "pmp_usb.ini", "$RECYCLE.BIN"};
const std::vector<std::string> kInnerNames = {"A.txt", "a.txt", "setup.exe", "doc.docx",
                                              "inner", "INNER", "x.lnk",     "data.bin"};

struct Tree {
    std::vector<Node> nodes;
    std::vector<std::pair<std::string, mode_t>> modes;
    std::vector<std::pair<std::string, long>> times;
};

Tree RandomTree(unsigned seed) {
    std::mt19937 random(seed);
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const std::uint32_t kAttributes[] = {0, 0, 2, 2 | 4, 1, 32};
    Tree tree;
    std::set<std::string> taken;
    auto content = [&] {
        if (pick(6) == 0) return ExecutableBytes(13000);
        return std::string(static_cast<std::size_t>(pick(3000)), static_cast<char>('a' + pick(26)));
    };
    // Folders come before what they hold; a name is taken once.
    std::function<void(const std::string&, int)> fill = [&](const std::string& folder, int depth) {
        const int count = pick(depth == 0 ? 9 : 5);
        for (int i = 0; i < count; ++i) {
            const auto& names = depth == 0 ? kRootNames : kInnerNames;
            const std::string path =
                folder + names[static_cast<std::size_t>(pick(static_cast<int>(names.size())))];
            if (!taken.insert(path).second) continue;
            const int kind = pick(10);
            if (kind < 3 && depth < 3) {
                tree.nodes.push_back(FolderNode(path, kAttributes[pick(5)] & ~1u));
                fill(path + "/", depth + 1);
            } else if (kind == 3) {
                // A link to a folder of the drive, to one outside, or to a file.
                const char* targets[] = {"Docs", "../outside", "/etc", "plain.txt"};
                tree.nodes.push_back(LinkNode(path, depth == 0 ? targets[pick(4)] : "../Docs"));
            } else {
                tree.nodes.push_back(FileNode(path, kAttributes[pick(6)], content()));
                if (pick(3) == 0) tree.modes.push_back({path, pick(2) ? 0600u : 0640u});
            }
            if (kind != 3 && pick(2) == 0)
                tree.times.push_back({path, 900000000 + pick(100000000)});
        }
    };
    fill("", 0);
    return tree;
}

fs::path Lay(const fs::path& root, const Tree& tree) {
    fs::create_directory(root);
    BuildLayout(root, tree.nodes);
    for (const auto& [path, mode] : tree.modes) ::chmod((root / path).c_str(), mode);
    // Deepest first, so that a folder keeps the time it is given.
    for (auto it = tree.times.rbegin(); it != tree.times.rend(); ++it) {
        const timespec times[2] = {{it->second, 0}, {it->second, 5000}};
        ::utimensat(AT_FDCWD, (root / it->first).c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    std::ofstream(root / ".tarvalis-label") << "FLASH\n";
    return root;
}

TEST(RandomTrees, DryRunPredictsTheRealRunAndTheQuarantineGivesEverythingBack) {
    TempDir temp;
    fs::create_directory(temp.path() / "outside");
    std::ofstream(temp.path() / "outside" / "keep.txt") << "not on the drive";
    const int count = TreeCount();
    for (int seed = 1; seed <= count; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const Tree tree = RandomTree(static_cast<unsigned>(seed));
        const fs::path dry = Lay(temp.path() / "dry", tree);
        const fs::path real = Lay(temp.path() / "real", tree);
        const auto outside = TreeState(temp.path() / "outside");
        const auto before = TreeState(dry);
        const std::vector<std::string> options{"--remove-found", "--remove-office-temp"};

        CliRun dryRun;
        dryRun.args = {"clean", dry.string(), "--dry-run", "--json"};
        dryRun.args.insert(dryRun.args.end(), options.begin(), options.end());
        const CliResult predicted = RunCli(dryRun, temp.path() / "config");
        EXPECT_TRUE(predicted.exitCode == 0 || predicted.exitCode == 3) << predicted.err;
        EXPECT_EQ(TreeState(dry), before);

        const std::string done =
            CleanAndRestore(real, temp.path() / "q", temp.path() / "config", options);
        EXPECT_EQ(Comparable(predicted.out), Comparable(done));
        EXPECT_EQ(TreeState(temp.path() / "outside"), outside);
        // Nothing beside the sticks, the quarantine, the settings and the outside folder.
        std::set<std::string> top;
        for (auto& e : fs::directory_iterator(temp.path())) top.insert(e.path().filename());
        EXPECT_EQ(top, (std::set<std::string>{"dry", "real", "q", "outside"}));
        if (::testing::Test::HasFailure()) break;
        fs::remove_all(dry);
        fs::remove_all(real);
        fs::remove_all(temp.path() / "q");
    }
}

}  // namespace
}  // namespace tarvalis::test
