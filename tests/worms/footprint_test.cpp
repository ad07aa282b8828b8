// Each footprint laid out as a stick on a real folder with real attributes, cured once through
// the command line's dry run and once for real: the dry run leaves the stick as it was and
// takes the same turns, and the cure leaves exactly the owner's entries, visible where the
// worm had hidden them.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cleaning/clean_drive.h"
#include "cli/dry_run_file_system.h"
#include "core/controls.h"
#include "core/program.h"
#include "platform/linux/linux_file_system.h"
#include "support/drive_layout.h"
#include "support/fake_platform.h"
#include "support/temp_dir.h"
#include "support/text_print.h"
#include "text/text.h"
#include "worms/footprints.h"

namespace tarvalis::test {
namespace {

namespace fs = std::filesystem;
using worms::Footprint;

std::string Bytes(std::u16string_view relative) {
    std::string path = Utf16ToUtf8(relative);
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

struct Action {
    std::u16string path;
    CleanRule rule;
    CleanAction action;
    bool succeeded;
    bool operator==(const Action&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Action& a) {
    return out << N(a.path) << " rule " << static_cast<int>(a.rule) << " action "
               << static_cast<int>(a.action) << (a.succeeded ? " done" : " failed");
}

struct Outcome {
    std::vector<Action> actions;
    CleanCounters counters;
};

// One clean of E: through the given file system, on this thread.
Outcome Clean(FileSystem& files) {
    FakeWindowSystem windows;
    FakeVolumes volumes;
    FakeSystem system;
    NullRegistry registry;
    Program program{Platform{windows, volumes, files, registry, system}};
    windows.CreateControl(ControlSpecOf(DriveList));
    windows.ListAppend(DriveList, u"KINGSTON - E:");
    windows.Select(DriveList, 0);
    windows.CreateControl(ControlSpecOf(LogView));
    program.uiState = std::u16string(ui::Scanning);
    Outcome outcome;
    program.cleanObserver = [&](const CleanRecord& r) {
        outcome.actions.push_back({std::u16string(r.path), r.rule, r.action, r.succeeded});
    };
    CleanDrive(program);
    EXPECT_EQ(GetUiState(program), ui::Scanned);
    outcome.counters = program.counters;
    return outcome;
}

std::map<std::u16string, worms::Expected> TreeOf(const fs::path& root) {
    std::map<std::u16string, worms::Expected> tree;
    for (auto& e : fs::recursive_directory_iterator(root)) {
        std::u16string relative = Utf8ToUtf16(fs::relative(e.path(), root).string());
        for (char16_t& c : relative)
            if (c == u'/') c = u'\\';
        worms::Expected entry;
        entry.folder = e.is_directory() && !e.is_symlink();
        if (!entry.folder) entry.content = ReadAll(e.path());
        entry.hidden = StoredAttributes(e.path()) & (kAttrHidden | kAttrSystem);
        tree[relative] = entry;
    }
    return tree;
}

void ExpectTree(const std::map<std::u16string, worms::Expected>& actual,
                const std::map<std::u16string, worms::Expected>& expected) {
    for (const auto& [path, e] : expected) {
        SCOPED_TRACE(N(path));
        auto it = actual.find(path);
        ASSERT_NE(it, actual.end()) << "an owner's entry is lost";
        EXPECT_EQ(it->second.folder, e.folder);
        EXPECT_EQ(it->second.content, e.content);
        EXPECT_EQ(it->second.hidden, e.hidden) << "its hidden and system bits";
    }
    for (const auto& [path, e] : actual)
        EXPECT_TRUE(expected.count(path)) << N(path) << " is left on the stick";
}

void CureEach(const std::vector<Footprint>& rows) {
    for (const Footprint& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir temp;
        const fs::path stick = temp.path() / "stick";
        fs::create_directory(stick);
        std::vector<Node> nodes;
        for (const auto& e : row.stick) {
            nodes.push_back(e.folder ? FolderNode(Bytes(e.path), e.attributes)
                                     : FileNode(Bytes(e.path), e.attributes, e.content));
        }
        BuildLayout(stick, nodes);
        DriveMap map;
        map.Assign(u'E', stick);
        LinuxFileSystem real{map};

        const auto before = TreeOf(stick);
        DryRunFileSystem dryRun(real);
        const Outcome dry = Clean(dryRun);
        EXPECT_TRUE(TreeOf(stick) == before) << "the dry run changed the stick";

        const Outcome cure = Clean(real);
        EXPECT_EQ(cure.counters.foldersRestored, row.folders);
        EXPECT_EQ(cure.counters.filesRestored, row.files);
        EXPECT_EQ(cure.counters.virusesRemoved, row.viruses);
        EXPECT_EQ(cure.counters.junkRemoved, row.junk);
        ExpectTree(TreeOf(stick), worms::ExpectedAfter(row));

        EXPECT_EQ(dry.actions, cure.actions) << "the dry run takes other turns";
        EXPECT_EQ(dry.counters.foldersRestored, cure.counters.foldersRestored);
        EXPECT_EQ(dry.counters.filesRestored, cure.counters.filesRestored);
        EXPECT_EQ(dry.counters.virusesRemoved, cure.counters.virusesRemoved);
        EXPECT_EQ(dry.counters.junkRemoved, cure.counters.junkRemoved);
    }
}

TEST(WormFootprints, NoPayloadLeftEveryOwnersEntryVisibleNoneLost) {
    CureEach(worms::WormFootprints());
}

// cmd's /R, its old synonym of /C, is not taken by the command-line resolver yet: the payload
// that Raspberry Robin's shortcut feeds to cmd through "<" stays.
TEST(WormFootprints, CmdSlashRAsRaspberryRobinWritesIt) {
    CureEach(worms::PendingFootprints());
}

TEST(CleanSticks, EveryOwnersEntryStaysWhereItWas) {
    CureEach(worms::CleanSticks());
}

}  // namespace
}  // namespace tarvalis::test
