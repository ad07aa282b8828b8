// The quarantine keeps what it deletes and gives it back exactly; restore cannot be turned
// against the drive or the host; the dry run does what the real run does. One row per fault.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "cli/quarantine.h"
#include "cli/restore.h"
#include "platform/linux/drive_map.h"
#include "platform/linux/linux_file_system.h"
#include "platform/linux/linux_host_files.h"
#include "support/drive_layout.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"
#include "text/text.h"
#include "tree_check.h"

namespace tarvalis::test {
namespace {

namespace fs = std::filesystem;

void SetTime(const fs::path& path, long seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

class Truth : public CliProcessTest {
  protected:
    Truth() {
        fs::create_directory(temp.path() / "outside");
        std::ofstream(temp.path() / "outside" / "keep.txt") << "not on the drive";
    }
    CliResult CliAs(std::vector<std::string> prefix, std::vector<std::string> args) {
        CliRun run;
        run.prefix = std::move(prefix);
        return Cli(std::move(args), run);
    }
};

TEST_F(Truth, QuarantineThenRestoreGivesBackEachDeletedEntryExactly) {
    struct Row {
        const char* fault;
        std::vector<Node> nodes;
        std::function<void(const fs::path&)> touch;
    };
    const std::vector<Row> rows = {
        {"names that differ only in case are two items",
         {FolderNode("FOUND.000"), FileNode("FOUND.000/A.txt", 0, "upper"),
          FileNode("FOUND.000/a.txt", 0, "lower"), FileNode("Report.lnk", 0, "R"),
          FileNode("report.lnk", 0, "r")},
         nullptr},
        {"the manifest names the entry the walk deleted",
         {FolderNode("RECYCLER"), FileNode("RECYCLER/a", 0, "first"), FolderNode("Recycler"),
          FileNode("Recycler/a", 0, "second")},
         nullptr},
        {"links come back as links",
         {FolderNode("Docs"), LinkNode("Photos.lnk", "../outside/keep.txt"), FolderNode("RECYCLER"),
          LinkNode("RECYCLER/docs", "../Docs"), LinkNode("RECYCLER/out", "/etc")},
         nullptr},
        {"permissions and times come back",
         {FolderNode("FOUND.000"), FileNode("FOUND.000/secret.txt", 0, "s"),
          FolderNode("FOUND.000/inner"), FileNode("FOUND.000/inner/ro.txt", 1, "ro"),
          FileNode("Hidden.lnk", 2 | 4, "h")},
         [](const fs::path& root) {
             ::chmod((root / "FOUND.000" / "secret.txt").c_str(), 0600);
             SetTime(root / "FOUND.000" / "secret.txt", 1000000000);
             SetTime(root / "FOUND.000" / "inner" / "ro.txt", 1000000001);
             SetTime(root / "FOUND.000" / "inner", 1000000002);
             SetTime(root / "FOUND.000", 1000000003);
             SetTime(root / "Hidden.lnk", 1000000004);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fault);
        const fs::path stick = Stick("stick", row.nodes);
        if (row.touch) row.touch(stick);
        const auto outside = TreeState(temp.path() / "outside");
        CleanAndRestore(stick, temp.path() / "q", temp.path() / "config", {"--remove-found"});
        EXPECT_EQ(TreeState(temp.path() / "outside"), outside);
        fs::remove_all(stick);
        fs::remove_all(temp.path() / "q");
    }
}

TEST_F(Truth, AnItemWhoseDeletionFailedIsMarkedSoAndRestoreLeavesItQuietly) {
    const fs::path stick = Stick("stick", {FileNode("a.lnk", 0, "a"), FileNode("b.lnk", 0, "b")});
    DriveMap map;
    map.Assign(u'E', stick);
    LinuxFileSystem files(map);
    FaultyFileSystem faulty(files);
    faulty.locked = {u"E:\\a.lnk"};
    LinuxHostFiles host(map);
    const std::u16string folder = Utf8ToUtf16((temp.path() / "q").string());
    {
        QuarantineFileSystem quarantine(faulty, host, u"E:", folder, u"2024-01-01T00:00:00Z");
        ASSERT_TRUE(quarantine.Begin(u"FLASH", u"0000-0001"));
        EXPECT_FALSE(quarantine.DeleteFile(u"E:\\a.lnk"));
        EXPECT_TRUE(quarantine.DeleteFile(u"E:\\b.lnk"));
        EXPECT_TRUE(quarantine.End());
    }
    const std::string manifest = ReadAll(temp.path() / "q" / "manifest.tsv");
    EXPECT_NE(manifest.find("\nkept\ta.lnk\n"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("\ndeleted\tb.lnk\n"), std::string::npos) << manifest;
    RestoreResult result = RestoreQuarantine(host, files, folder, u"E:", [] { return false; });
    EXPECT_TRUE(result.errors.empty()) << Utf16ToUtf8(result.errors.front());
    EXPECT_EQ(result.files, 1);
    EXPECT_EQ(ReadAll(stick / "a.lnk"), "a");
    EXPECT_EQ(ReadAll(stick / "b.lnk"), "b");
}

TEST_F(Truth, AFailedRestoreWriteLeavesNothingAndALaterOneSucceeds) {
    const std::string big(3000000, 'z');
    const fs::path stick =
        Stick("stick", {FolderNode("FOUND.000"), FileNode("FOUND.000/big", 0, big)});
    ASSERT_EQ(Cli({"clean", stick.string(), "--remove-found", "--quarantine",
                   (temp.path() / "q").string()})
                  .exitCode,
              0);
    ASSERT_FALSE(Exists(stick / "FOUND.000"));
    DriveMap map;
    map.Assign(u'E', stick);
    LinuxFileSystem files(map);
    LinuxHostFiles host(map);
    const std::u16string folder = Utf8ToUtf16(RunFolder(temp.path() / "q").string());
    {
        // A stick that fills up after a megabyte.
        struct rlimit old {
        }, small{1 << 20, 0};
        ::getrlimit(RLIMIT_FSIZE, &old);
        small.rlim_max = old.rlim_max;
        auto* previous = ::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &small);
        RestoreResult full = RestoreQuarantine(host, files, folder, u"E:", [] { return false; });
        ::setrlimit(RLIMIT_FSIZE, &old);
        ::signal(SIGXFSZ, previous);
        EXPECT_EQ(full.files, 0);
        EXPECT_EQ(full.errors.size(), 1u);
    }
    ASSERT_TRUE(Exists(stick / "FOUND.000"));
    EXPECT_TRUE(fs::is_empty(stick / "FOUND.000"));
    RestoreResult later = RestoreQuarantine(host, files, folder, u"E:", [] { return false; });
    EXPECT_TRUE(later.errors.empty());
    EXPECT_EQ(ReadAll(stick / "FOUND.000" / "big"), big);
}

TEST_F(Truth, RestoreTakesNothingButRegularFilesOfTheQuarantineItself) {
    struct Row {
        const char* fault;
        std::function<void(const fs::path& data)> plant;
    };
    const std::vector<Row> rows = {
        {"a pipe in place of a copy",
         [](const fs::path& data) {
             fs::remove(data / "FOUND.000" / "f.txt");
             ASSERT_EQ(::mkfifo((data / "FOUND.000" / "f.txt").c_str(), 0600), 0);
         }},
        {"a folder of data that links elsewhere",
         [this](const fs::path& data) {
             fs::create_directory(temp.path() / "elsewhere");
             fs::copy_file(data / "FOUND.000" / "f.txt", temp.path() / "elsewhere" / "f.txt");
             fs::remove_all(data / "FOUND.000");
             fs::create_directory_symlink(temp.path() / "elsewhere", data / "FOUND.000");
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fault);
        const fs::path stick =
            Stick("stick", {FolderNode("FOUND.000"), FileNode("FOUND.000/f.txt", 0, "secret")});
        const fs::path quarantine = temp.path() / "q";
        ASSERT_EQ(
            Cli({"clean", stick.string(), "--remove-found", "--quarantine", quarantine.string()})
                .exitCode,
            0);
        row.plant(RunFolder(quarantine) / "data");
        const CliResult restore = Cli({"restore", quarantine.string(), stick.string()});
        EXPECT_EQ(restore.exitCode, 1);
        EXPECT_NE(restore.err.find("нет копии FOUND.000\\f.txt"), std::string::npos) << restore.err;
        EXPECT_FALSE(Exists(stick / "FOUND.000" / "f.txt"));
        fs::remove_all(stick);
        fs::remove_all(quarantine);
        fs::remove_all(temp.path() / "elsewhere");
    }
}

TEST_F(Truth, TheDryRunDoesWhatARealRunDoesOnACopy) {
    const bool root = ::geteuid() == 0;
    struct Row {
        const char* fault;
        std::vector<Node> nodes;
        bool asNobody;
        std::function<void(const fs::path&)> touch;
    };
    const std::vector<Row> rows = {
        {"a link to a folder under a file rule is refused",
         {FolderNode("Docs", 2), LinkNode("Docs.lnk", "Docs"), LinkNode("desktop.ini", "Docs"),
          LinkNode("autorun.inf", "/tmp")},
         false,
         nullptr},
        {"names that differ only in case stay apart",
         {FileNode("autorun.inf", 2, "a"), FileNode("AUTORUN.INF", 2 | 4, "b"),
          FileNode("Autorun.Inf", 2, "c"), FolderNode("recycler"), FolderNode("RECYCLER", 2)},
         false,
         nullptr},
        {"a normal user's permissions",
         {FolderNode("FOUND.000"), FileNode("FOUND.000/x"), FileNode("rootfile.txt", 2),
          FileNode("Mine.lnk"), FileNode("Theirs.lnk"), FolderNode("ro", 1),
          FileNode("ro/desktop.ini"), FolderNode("Hidden", 2)},
         true,
         [](const fs::path& stick) {
             // The stick is the user's; some of what is on it is root's.
             for (auto& e : fs::recursive_directory_iterator(stick))
                 ::lchown(e.path().c_str(), 65534, 65534);
             ::chown(stick.c_str(), 65534, 65534);
             for (const char* name : {"FOUND.000", "FOUND.000/x", "rootfile.txt", "Theirs.lnk"})
                 ::lchown((stick / name).c_str(), 0, 0);
         }},
        {"a sticky folder that is not the user's",
         {FolderNode("recycler"), FileNode("recycler/mine"), FileNode("recycler/theirs")},
         true,
         [](const fs::path& stick) {
             for (auto& e : fs::recursive_directory_iterator(stick))
                 ::lchown(e.path().c_str(), 65534, 65534);
             ::chown(stick.c_str(), 65534, 65534);
             // Like /tmp: anyone writes in it, and deletes only what is theirs.
             ::chown((stick / "recycler").c_str(), 0, 0);
             ::chmod((stick / "recycler").c_str(), 01777);
             ::lchown((stick / "recycler" / "theirs").c_str(), 0, 0);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fault);
        if (row.asNobody && !root) continue;  // a normal user's run has no one else's files
        const fs::path dry = Stick("dry", row.nodes);
        const fs::path real = Stick("real", row.nodes);
        if (row.touch) {
            row.touch(dry);
            row.touch(real);
        }
        if (row.asNobody) ::chown(temp.path().c_str(), 0, 0), ::chmod(temp.path().c_str(), 0755);
        const auto prefix = row.asNobody ? AsNobody() : std::vector<std::string>{};
        const auto before = TreeState(dry);
        const CliResult dryRun =
            CliAs(prefix, {"clean", dry.string(), "--dry-run", "--json", "--remove-found"});
        const CliResult realRun =
            CliAs(prefix, {"clean", real.string(), "--json", "--remove-found"});
        // What the real run leaves behind (exit 3), the dry run says it would.
        EXPECT_EQ(dryRun.exitCode, realRun.exitCode) << dryRun.err << realRun.err;
        EXPECT_EQ(Comparable(dryRun.out), Comparable(realRun.out));
        EXPECT_EQ(TreeState(dry), before);
        fs::remove_all(dry);
        fs::remove_all(real);
    }
}

TEST_F(Truth, AQuarantineThatLeadsOntoTheDriveIsRefused) {
    const fs::path stick = Stick("stick", {FileNode("autorun.inf", 2), FolderNode("inner")});
    fs::create_directory_symlink(stick / "inner", temp.path() / "into");
    const auto before = TreeState(stick);
    const CliResult result =
        Cli({"clean", stick.string(), "--quarantine", (temp.path() / "into" / "q").string()});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(TreeState(stick), before);
}

}  // namespace
}  // namespace tarvalis::test
