// tarvalis-cli where a clean leaves something behind, where its output cannot be written, where
// names on the stick would drive the terminal, and where a folder is no stick at all.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "cli_process.h"
#include "support/drive_layout.h"
#include "support/temp_dir.h"

namespace tarvalis::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class CliSafetyTest : public ::testing::Test {
  protected:
    fs::path Stick(const std::string& name, const std::vector<Node>& nodes) {
        fs::path root = temp.path() / name;
        fs::create_directory(root);
        BuildLayout(root, nodes);
        return root;
    }
    CliResult Cli(std::vector<std::string> args, CliRun run = {}) {
        run.args = std::move(args);
        // Whatever goes wrong, the run ends: a hang fails the test instead of the suite.
        if (!run.interruptWhen) {
            const auto deadline = Clock::now() + std::chrono::seconds(60);
            run.interruptWhen = [deadline] { return Clock::now() > deadline; };
            run.signal = SIGKILL;
        }
        return RunCli(run, temp.path() / "config");
    }
    static std::size_t Lines(const std::string& text) {
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }
    TempDir temp;
};

// An infected executable in a folder of root's, cleaned by a normal user: the clean ends as
// usual, but says what it left and why, and exits 3.
TEST_F(CliSafetyTest, AnItemThatCouldNotBeRemovedGivesExit3AndALineWithItsReason) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make a folder that is not the user's";
    constexpr int kNobody = 65534;
    const fs::path stick =
        Stick("stick", {FileNode("autorun.inf", 2), FolderNode("locked"),
                        FileNode("locked/setup.exe", 0, ExecutableBytes(20000)), FolderNode("mine"),
                        FileNode("mine/setup.exe", 0, ExecutableBytes(20000))});
    // The user may reach the stick and owns it, all but the folder of root's.
    fs::permissions(temp.path(), fs::perms::owner_all | fs::perms::others_read |
                                     fs::perms::others_exec | fs::perms::group_read |
                                     fs::perms::group_exec);
    for (auto& e : fs::recursive_directory_iterator(stick))
        ASSERT_EQ(::lchown(e.path().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown(stick.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(::chown((stick / "locked").c_str(), 0, 0), 0);
    ASSERT_EQ(::chown((stick / "locked" / "setup.exe").c_str(), 0, 0), 0);
    fs::create_directory(temp.path() / "config");
    ASSERT_EQ(::chown((temp.path() / "config").c_str(), kNobody, kNobody), 0);

    // The path as the user knows it, under the stick's mount point; the reason in the user's
    // language.
    const std::string path = (stick / "locked" / "setup.exe").string();
    for (bool json : {false, true}) {
        SCOPED_TRACE(json ? "--json" : "report");
        CliRun run;
        run.asUid = kNobody;
        std::vector<std::string> args{"clean", stick.string()};
        if (json) args.push_back("--json");
        const CliResult result = Cli(args, run);
        if (result.exitCode == 126 || result.exitCode == 127)
            GTEST_SKIP() << "the program cannot be started as uid 65534 here: " << result.err;
        EXPECT_EQ(result.exitCode, 3) << result.out << result.err;
        EXPECT_EQ(result.err, "tarvalis-cli: " + path + " не удалён: нет прав\n");
        EXPECT_TRUE(Exists(stick / "locked" / "setup.exe"));
        EXPECT_FALSE(Exists(stick / "mine" / "setup.exe"));
        if (json) {
            EXPECT_NE(result.out.find(R"({"path":"locked/setup.exe","rule":"infected executable",)"
                                      R"("done":"deleted","succeeded":false,)"),
                      std::string::npos)
                << result.out;
        } else {
            // The report as the window shows it: the clean ended, one virus removed.
            EXPECT_NE(result.out.find("Готово!"), std::string::npos) << result.out;
        }
    }
    CliRun english;
    english.asUid = kNobody;
    english.env["LANG"] = "en_US.UTF-8";
    const CliResult result = Cli({"clean", stick.string()}, english);
    EXPECT_EQ(result.exitCode, 3) << result.out << result.err;
    EXPECT_EQ(result.err, "tarvalis-cli: " + path + " not deleted: permission denied\n");
}

// Names that were never there and entries that need no change are no failures.
TEST_F(CliSafetyTest, ACleanThatLeftNothingBehindExits0WithNothingOnStandardError) {
    const fs::path stick =
        Stick("stick", {FileNode("autorun.inf", 2), FileNode("plain.txt"), FolderNode("Фото", 2)});
    const CliResult result = Cli({"clean", stick.string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
}

// Only a reader gone from the pipe ends the output quietly.
TEST_F(CliSafetyTest, AnOutputThatCannotBeWrittenIsAnErrorNotASuccess) {
    const fs::path stick = Stick("stick", {FileNode("autorun.inf", 2), FolderNode("Фото", 2)});
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool closed;  // standard output closed, else /dev/full
        const char* reason;
    } cases[] = {
        {"list on a full disk", {"list"}, false, "нет места"},
        {"clean --json on a full disk", {"clean", stick.string(), "--json"}, false, "нет места"},
        {"clean on a full disk", {"clean", stick.string()}, false, "нет места"},
        {"watch --now --json on a full disk", {"watch", "--now", "--json"}, false, "нет места"},
        {"list, output closed", {"list"}, true, "поток закрыт"},
        {"clean --json, output closed", {"clean", stick.string(), "--json"}, true, "поток закрыт"},
        {"watch --now --json, output closed", {"watch", "--now", "--json"}, true, "поток закрыт"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CliRun run;
        run.env["TARVALIS_EXTRA_DRIVES"] = stick.string();
        if (c.closed)
            run.noOutput = true;
        else
            run.outputFile = "/dev/full";
        const CliResult result = Cli(c.args, run);
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_EQ(result.err, std::string("tarvalis-cli: не удалось записать стандартный вывод: ") +
                                  c.reason + "\n");
    }
    // In English the stream and the reason too.
    for (bool closed : {false, true}) {
        CliRun run;
        run.env["LANG"] = "C";
        run.env["TARVALIS_EXTRA_DRIVES"] = stick.string();
        if (closed)
            run.noOutput = true;
        else
            run.outputFile = "/dev/full";
        const CliResult result = Cli({"list"}, run);
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_EQ(result.err, std::string("tarvalis-cli: cannot write standard output: ") +
                                  (closed ? "the stream is closed" : "no space left") + "\n");
    }
    // A closed pipe stays quiet, with the command's own code.
    CliRun run;
    run.closeOutput = true;
    const CliResult piped = Cli({"clean", stick.string(), "--json"}, run);
    EXPECT_EQ(piped.exitCode, 0);
    EXPECT_EQ(piped.err, "");
}

// Bytes that a terminal would take as commands, in a folder's name on the stick.
constexpr char kHostileName[] = "\x1b]0;pwned\x07\x1b[2J\nline\xe2\x80\xae";

bool HasRawControl(const std::string& text, bool lineEndsAllowed) {
    for (unsigned char c : text) {
        if (c == '\r' || (lineEndsAllowed && c == '\n')) continue;
        if (c < 0x20 || c == 0x7f) return true;
    }
    // U+202E and the C1 controls, in UTF-8.
    return text.find("\xe2\x80\xae") != std::string::npos ||
           text.find("\xc2\x9b") != std::string::npos;
}

TEST_F(CliSafetyTest, NamesFromTheStickReachTheTerminalEscaped) {
    // The progress line, while the sweep is inside the folder.
    std::vector<Node> nodes{FileNode("autorun.inf", 2), FolderNode(kHostileName)};
    for (int d = 0; d < 40; ++d) {
        const std::string folder = std::string(kHostileName) + "/d" + std::to_string(d);
        nodes.push_back(FolderNode(folder));
        for (int f = 0; f < 250; ++f)
            nodes.push_back(
                FileNode(folder + "/f" + std::to_string(f) + ".exe", 0, std::string(13000, 'M')));
    }
    const fs::path stick = Stick("stick", nodes);
    CliRun run;
    run.errorOnTerminal = true;
    const CliResult progress = Cli({"clean", stick.string(), "--dry-run"}, run);
    EXPECT_EQ(progress.exitCode, 0);
    EXPECT_NE(progress.err.find("\\x1b]0;pwned\\x07\\x1b[2J\\x0aline\\u202e"), std::string::npos)
        << progress.err;
    EXPECT_FALSE(HasRawControl(progress.err, false)) << progress.err;

    // An error line: a decoy that cannot be copied to the quarantine is kept, and said so.
    const fs::path small = Stick("small", {FileNode("autorun.inf", 2)});
    const fs::path decoy = small / (std::string(kHostileName) + ".lnk");
    ASSERT_EQ(::mkfifo(decoy.c_str(), 0644), 0);
    const CliResult error =
        Cli({"clean", small.string(), "--quarantine", (temp.path() / "q").string()});
    EXPECT_EQ(error.exitCode, 3);
    EXPECT_EQ(Lines(error.err), 1u) << error.err;
    EXPECT_NE(error.err.find(small.string() + "/\\x1b]0;pwned"), std::string::npos) << error.err;
    EXPECT_FALSE(HasRawControl(error.err, true)) << error.err;
}

// "/" in any spelling, and folders holding it, are no stick; a folder elsewhere still is one.
TEST_F(CliSafetyTest, TheRootFolderIsRefusedWithoutHdd) {
    std::string up;
    for (fs::path p = fs::current_path(); p != p.root_path(); p = p.parent_path()) up += "../";
    const fs::path link = temp.path() / "to-root";
    fs::create_directory_symlink("/", link);
    struct Case {
        std::string given;
        const char* message;
    } cases[] = {
        {"/", "«/» — несъёмный диск; чтобы лечить его, добавьте --hdd"},
        {"//", "несъёмный диск"},
        {"/.", "несъёмный диск"},
        {"/tmp/..", "несъёмный диск"},
        {up.empty() ? "." : up, "несъёмный диск"},
        {up + ".", "несъёмный диск"},
        {link.string(), "нет такого носителя или папки"},
        {"", "не носитель"},
    };
    for (const auto& c : cases) {
        for (const char* extra : {"--dry-run", "--json"}) {
            SCOPED_TRACE(c.given + " " + extra);
            const CliResult result = Cli({"clean", c.given, extra});
            EXPECT_EQ(result.exitCode, 2);
            EXPECT_EQ(result.out, "");
            EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
            EXPECT_EQ(Lines(result.err), 1u) << result.err;
        }
    }
    // With --hdd it is taken, here as a dry run only.
    const fs::path stick = Stick("stick", {FileNode("autorun.inf", 2)});
    const CliResult plain = Cli({"clean", stick.string(), "--dry-run"});
    EXPECT_EQ(plain.exitCode, 0) << plain.err;
    const CliResult hdd = Cli({"clean", stick.string(), "--dry-run", "--hdd"});
    EXPECT_EQ(hdd.exitCode, 0) << hdd.err;
}

}  // namespace
}  // namespace tarvalis::test
