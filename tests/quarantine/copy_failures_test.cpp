// Files whose copy fails: each is tried once (once more after its attributes are reset), never
// deleted, and its reason is told in the user's language.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "cleaning/clean_drive.h"
#include "cli/messages.h"
#include "cli/quarantine.h"
#include "cli_process.h"
#include "platform/linux/drive_map.h"
#include "platform/linux/linux_file_system.h"
#include "platform/linux/linux_host_files.h"
#include "support/drive_layout.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"
#include "text/text.h"

namespace tarvalis::test {
namespace {

namespace fs = std::filesystem;

std::string Name(const char* stem, int i) {
    return std::string(stem) + std::to_string(i) + ".CHK";
}

// A FOUND.000 of `good` files and `bad` ones, the bad ones among the first listed or not, as the
// directory's order has it.
struct Found {
    Found(const fs::path& stick, int good, int bad) {
        std::vector<Node> nodes{FolderNode("FOUND.000")};
        for (int i = 0; i < good; ++i)
            nodes.push_back(FileNode("FOUND.000/" + Name("G", i), 0, "good " + std::to_string(i)));
        for (int i = 0; i < bad; ++i) {
            nodes.push_back(FileNode("FOUND.000/" + Name("B", i), 0, "bad"));
            badPaths.push_back(u"E:\\FOUND.000\\" + Utf8ToUtf16(Name("B", i)));
        }
        BuildLayout(stick, nodes);
    }
    std::vector<std::u16string> badPaths;
};

// How many times each file was read, the copy's own reads being all there are here.
std::map<std::u16string, int> Reads(const FaultyFileSystem& faulty) {
    std::map<std::u16string, int> reads;
    for (const auto& call : faulty.calls)
        if (call.op == FaultyFileSystem::Op::ReadAt) ++reads[call.path];
    return reads;
}

// What a clean with a quarantine stacks on E:, over a file system whose reads of the paths in
// faulty.unreadable fail.
struct QuarantineOverFaults {
    QuarantineOverFaults(DriveMap& map, const std::u16string& folder,
                         std::u16string time = u"2024-01-01T00:00:00Z")
        : files(map), faulty(files), host(map), quarantine(faulty, host, u"E:", folder, time) {}
    LinuxFileSystem files;
    FaultyFileSystem faulty;
    LinuxHostFiles host;
    QuarantineFileSystem quarantine;
};

class CopyFailures : public ::testing::Test {
  protected:
    CopyFailures()
        : stick(temp.path() / "stick"), folder(Utf8ToUtf16((temp.path() / "q").string())) {
        fs::create_directory(stick);
        map.Assign(u'E', stick);
    }
    ~CopyFailures() override { SetLanguage(Language::Russian); }
    // An empty stick, and no quarantine yet.
    void FreshStick() {
        fs::remove_all(stick);
        fs::remove_all(temp.path() / "q");
        fs::create_directory(stick);
    }
    TempDir temp;
    fs::path stick;
    std::u16string folder;
    DriveMap map;
};

TEST_F(CopyFailures, EachFailedCopyIsTriedAFixedNumberOfTimesHoweverManyDeletionsFollow) {
    // The folder's files are copied ahead in batches; a failed one used to be tried again by
    // every later batch and every later deletion.
    constexpr int kBad = 40;
    for (const int good : {300, 900}) {
        SCOPED_TRACE(good);
        FreshStick();
        const Found found(stick, good, kBad);
        QuarantineOverFaults stack(map, folder);
        FaultyFileSystem& faulty = stack.faulty;
        QuarantineFileSystem& quarantine = stack.quarantine;
        faulty.unreadable = found.badPaths;
        ASSERT_TRUE(quarantine.Begin(u"FLASH", u"0000-0001"));
        EXPECT_EQ(ForceDeleteFolder(quarantine, u"E:\\FOUND.000"), 0);  // the bad ones stay
        ASSERT_TRUE(quarantine.End());

        const auto reads = Reads(faulty);
        int badReads = 0;
        for (const auto& path : found.badPaths) {
            const int n = reads.count(path) ? reads.at(path) : 0;
            // Once ahead, once more after the clean resets its attributes.
            EXPECT_GE(n, 1) << Utf16ToUtf8(path);
            EXPECT_LE(n, 2) << Utf16ToUtf8(path);
            badReads += n;
            // Kept, with the reason the report and the JSON give.
            EXPECT_EQ(Utf16ToUtf8(quarantine.ReasonFor(path)),
                      "не удалён: файл на носителе не удалось прочитать");
        }
        EXPECT_LE(badReads, 2 * kBad);
        for (int i = 0; i < good; ++i) {
            // Copied once: one read of its bytes and one that finds the end.
            const std::u16string path = u"E:\\FOUND.000\\" + Utf8ToUtf16(Name("G", i));
            EXPECT_EQ(reads.count(path) ? reads.at(path) : 0, 2) << Utf16ToUtf8(path);
            EXPECT_FALSE(Exists(stick / "FOUND.000" / Name("G", i)));
        }
        for (int i = 0; i < kBad; ++i)
            EXPECT_EQ(ReadAll(stick / "FOUND.000" / Name("B", i)), "bad") << i;
        // The manifest names what went, and nothing of what stayed.
        const std::string manifest = ReadAll(temp.path() / "q" / "manifest.tsv");
        EXPECT_EQ(manifest.find("\tFOUND.000\\B"), std::string::npos);
        EXPECT_EQ(static_cast<int>(std::count(manifest.begin(), manifest.end(), '\n')),
                  2 + 2 * good);
    }
}

TEST_F(CopyFailures, AFileThatTheResetMakesReadableIsCopiedAndDeleted) {
    // As a mode-0000 file is to its owner: unreadable when its batch is copied ahead, readable
    // once the clean has reset its attributes.
    const Found found(stick, 20, 5);
    QuarantineOverFaults stack(map, folder);
    FaultyFileSystem& faulty = stack.faulty;
    QuarantineFileSystem& quarantine = stack.quarantine;
    faulty.unreadable = found.badPaths;
    faulty.beforeEach = [&](long, FaultyFileSystem::Op op, std::u16string_view path) {
        if (op != FaultyFileSystem::Op::SetAttributes) return;
        auto& list = faulty.unreadable;
        list.erase(
            std::remove_if(list.begin(), list.end(),
                           [&](const std::u16string& p) { return EqualsIgnoreCase(p, path); }),
            list.end());
    };
    ASSERT_TRUE(quarantine.Begin(u"FLASH", u"0000-0001"));
    EXPECT_EQ(ForceDeleteFolder(quarantine, u"E:\\FOUND.000"), 1);
    ASSERT_TRUE(quarantine.End());
    EXPECT_FALSE(Exists(stick / "FOUND.000"));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(ReadAll(temp.path() / "q" / "data" / "FOUND.000" / Name("B", i)), "bad") << i;
}

TEST_F(CopyFailures, AFileLeftAloneSinceItsCopyFailedIsNotTriedAgain) {
    // A deletion asked twice with nothing changed between: the second is refused by what the
    // first found.
    BuildLayout(stick, {FileNode("a.lnk", 0, "a")});
    QuarantineOverFaults stack(map, folder);
    FaultyFileSystem& faulty = stack.faulty;
    QuarantineFileSystem& quarantine = stack.quarantine;
    faulty.unreadable = {u"E:\\a.lnk"};
    ASSERT_TRUE(quarantine.Begin(u"FLASH", u"0000-0001"));
    EXPECT_FALSE(quarantine.DeleteFile(u"E:\\a.lnk"));
    EXPECT_FALSE(quarantine.DeleteFile(u"E:\\a.lnk"));
    EXPECT_EQ(Reads(faulty)[u"E:\\a.lnk"], 1);
    // After a reset of its attributes it gets one more try, which now succeeds.
    faulty.unreadable.clear();
    EXPECT_TRUE(quarantine.SetAttributes(u"E:\\a.lnk", kAttrNormal));
    EXPECT_TRUE(quarantine.DeleteFile(u"E:\\a.lnk"));
    EXPECT_FALSE(Exists(stick / "a.lnk"));
    EXPECT_EQ(ReadAll(temp.path() / "q" / "data" / "a.lnk"), "a");
}

TEST_F(CopyFailures, TheReasonIsInTheLanguageOfTheCommandLine) {
    struct Row {
        Language language;
        const char* unreadable;
        const char* changed;
    };
    const Row rows[] = {
        {Language::Russian, "не удалён: файл на носителе не удалось прочитать",
         "не удалён: файл изменился после копирования"},
        {Language::English, "not deleted: the file on the drive cannot be read",
         "not deleted: the file changed after it was copied"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.unreadable);
        SetLanguage(row.language);
        FreshStick();
        BuildLayout(stick, {FileNode("a.lnk", 0, "a"), FolderNode("FOUND.000"),
                            FileNode("FOUND.000/x", 0, "x"), FileNode("FOUND.000/y", 0, "y")});
        QuarantineOverFaults stack(map, folder, u"t");
        QuarantineFileSystem& quarantine = stack.quarantine;
        stack.faulty.unreadable = {u"E:\\a.lnk"};
        ASSERT_TRUE(quarantine.Begin(u"FLASH", u"0000-0001"));
        EXPECT_FALSE(quarantine.DeleteFile(u"E:\\a.lnk"));
        EXPECT_EQ(Utf16ToUtf8(quarantine.ReasonFor(u"E:\\a.lnk")), row.unreadable);

        // Both files of the folder are copied with the first deletion; the second then changes.
        auto listing = quarantine.OpenListing(u"E:\\FOUND.000\\", false);
        ASSERT_TRUE(listing);
        EXPECT_TRUE(quarantine.DeleteFile(u"E:\\FOUND.000\\x"));
        std::ofstream(stick / "FOUND.000" / "y", std::ios::app) << "changed";
        const timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (stick / "FOUND.000" / "y").c_str(), later, 0), 0);
        EXPECT_FALSE(quarantine.DeleteFile(u"E:\\FOUND.000\\y"));
        EXPECT_EQ(Utf16ToUtf8(quarantine.ReasonFor(u"E:\\FOUND.000\\y")), row.changed);
    }
}

// The program itself, its locale chosen as a user's would be: the reason on standard error and
// in the JSON.
TEST_F(CopyFailures, TheCommandLineGivesTheReasonInTheUsersLanguage) {
    struct Row {
        std::map<std::string, std::string> env;
        const char* reason;
    };
    const Row rows[] = {
        {{}, "не удалён: файл на носителе не удалось прочитать"},
        {{{"LC_ALL", "C"}}, "not deleted: the file on the drive cannot be read"},
        {{{"LANG", "en_GB.UTF-8"}}, "not deleted: the file on the drive cannot be read"},
        {{{"LC_ALL", "ru_RU.UTF-8"}}, "не удалён: файл на носителе не удалось прочитать"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        FreshStick();
        BuildLayout(stick, {FileNode("a.lnk")});
        std::ofstream(stick / ".tarvalis-label") << "FLASH\n";
        // A pipe in a decoy's name cannot be opened for reading, so it has no copy.
        ASSERT_EQ(::mkfifo((stick / "Photos.lnk").c_str(), 0644), 0);
        for (const bool json : {false, true}) {
            CliRun run;
            run.args = {"clean", stick.string(), "--quarantine", (temp.path() / "q").string()};
            if (json) run.args.push_back("--json");
            run.env = row.env;
            const CliResult result = RunCli(run, temp.path() / "config");
            EXPECT_EQ(result.exitCode, 3) << result.err;
            EXPECT_EQ(result.err,
                      "tarvalis-cli: " + (stick / "Photos.lnk").string() + " " + row.reason + "\n");
            if (json) {
                EXPECT_NE(result.out.find("\"reason\":\"" + std::string(row.reason) + "\""),
                          std::string::npos)
                    << result.out;
            }
        }
        EXPECT_TRUE(Exists(stick / "Photos.lnk"));
    }
}

}  // namespace
}  // namespace tarvalis::test
