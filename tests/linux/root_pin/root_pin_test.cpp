// The drive's root stays the drive's root for the whole clean: a stick folder swapped for a
// link to another tree, or a stick lazily unmounted over its mount-point folder, after the
// clean began, leaves that other tree exactly as it was.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cleaning/clean_fixture.h"

namespace tarvalis::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t R = kAttrReadOnly, H = kAttrHidden, S = kAttrSystem;

// A tree that every rule of a clean would act on.
std::vector<Node> InfectedTree() {
    return {FileNode("bootex.log"),
            FileNode("autorun.inf", H | S, "[autorun]\nopen=x.exe\n"),
            FolderNode("recycler", H | S),
            FileNode("recycler/x.exe", R | H, ExecutableBytes(13000)),
            FolderNode("Documents", H | S),
            FileNode("Documents/letter.txt", H, "text"),
            FileNode("Documents.lnk", 0, "decoy"),
            FileNode("notes.txt", H | R, "notes"),
            FolderNode("Music", R),
            FileNode("Music/setup.exe", H, ExecutableBytes(20000))};
}

// Kind, mode, owner, bytes or target, and every xattr of each entry, links not followed.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> state;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::end(it); ++it) {
        const fs::path& p = it->path();
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0) {
            state[p.string()] = "gone";
            continue;
        }
        std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + " ";
        if (S_ISREG(st.st_mode)) what += ReadAll(p);
        if (S_ISLNK(st.st_mode)) what += fs::read_symlink(p).string();
        char names[4096];
        ssize_t n = ::llistxattr(p.c_str(), names, sizeof names);
        for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
            char value[256];
            ssize_t size = ::lgetxattr(p.c_str(), names + at, value, sizeof value);
            what += std::string(" ") + (names + at) + "=" +
                    std::string(value, static_cast<std::size_t>(std::max<ssize_t>(size, 0)));
        }
        state[p.string()] = what;
    }
    return state;
}

// How the drive is taken from under the clean.
enum class Swap { ForLink, LazyUnmount };

class RootPinTest : public CleanTest {
  protected:
    fs::path bait() const { return outside() / "bait"; }

    // Lays the stick out (on a tmpfs over the drive folder for a lazy unmount, whose covered
    // folder then holds the bait) and a bait tree beside it; false with why when it cannot.
    bool Prepare(Swap swap, std::string& why) {
        if (swap == Swap::ForLink) {
            fs::create_directory(bait());
            BuildLayout(bait(), InfectedTree());
            Layout(InfectedTree());
            return true;
        }
        if (::geteuid() != 0) {
            why = "mounting needs root";
            return false;
        }
        BuildLayout(drive(), InfectedTree());  // what the mount covers: the bait
        if (::mount("tarvalis-test", drive().c_str(), "tmpfs", 0, "size=8m,mode=0755") != 0) {
            why = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
            return false;
        }
        mounted_ = true;
        Layout(InfectedTree());
        return true;
    }

    void TakeAway(Swap swap) {
        if (swap == Swap::ForLink) {
            fs::rename(drive(), temp.path() / "unplugged");
            fs::create_directory_symlink(bait(), drive());
        } else {
            ASSERT_EQ(::umount2(drive().c_str(), MNT_DETACH), 0) << std::strerror(errno);
            mounted_ = false;
        }
    }

    fs::path BaitNow(Swap swap) const { return swap == Swap::ForLink ? bait() : drive(); }

    // Cleans, taking the drive away just before the first operation that `when` picks; the bait
    // must not change.
    using Pick = std::function<bool(long number, FaultyFileSystem::Op op, std::u16string_view)>;
    void CleanTakingAwayWhen(Swap swap, const Pick& when) {
        std::string why;
        if (!Prepare(swap, why)) GTEST_SKIP() << why;
        // The bait as it will be seen: through the link, or uncovered.
        const auto before = swap == Swap::ForLink ? Snapshot(bait()) : SnapshotCovered();
        bool taken = false;
        int countedBefore = 0;
        files.beforeEach = [&](long number, FaultyFileSystem::Op op, std::u16string_view path) {
            if (!taken && when(number, op, path)) {
                TakeAway(swap);
                taken = true;
                countedBefore = Counted();
            }
        };
        Run();
        files.beforeEach = nullptr;
        ASSERT_TRUE(taken) << "the clean ended before the point picked";
        EXPECT_EQ(Snapshot(BaitNow(swap)), before);
        EXPECT_EQ(Counted(), countedBefore) << "nothing is done once the drive is gone";
    }
    void CleanTakingAwayAt(Swap swap, long at) {
        CleanTakingAwayWhen(swap, [at](long number, auto, auto) { return number == at; });
    }
    // Right after the first fixed removal, bootex.log (deleted at once), has been made.
    void CleanTakingAwayAfterTheFirstRemoval(Swap swap) {
        bool removed = false;
        CleanTakingAwayWhen(
            swap, [&removed](long, FaultyFileSystem::Op op, std::u16string_view path) {
                if (removed) return true;
                removed = op == FaultyFileSystem::Op::DeleteFile && path.ends_with(u"\\bootex.log");
                return false;
            });
    }

    int Counted() const {
        const CleanCounters& c = program.counters;
        return c.virusesRemoved + c.junkRemoved + c.filesRestored + c.foldersRestored;
    }

    // The covered folder as it stood before the tmpfs went over it, read through a bind of
    // its parent's mount is not needed: it was laid out from the same tree just before.
    std::map<std::string, std::string> SnapshotCovered() {
        // Lay the same tree out beside and compare names relative to each root.
        const fs::path twin = outside() / "twin";
        fs::create_directory(twin);
        BuildLayout(twin, InfectedTree());
        auto state = Snapshot(twin);
        std::map<std::string, std::string> rebased;
        for (auto& [path, what] : state)
            rebased[(drive() / fs::relative(path, twin)).string()] = what;
        return rebased;
    }

    ~RootPinTest() override {
        if (mounted_) ::umount2(drive().c_str(), MNT_DETACH);
    }

    bool mounted_ = false;
};

TEST_F(RootPinTest, AStickSwappedForALinkAfterTheFirstRemovalLeavesTheLinkedTreeAlone) {
    // The swap comes before the second fixed name is tried.
    CleanTakingAwayAfterTheFirstRemoval(Swap::ForLink);
    if (HasFatalFailure() || IsSkipped()) return;
    EXPECT_FALSE(Exists(temp.path() / "unplugged" / "bootex.log"));
    EXPECT_TRUE(Exists(temp.path() / "unplugged" / "autorun.inf")) << "the rest was not reached";
}

TEST_F(RootPinTest, AStickLazilyUnmountedAfterTheFirstRemovalLeavesTheCoveredFolderAlone) {
    CleanTakingAwayAfterTheFirstRemoval(Swap::LazyUnmount);
    if (HasFatalFailure() || IsSkipped()) return;
    EXPECT_EQ(Counted(), 1) << "bootex.log, on the stick";
}

// The same at points spread over a whole clean: the fixed removals, the root pass, the sweep.
class RootPinAtEveryPoint : public RootPinTest,
                            public ::testing::WithParamInterface<std::tuple<Swap, int>> {};

TEST_P(RootPinAtEveryPoint, LeavesTheOtherTreeAlone) {
    // A clean of this tree takes about 56 operations; 30 points from the second on.
    const auto [swap, point] = GetParam();
    CleanTakingAwayAt(swap, 2 + point * 9 / 5);
}

INSTANTIATE_TEST_SUITE_P(Runs, RootPinAtEveryPoint,
                         ::testing::Combine(::testing::Values(Swap::ForLink, Swap::LazyUnmount),
                                            ::testing::Range(0, 30)),
                         [](const auto& run) {
                             return std::string(std::get<0>(run.param) == Swap::ForLink
                                                    ? "Link"
                                                    : "Unmount") +
                                    std::to_string(std::get<1>(run.param));
                         });

}  // namespace
}  // namespace tarvalis::test
