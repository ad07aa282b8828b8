// The reason given for an item left behind is that item's own, never one an earlier item left.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cli_process.h"
#include "support/drive_layout.h"
#include "support/temp_dir.h"

namespace tarvalis::test {
namespace {

namespace fs = std::filesystem;

// A worm's folder name held by a link to a file, or to a folder off the drive: the clean
// leaves it (no folder to empty, and nothing off the drive is looked at) and says why, after
// the fixed names before it that were not there failed with "no such file".
TEST(LeftBehindReason, ALinkLeftInPlaceOfAWormFolderSaysItIsALink) {
    TempDir temp;
    fs::create_directory(temp.path() / "outside");
    std::ofstream(temp.path() / "outside" / "file") << "outside";
    struct Case {
        const char* what;
        std::string target;
    } cases[] = {
        {"a link to a file off the drive", (temp.path() / "outside" / "file").string()},
        {"a link to a folder off the drive", (temp.path() / "outside").string()},
        {"a link to a file on the drive", "notes.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path stick = temp.path() / "stick";
        fs::create_directory(stick);
        BuildLayout(stick, {FileNode("notes.txt", 0, "mine"), LinkNode("recycler", c.target)});
        CliRun run;
        run.args = {"clean", stick.string()};
        const CliResult result = RunCli(run, temp.path() / "config");
        EXPECT_EQ(result.exitCode, 3) << result.out << result.err;
        EXPECT_EQ(result.err, "tarvalis-cli: " + (stick / "recycler").string() +
                                  " не удалена: ссылка, не папка\n");
        EXPECT_TRUE(fs::is_symlink(stick / "recycler"));
        EXPECT_EQ(ReadAll(temp.path() / "outside" / "file"), "outside");
        fs::remove_all(stick);
    }
}

}  // namespace
}  // namespace tarvalis::test
