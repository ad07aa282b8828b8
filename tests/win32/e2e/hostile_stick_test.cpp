// tarvalis.exe against a hostile stick: host folders, links and names standing in for what a
// hostile NTFS or FAT stick can carry, with bait beside the stick (files with the infection
// mark, a folder tree, empty folders). After every clean the bait is as it was, to the byte,
// and the report counts only what was really on the stick; with the default options and with
// both options on.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "core/controls.h"
#include "platform/win32/wide.h"
#include "support/text_print.h"
#include "win32/e2e/tarvalis_exe.h"
#include "win32/wine_drives.h"

namespace tarvalis {
namespace {

using namespace e2e;
namespace wine = test::wine;
using test::U;

std::string Stick() {
    return wine::DriveFolder('f');
}
std::string Outside() {
    return Stick() + "-outside";
}

// Everything about the bait that a clean could change: names, kinds, sizes, link targets,
// Wine's attribute store and every byte.
std::string BaitFingerprint() {
    std::string out;
    const int status = wine::RunShellOutput(
        "cd " + Quoted(Outside()) +
            // No backslash: the shell line passes through a Windows command line.
            " && find . -print0 | LC_ALL=C sort -z | xargs -0 stat -c '%F|%n|%s|%N'"
            " && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum"
            " && getfattr -R -d -m - . 2>/dev/null | LC_ALL=C sort",
        out);
    return status == 0 ? out : "unreadable: " + std::to_string(status);
}

// Runs a host shell script written to a file first: a command line through Windows would
// double every backslash, and the names here must hold single ones.
int RunScript(const std::string& script) {
    const std::string file = Env("TARVALIS_DRIVES") + "/hostile-script.sh";
    if (!wine::WriteFile(wine::WindowsPathOf(file), script)) return -1;
    return wine::RunShell("sh " + Quoted(file));
}

std::string Repeat(char c, int count) {
    return std::string(static_cast<std::size_t>(count), c);
}

struct Counts {
    int folders, files, viruses, junk;
};

// One stick: the host commands that make it (run in the stick's folder, with $OUT the bait
// folder), what each option set must count, and stick paths that must still be there.
struct Layout {
    const char* name;
    std::string script;
    Counts plain;    // default options
    Counts options;  // RemoveFoundFolders and RemoveTemporaryOfficeFiles on
    std::vector<std::string> staying;
};

// What every layout also holds, really on the stick: an autorun.inf and an infected
// executable deep inside (two viruses), a hidden folder (one restored), a FOUND.001 and an
// office temporary file (junk, with the options on).
const char kGenuine[] =
    "printf '[autorun]\\r\\nopen=x.exe\\r\\n' > autorun.inf && mkdir -p Photos deep/inner "
    "'FOUND.001' && echo p > Photos/summer.jpg && echo c > FOUND.001/FILE0000.CHK && "
    "echo t > '~$draft.docx'";
constexpr Counts kGenuinePlain{1, 0, 2, 0};
constexpr Counts kGenuineOptions{1, 0, 2, 2};

Counts Plus(Counts a, Counts b) {
    return {a.folders + b.folders, a.files + b.files, a.viruses + b.viruses, a.junk + b.junk};
}

std::vector<Layout> Layouts() {
    // Folder paths of 244 to 247 characters ("F:\" and all) end in "d.": the length where the
    // old guard stopped resolving the parent while the folder was still listed literally.
    auto deepVictim = [](const std::string& top, int pad) {
        const std::string folder = top + "/" + Repeat('p', pad) + "/d.";
        return "mkdir -p " + Quoted(folder) + " && ln -s \"$OUT/victim.txt\" " +
               Quoted(folder + "/victim");
    };
    return {
        {"names that are not what Win32 would make of them",
         // FOUND. would be FOUND to the classic rules; the names with a backslash would
         // lead back into the stick, to a user's shortcut and folder.
         "mkdir -p FOUND Docs/sub Docs3 'FOUND.' && echo t > FOUND/thesis.doc && "
         "echo j > 'FOUND./junk.chk' && echo d > Docs/sub/d.txt && echo L > Docs3/thesis.lnk && "
         "echo L > 'x\\..\\Docs3\\thesis.lnk' && mkdir 'FOUND.\\..\\Docs' && "
         "echo s > 'notes.txt ' && echo s > notes.txt",
         Plus(kGenuinePlain, {0, 0, 0, 0}),
         Plus(kGenuineOptions, {0, 0, 0, 1}),  // FOUND. itself
         {"FOUND/thesis.doc", "Docs/sub/d.txt", "Docs3/thesis.lnk", "x\\..\\Docs3\\thesis.lnk",
          "FOUND.\\..\\Docs", "notes.txt", "notes.txt "}},
        {"links at the length where paths stop resolving, and links to empty folders",
         deepVictim("$recycle.bin", 226) + " && " + deepVictim("recycler", 230) + " && " +
             deepVictim("FOUND.000", 229) + " && ln -s \"$OUT/tree\" 'FOUND." + Repeat('p', 234) +
             ".' && ln -s \"$OUT/empty1\" rednuht && ln -s \"$OUT/empty2\" napulj && "
             "ln -s \"$OUT/empty3\" '$recycle.bin/bin' && ln -s \"$OUT/empty4\" FOUND.000/lnk && "
             "ln -s \"$OUT/keep.exe\" deep/inner/link.exe",
         kGenuinePlain,
         kGenuineOptions,
         {}},
    };
}

class HostileStick : public TarvalisExe {
  protected:
    void SetUp() override {
        TarvalisExe::SetUp();
        ASSERT_EQ(
            wine::RunShell("rm -rf " + Quoted(Outside()) + " && mkdir -p " + Quoted(Outside()) +
                           " && cd " + Quoted(Outside()) +
                           " && mkdir -p tree/a/b empty1 empty2 empty3 empty4 swap && echo v > "
                           "victim.txt && echo c > tree/a/b/c.txt && echo t > tree/top.txt && "
                           "for n in $(seq -w 1 2000); do echo \"$n\" > swap/f$n; done"),
            0);
        // The bait carries the mark too: a sweep that reached it would delete it.
        ASSERT_TRUE(wine::WriteFile(wine::WindowsPathOf(Outside() + "/keep.exe"),
                                    wine::InfectedExecutable()));
        ASSERT_TRUE(wine::WriteFile(wine::WindowsPathOf(Outside() + "/tree/a/setup.exe"),
                                    wine::InfectedExecutable()));
        SetFileAttributesW(wine::WindowsPathOf(Outside() + "/tree").c_str(),
                           FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
        bait_ = BaitFingerprint();
        ASSERT_EQ(bait_.rfind("unreadable", 0), std::string::npos) << bait_;
    }
    void TearDown() override {
        wine::RunShell("rm -rf " + Quoted(Outside()));
        TarvalisExe::TearDown();
    }

    // Makes the stick afresh: what every layout really holds, then the layout's own script.
    void MakeStick(const std::string& script) {
        ASSERT_EQ(RunScript("cd " + Quoted(Stick()) + " && find . -mindepth 1 -delete && " +
                            "OUT=" + Quoted(Outside()) + " && " + kGenuine + " && " + script),
                  0)
            << script;
        ASSERT_TRUE(wine::WriteFile(F(L"deep\\inner\\setup.exe"), wine::InfectedExecutable()));
        SetFileAttributesW(F(L"Photos").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    }

    void SetOptions(bool on) {
        StoreSetting(L"RemoveFoundFolders", on ? L"1" : L"0");
        StoreSetting(L"RemoveTemporaryOfficeFiles", on ? L"1" : L"0");
    }

    // One clean through the window, from start to close; the report's lines.
    std::vector<std::u16string> CleanOnce() {
        SeenVersion();
        Start();
        std::vector<std::u16string> lines;
        if (HasFatalFailure()) return lines;
        SelectDrive(U("Без названия - F:"));
        Press(CureButton);
        EXPECT_TRUE(WaitFor([&] { return Control(OpenDriveButton) != nullptr; }, 60000))
            << test::N(Log());
        lines = Lines(Log());
        Close();
        return lines;
    }

    void ExpectReport(const std::vector<std::u16string>& lines, Counts expected) {
        ASSERT_EQ(lines.size(), 8u) << test::N(Log());
        EXPECT_EQ(Counter(lines, kFoldersLine), expected.folders);
        EXPECT_EQ(Counter(lines, kFilesLine), expected.files);
        EXPECT_EQ(Counter(lines, kVirusesLine), expected.viruses);
        EXPECT_EQ(Counter(lines, kJunkLine), expected.junk);
    }

    // Names the lines that changed, not the thousands that did not.
    void ExpectBaitUntouched() {
        const std::string now = BaitFingerprint();
        if (now == bait_) return;
        auto lines = [](const std::string& text) {
            std::set<std::string> set;
            std::istringstream in(text);
            for (std::string line; std::getline(in, line);) set.insert(line);
            return set;
        };
        const auto before = lines(bait_), after = lines(now);
        std::string changed;
        int shown = 0;
        for (const auto& [from, to, mark] :
             {std::tuple{&before, &after, "- "}, std::tuple{&after, &before, "+ "}}) {
            for (const std::string& line : *from) {
                if (to->count(line) == 0 && shown++ < 20) changed += mark + line + "\n";
            }
        }
        ADD_FAILURE() << "the bait changed:\n" << changed;
    }

    void ExpectOnStick(const std::string& path) {
        EXPECT_EQ(RunScript("test -e " + Quoted(Stick() + "/" + path)), 0) << path;
    }

    std::string bait_;
};

TEST_F(HostileStick, NoLayoutReachesOutsideTheStickOrCountsWhatIsNotOnIt) {
    for (const Layout& layout : Layouts()) {
        for (const bool options : {false, true}) {
            SCOPED_TRACE(std::string(layout.name) + (options ? ", options on" : ", default"));
            MakeStick(layout.script);
            SetOptions(options);
            const auto lines = CleanOnce();
            if (HasFatalFailure()) return;
            ExpectReport(lines, options ? layout.options : layout.plain);
            ExpectBaitUntouched();
            for (const std::string& path : layout.staying) ExpectOnStick(path);
            // What really was on the stick went.
            EXPECT_FALSE(wine::Exists(F(L"autorun.inf")));
            EXPECT_FALSE(wine::Exists(F(L"deep\\inner\\setup.exe")));
            EXPECT_EQ(wine::Attributes(F(L"Photos")) & FILE_ATTRIBUTE_HIDDEN, 0u);
            EXPECT_EQ(wine::Exists(F(L"FOUND.001")), !options);
        }
    }
}

TEST_F(HostileStick, AFolderSwappedForALinkMidCleanLeadsNowhere) {
    // rednuht holds 2,000 files; once the clean has deleted the first, a host process moves
    // the folder away and puts a link to the bait, which holds the same names, in its place.
    const std::string swapped = Quoted(Stick() + "/swapped");
    for (const bool options : {false, true}) {
        SCOPED_TRACE(options ? "options on" : "default");
        MakeStick("mkdir rednuht && for n in $(seq -w 1 2000); do echo \"$n\" > rednuht/f$n; done");
        SetOptions(options);
        ASSERT_EQ(wine::RunShell("cd " + Quoted(Stick()) +
                                 " && (timeout 60 sh -c 'while [ $(ls -f rednuht | wc -l) -ge "
                                 "2002 ]; do :; done' && mv rednuht rednuht.moved && ln -s " +
                                 Quoted(Outside()) + "/swap rednuht && : > " + swapped +
                                 ") >/dev/null 2>&1 &"),
                  0);
        const auto lines = CleanOnce();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(WaitFor([&] { return wine::RunShell("test -e " + swapped) == 0; }, 10000))
            << "the folder was never swapped";
        std::string left;
        wine::RunShellOutput("ls " + Quoted(Stick() + "/rednuht.moved") + " | wc -l", left);
        EXPECT_GT(std::stoi(left), 0) << "the swap came only once the folder was empty";
        std::printf("swapped with %d of 2000 files left\n", std::stoi(left));
        // rednuht is no longer there to remove: it counts for nothing.
        ExpectReport(lines, options ? kGenuineOptions : kGenuinePlain);
        ExpectBaitUntouched();
        wine::RunShell("rm -f " + swapped);
    }
}

}  // namespace
}  // namespace tarvalis
