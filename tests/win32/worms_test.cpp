// The footprints of the Linux suite laid out on a drive Wine maps, with Windows' own
// attributes, and cured by the Windows build's file system: once through the command line's
// dry run, which must leave the drive as it was and take the same turns, and once for real.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "cleaning/clean_drive.h"
#include "cli/dry_run_file_system.h"
#include "core/controls.h"
#include "core/program.h"
#include "platform/win32/wide.h"
#include "support/clean_on_worker.h"
#include "support/text_print.h"
#include "win32/wine_drives.h"
#include "win32/wine_platform.h"
#include "worms/footprints.h"

namespace tarvalis {
namespace {

namespace wine = test::wine;
using test::worms::Expected;
using test::worms::Footprint;

struct Action {
    std::u16string path;
    CleanRule rule;
    CleanAction action;
    bool succeeded;
    bool operator==(const Action&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Action& a) {
    return out << test::N(a.path) << " rule " << static_cast<int>(a.rule) << " action "
               << static_cast<int>(a.action) << (a.succeeded ? " done" : " failed");
}

std::wstring F(const std::u16string& relative) {
    return std::wstring(wine::kPlainDrive) + L"\\" + win32::Wide(relative);
}

std::string ReadWhole(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<unreadable>";
    std::string bytes;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) bytes.append(buffer, n);
    CloseHandle(file);
    return bytes;
}

// Every entry under the drive, by its path relative to the root.
void TreeOf(const std::u16string& relative, std::map<std::u16string, Expected>& tree) {
    WIN32_FIND_DATAW data;
    const std::wstring pattern =
        (relative.empty() ? std::wstring(wine::kPlainDrive) : F(relative)) + L"\\*";
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::u16string name = win32::Utf16(data.cFileName);
        if (name == u"." || name == u"..") continue;
        const std::u16string path = relative.empty() ? name : relative + u"\\" + name;
        Expected e;
        e.folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        e.hidden = data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
        if (!e.folder) e.content = ReadWhole(F(path));
        tree[path] = e;
        if (e.folder) TreeOf(path, tree);
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

std::map<std::u16string, Expected> Tree() {
    std::map<std::u16string, Expected> tree;
    TreeOf({}, tree);
    return tree;
}

class CleaningWormsTest : public wine::WinePlatformTest {
  protected:
    void SetUp() override {
        wine::EmptyFolder(wine::kPlainDrive);
        OpenMainWindowWithDriveList(248);
        windows_.CreateControl(ControlSpecOf(LogView));
        windows_.ListAppend(DriveList, test::U("Без названия - F:"));
        SendMessageW(windows_.ControlHandle(DriveList), LB_SETCURSEL, 0, 0);
    }
    void TearDown() override { wine::EmptyFolder(wine::kPlainDrive); }

    void LayOut(const Footprint& row) {
        wine::EmptyFolder(wine::kPlainDrive);
        for (const auto& e : row.stick) {
            SCOPED_TRACE(test::N(e.path));
            if (e.folder) {
                ASSERT_TRUE(wine::MakeFolder(F(e.path)));
            } else {
                ASSERT_TRUE(wine::WriteFile(F(e.path), e.content));
            }
        }
        // Attributes last, so that a read-only folder can still be filled.
        for (const auto& e : row.stick)
            if (e.attributes != 0) SetFileAttributesW(F(e.path).c_str(), e.attributes);
    }

    struct Outcome {
        std::vector<Action> actions;
        CleanCounters counters;
    };
    Outcome Clean(FileSystem& files) {
        Program program{Platform{windows_, volumes_, files, registry_, system_}};
        Outcome outcome;
        program.cleanObserver = [&](const CleanRecord& r) {
            outcome.actions.push_back({std::u16string(r.path), r.rule, r.action, r.succeeded});
        };
        test::CleanOnWorker(program);
        EXPECT_EQ(GetUiState(program), ui::Scanned);
        outcome.counters = program.counters;
        return outcome;
    }

    void CureEach(const std::vector<Footprint>& rows) {
        for (const Footprint& row : rows) {
            SCOPED_TRACE(row.name);
            LayOut(row);
            const auto before = Tree();
            DryRunFileSystem dryRun(files_);
            const Outcome dry = Clean(dryRun);
            EXPECT_TRUE(Tree() == before) << "the dry run changed the drive";

            const Outcome cure = Clean(files_);
            EXPECT_EQ(cure.counters.foldersRestored, row.folders);
            EXPECT_EQ(cure.counters.filesRestored, row.files);
            EXPECT_EQ(cure.counters.virusesRemoved, row.viruses);
            EXPECT_EQ(cure.counters.junkRemoved, row.junk);
            const auto expected = test::worms::ExpectedAfter(row);
            const auto actual = Tree();
            for (const auto& [path, e] : expected) {
                SCOPED_TRACE(test::N(path));
                auto it = actual.find(path);
                ASSERT_NE(it, actual.end()) << "an owner's entry is lost";
                EXPECT_EQ(it->second.folder, e.folder);
                EXPECT_EQ(it->second.content, e.content);
                EXPECT_EQ(it->second.hidden, e.hidden) << "its hidden and system bits";
            }
            for (const auto& [path, e] : actual)
                EXPECT_TRUE(expected.count(path)) << test::N(path) << " is left on the drive";
            EXPECT_EQ(dry.actions, cure.actions) << "the dry run takes other turns";
        }
    }
};

TEST_F(CleaningWormsTest, NoPayloadLeftEveryOwnersEntryVisibleNoneLost) {
    CureEach(test::worms::WormFootprints());
}

TEST_F(CleaningWormsTest, CleanSticksKeepEveryOwnersEntry) {
    CureEach(test::worms::CleanSticks());
}

}  // namespace
}  // namespace tarvalis
