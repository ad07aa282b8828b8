// The rules for today's worms at their edges, on real folders: what they may not take, what
// a failure leaves, and a holder whose names are taken at the root.
#include <gtest/gtest.h>

#include "clean_fixture.h"
#include "support/shortcut_writer.h"

namespace tarvalis::test {
namespace {

constexpr std::uint32_t R = kAttrReadOnly, H = kAttrHidden, S = kAttrSystem;
const std::u16string kCmd = u"C:\\Windows\\System32\\cmd.exe";

std::string Lnk(std::u16string arguments) {
    return ShortcutBytes({kCmd, std::move(arguments)});
}

TEST_F(CleanTest, CopiesOfADecoyGoOnlyWhenHiddenAndOfAProgram) {
    Layout({FileNode("x.cmd", H, "decoy"), FileNode("x.pif", H, "decoy"), FileNode("x.bat", H),
            FileNode("x.com", H | S), FileNode("x.exe", H | R), FileNode("x.scr", S),
            FileNode("x.vbs"), FileNode("x.txt", H), FileNode("y.exe", H)});
    Run();
    for (auto gone : {"x.cmd", "x.pif", "x.bat", "x.com", "x.exe", "x.scr"})
        EXPECT_FALSE(Has(gone)) << gone;
    // Visible, or no program, or another name: the owner's.
    EXPECT_TRUE(Has("x.vbs"));
    EXPECT_TRUE(Has("x.txt"));
    EXPECT_TRUE(Has("y.exe"));
    EXPECT_EQ(Log(), FinalLog(0, 2, 6, 0)) << "x.txt and y.exe made visible";
}

TEST_F(CleanTest, APayloadThatCannotBeDeletedIsNeitherCountedNorRestored) {
    Layout({FolderNode("Photos", H), FileNode("run.vbs", H | S, "'worm"),
            FileNode("Photos.lnk", 0, Lnk(u"/c start run.vbs&start explorer Photos&exit"))});
    files.locked = {u"E:\\run.vbs"};
    Run();
    EXPECT_TRUE(Has("run.vbs"));
    EXPECT_FALSE(Has("Photos.lnk"));
    EXPECT_EQ(Log(), FinalLog(1, 0, 1, 0));
}

TEST_F(CleanTest, WhatADecoyStandsForIsNeverItsPayload) {
    // The shortcut runs the hidden item of its own name, with or without an extension: that
    // is the owner's item it stands for.
    Layout({FileNode("Report.docx", H), FolderNode("Pics", H), FileNode("Pics.exe", H | S),
            FileNode("Report.lnk", 0, Lnk(u"/c start Report.docx")),
            FileNode("Pics.lnk", 0, Lnk(u"/c start Pics.exe&start explorer Pics"))});
    Run();
    EXPECT_TRUE(Has("Report.docx"));
    EXPECT_TRUE(Has("Pics.exe"));
    EXPECT_EQ(Stored("Pics.exe"), 0u);
    EXPECT_EQ(Log(), FinalLog(1, 2, 2, 0));
}

TEST_F(CleanTest, AHolderKeepsWhatWouldReplaceAnEntryOfTheRoot) {
    Layout({FolderNode("\u2003", H | S), FileNode("\u2003/a.txt", H, "held"),
            FileNode("\u2003/b.txt", 0, "held"), LinkNode("\u2003/out", outside().string()),
            FileNode("A.TXT", 0, "root's")});
    Run();
    EXPECT_EQ(ReadAll(drive() / "A.TXT"), "root's");
    EXPECT_EQ(ReadAll(drive() / "\u2003" / "a.txt"), "held");
    EXPECT_EQ(Stored("\u2003/a.txt"), 0u) << "shown where it stays";
    EXPECT_EQ(ReadAll(drive() / "b.txt"), "held");
    EXPECT_TRUE(Exists(drive() / "\u2003" / "out")) << "a link is never moved";
    // What stays in the holder is the owner's: the holder is shown, and not counted.
    EXPECT_EQ(Stored("\u2003"), 0u);
    EXPECT_EQ(Log(), FinalLog(0, 1, 0, 0));
}

TEST_F(CleanTest, AFolderADecoyOpensIsNoHolderWhileTheRootShowsOtherEntries) {
    Layout({FolderNode("Backup", H), FileNode("Backup/a.txt", 0, "a"),
            FileNode("Old.lnk", 0, Lnk(u"/c start explorer Backup")), FileNode("todo.txt")});
    Run();
    EXPECT_EQ(ReadAll(drive() / "Backup" / "a.txt"), "a");
    EXPECT_FALSE(Has("a.txt"));
    EXPECT_EQ(Log(), FinalLog(1, 0, 1, 0));
}

TEST_F(CleanTest, AStopDuringTheHolderLeavesWhatIsNotMovedInIt) {
    Layout({FolderNode("\u00A0", H | S), FileNode("\u00A0/1.txt"), FileNode("\u00A0/2.txt"),
            FileNode("\u00A0/3.txt")});
    files.beforeEach = [&](long, FaultyFileSystem::Op op, std::u16string_view) {
        if (op == FaultyFileSystem::Op::MoveWithinDrive) program.stopRequested = true;
    };
    Run();
    int held = 0, moved = 0;
    for (auto name : {"1.txt", "2.txt", "3.txt"}) {
        held += Exists(drive() / "\u00A0" / name);
        moved += Has(name);
    }
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(held, 2);
    EXPECT_EQ(counters().filesRestored, 1);
}

// Each rule's boundary, a fresh stick per case: a case just inside the rule and one just
// outside it.
struct Stick {
    Stick() {
        std::filesystem::create_directory(root());
        map.Assign(u'E', root());
        windows.CreateControl(ControlSpecOf(DriveList));
        windows.ListAppend(DriveList, u"KINGSTON - E:");
        windows.Select(DriveList, 0);
        windows.CreateControl(ControlSpecOf(LogView));
        program.uiState = std::u16string(ui::Scanning);
        program.cleanObserver = [this](const CleanRecord& r) { rules.push_back(r.rule); };
    }
    std::filesystem::path root() const { return temp.path() / "stick"; }
    const CleanCounters& Cure(const std::vector<Node>& nodes) {
        BuildLayout(root(), nodes);
        CleanDrive(program);
        return program.counters;
    }
    bool Has(const std::string& relative) const { return Exists(root() / relative); }
    std::uint32_t Stored(const std::string& relative) const {
        return StoredAttributes(root() / relative);
    }

    TempDir temp;
    DriveMap map;
    LinuxFileSystem files{map};
    FakeWindowSystem windows;
    FakeVolumes volumes;
    FakeSystem system;
    NullRegistry registry;
    Program program{Platform{windows, volumes, files, registry, system}};
    std::vector<CleanRule> rules;  // of every action, in order
};

struct Case {
    const char* what;
    std::vector<Node> nodes;
    const char* checked;  // the entry the case is about
    bool gone;
};

void ExpectEach(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Stick stick;
        stick.Cure(c.nodes);
        EXPECT_EQ(stick.Has(c.checked), !c.gone) << c.checked;
    }
}

TEST(LaunchedByADecoy, RunOnlyWhenAHiddenOrSystemFileOfTheStickThatTheDecoyDoesNotStandFor) {
    auto decoy = [](const char* name, std::u16string arguments) {
        return FileNode(name, 0, Lnk(std::move(arguments)));
    };
    ExpectEach({
        {"hidden", {FileNode("p.vbs", H), decoy("go.lnk", u"/c start p.vbs")}, "p.vbs", true},
        {"system only", {FileNode("p.vbs", S), decoy("go.lnk", u"/c start p.vbs")}, "p.vbs", true},
        {"visible", {FileNode("p.vbs"), decoy("go.lnk", u"/c start p.vbs")}, "p.vbs", false},
        {"read-only only",
         {FileNode("p.vbs", R), decoy("go.lnk", u"/c start p.vbs")},
         "p.vbs",
         false},
        {"a hidden folder",
         {FolderNode("p.vbs", H), decoy("go.lnk", u"/c start p.vbs")},
         "p.vbs",
         false},
        {"in a folder",
         {FolderNode("s"), FileNode("s/p.vbs", H), decoy("go.lnk", u"/c s\\p.vbs")},
         "s/p.vbs",
         true},
        {"in a visible folder, which stays",
         {FolderNode("s"), FileNode("s/p.vbs", H), decoy("go.lnk", u"/c s\\p.vbs")},
         "s",
         false},
        {"run by one decoy, merely opened by another",
         {FileNode("x.dat", H), decoy("go.lnk", u"/c rundll32 x.dat,a"),
          decoy("ko.lnk", u"/c start explorer x.dat")},
         "x.dat",
         false},
        {"run by a decoy, any extension",
         {FileNode("x.dat", H), decoy("go.lnk", u"/c rundll32 x.dat,a")},
         "x.dat",
         true},
        {"named in a folder, found only at the root",
         {FileNode("p.vbs", H), decoy("go.lnk", u"/c start s\\p.vbs")},
         "p.vbs",
         false},
        {"its own name with another extension",
         {FileNode("go.exe", H), decoy("go.lnk", u"/c start go.exe")},
         "go.exe",
         false},
        {"its own name without .lnk",
         {FileNode("go.vbs", H), decoy("go.vbs.lnk", u"/c start go.vbs")},
         "go.vbs",
         false},
        {"its own name without any extension",
         {FileNode("go", H), decoy("go.doc.lnk", u"/c wscript go")},
         "go",
         false},
        {"another decoy's own name",
         {FileNode("me.exe", H), decoy("go.lnk", u"/c me.exe"),
          decoy("me.lnk", u"/c start explorer x")},
         "me.exe",
         false},
        {"a protected name",
         {FileNode("bootmgr", H | S), decoy("go.lnk", u"/c wscript bootmgr")},
         "bootmgr",
         false},
        {"a protected folder's file",
         {FolderNode("boot", H | S), FileNode("boot/bcd", H | S),
          decoy("go.lnk", u"/c wscript boot\\bcd")},
         "boot/bcd",
         false},
    });
}

TEST(LaunchedByAutorun, RunOnlyWhenAHiddenOrSystemFile) {
    auto autorun = [](const char* line) {
        return FileNode("autorun.inf", H, std::string("[AutoRun]\r\n") + line + "\r\n");
    };
    ExpectEach({
        {"open=", {FileNode("a.exe", H), autorun("open=a.exe")}, "a.exe", true},
        {"shellexecute=, system only",
         {FileNode("a.exe", S), autorun("shellexecute=a.exe")},
         "a.exe",
         true},
        {"shell\\verb\\command=",
         {FileNode("a.exe", H), autorun("shell\\x\\command=a.exe")},
         "a.exe",
         true},
        {"visible", {FileNode("a.exe"), autorun("open=a.exe")}, "a.exe", false},
        {"icon= is not run", {FileNode("a.ico", H), autorun("icon=a.ico")}, "a.ico", false},
        {"a protected name",
         {FileNode("ntldr", H | S), autorun("open=wscript ntldr")},
         "ntldr",
         false},
    });
}

TEST(CopiesOfADecoy, EveryProgramExtensionAndOnlyTheDecoysBaseName) {
    std::vector<Node> nodes = {FileNode("x.cmd", H, "decoy"), FileNode("long.pif", H, "decoy"),
                               FileNode("a.b.cmd", H, "decoy"), FileNode("up.cmd", H, "decoy")};
    const std::vector<std::pair<std::string, bool>> names = {
        {"x.exe", true},       {"x.com", true},    {"x.scr", true},  {"x.bat", true},
        {"x.vbs", true},       {"x.vbe", true},    {"x.js", true},   {"x.jse", true},
        {"x.wsf", true},       {"x.wsh", true},    {"x.hta", true},  {"UP.EXE", true},
        {"a.b.exe", true},     {"x.dll", false},   {"x.txt", false}, {"x.ps1", false},
        {"x.exe1", false},     {"x.ex", false},    {"x", false},     {"lon.exe", false},
        {"longer.exe", false}, {"long.exe", true}, {"a.exe", false}, {"b.exe", false},
    };
    for (const auto& [name, gone] : names) nodes.push_back(FileNode(name, H));
    Stick stick;
    stick.Cure(nodes);
    for (const auto& [name, gone] : names) EXPECT_EQ(stick.Has(name), !gone) << name;
}

TEST(HolderFolder, ABlankNameIsOneWithoutAVisibleCharacter) {
    const std::vector<std::pair<std::string, bool>> names = {
        {" ", true},       {"\u00A0", true},   {"\u2000", true},   {"\u200A", true},
        {"\u200B", true},  {"\u200D", true},   {"\u202F", true},   {"\u205F", true},
        {"\u2060", true},  {"\u3000", true},   {"\uFEFF", true},   {"\u00A0 \u200B", true},
        {"_", false},      {"\u00A0a", false}, {"a\u00A0", false}, {"\u1FFE", false},
        {"\u2011", false},
    };
    std::vector<Node> nodes;
    int i = 0;
    for (const auto& [name, holder] : names)
        for (auto n : {FolderNode(name, H | S), FileNode(name + "/" + std::to_string(i++))})
            nodes.push_back(n);
    Stick stick;
    stick.Cure(nodes);
    i = 0;
    for (const auto& [name, holder] : names) {
        const std::string inside = std::to_string(i++);
        SCOPED_TRACE(inside);
        EXPECT_EQ(stick.Has(inside), holder) << "moved to the root";
        EXPECT_EQ(stick.Has(name), !holder) << "the holder is removed once empty";
        EXPECT_EQ(stick.Has(name + "/" + inside), !holder);
    }
}

TEST(HolderFolder, ABlankNamedFolderIsAHolderOnlyWhenHidden) {
    ExpectEach({
        {"hidden", {FolderNode("\u00A0", H), FileNode("\u00A0/a")}, "\u00A0/a", true},
        {"visible", {FolderNode("\u00A0"), FileNode("\u00A0/a")}, "\u00A0/a", false},
        {"system only", {FolderNode("\u00A0", S), FileNode("\u00A0/a")}, "\u00A0/a", false},
    });
}

TEST(HolderFolder, AFolderADecoyOpensHoldsWhenEveryOtherRootEntryIsAShortcutOrHidden) {
    auto with = [](std::vector<Node> extra, std::uint32_t holder = H | S,
                   const char* shortcut = "FLASH.lnk") {
        std::vector<Node> nodes = {FolderNode("_", holder), FileNode("_/a.txt"),
                                   FileNode(shortcut, 0, Lnk(u"/c start explorer _"))};
        for (auto& n : extra) nodes.push_back(n);
        return nodes;
    };
    ExpectEach({
        {"alone", with({}), "_/a.txt", true},
        {"beside another shortcut", with({FileNode("other.lnk", 0, "not a shortcut")}), "_/a.txt",
         true},
        {"beside a decoy of the first letter", with({FileNode("\u045Ex.txt")}), "_/a.txt", true},
        {"beside a visible protected folder", with({FolderNode("boot")}), "_/a.txt", true},
        {"beside a visible autorun.inf", with({FileNode("autorun.inf", 0, "[autorun]\r\n")}),
         "_/a.txt", true},
        {"beside a system file", with({FileNode("s.dat", S)}), "_/a.txt", true},
        {"beside a hidden folder", with({FolderNode("Private", H)}), "_/a.txt", true},
        {"beside a visible file", with({FileNode("v.txt")}), "_/a.txt", false},
        {"beside a read-only file", with({FileNode("v.txt", R)}), "_/a.txt", false},
        {"beside a visible folder", with({FolderNode("Docs")}), "_/a.txt", false},
        {"itself visible", with({}, 0), "_/a.txt", false},
        {"itself system only", with({}, S), "_/a.txt", false},
        {"opened by its own name's shortcut", with({}, H | S, "_.lnk"), "_/a.txt", false},
    });
}

TEST(HolderFolder, AMoveNeverTakesANameOfTheRoot) {
    // The root's entry in any letter case: the held one stays, neither is replaced.
    for (const char* root : {"a.txt", "A.TXT", "a.TXT"}) {
        SCOPED_TRACE(root);
        Stick stick;
        stick.Cure({FolderNode("\u00A0", H), FileNode("\u00A0/a.txt", 0, "held"),
                    FileNode(root, 0, "root's"), FolderNode("\u00A0/d"),
                    FolderNode(root + std::string(".d")), FolderNode("\u00A0/a.txt.d"),
                    FileNode("\u00A0/a.txt.d/in", 0, "held")});
        EXPECT_EQ(ReadAll(stick.root() / root), "root's");
        EXPECT_EQ(ReadAll(stick.root() / "\u00A0" / "a.txt"), "held");
        EXPECT_EQ(ReadAll(stick.root() / "\u00A0" / "a.txt.d" / "in"), "held");
        EXPECT_TRUE(stick.Has("d")) << "a free name is taken";
        EXPECT_EQ(stick.program.counters.foldersRestored, 1);
        EXPECT_EQ(stick.program.counters.filesRestored, 0);
    }
}

TEST(ShortcutBelowRoot, GoesWithWhatItRunsOnlyWhenThatIsAHiddenOrSystemFile) {
    auto lnk = [](const char* path, std::u16string arguments) {
        return FileNode(path, 0, Lnk(std::move(arguments)));
    };
    struct Below {
        const char* what;
        std::vector<Node> nodes;
        const char* payload;
        bool gone;
    };
    const std::vector<Below> cases = {
        {"hidden", {FileNode("w/p.vbs", H)}, "w/p.vbs", true},
        {"system only", {FileNode("w/p.vbs", S)}, "w/p.vbs", true},
        {"visible", {FileNode("w/p.vbs")}, "w/p.vbs", false},
        {"a hidden folder", {FolderNode("w/p.vbs", H)}, "w/p.vbs", false},
        {"hidden at the root before the root pass", {FileNode("p.vbs", H)}, "p.vbs", true},
        {"visible at the root", {FileNode("p.vbs")}, "p.vbs", false},
        {"a hidden folder at the root", {FolderNode("p.vbs", H)}, "p.vbs", false},
    };
    for (const Below& c : cases) {
        SCOPED_TRACE(c.what);
        Stick stick;
        std::vector<Node> nodes = {FolderNode("w"), FileNode("w/doc.txt", H),
                                   lnk("w/doc.txt.lnk", u"/c start \\p.vbs")};
        if (std::string(c.payload).starts_with("w/"))
            nodes.back() = lnk("w/doc.txt.lnk", u"/c start w\\p.vbs");
        for (const auto& n : c.nodes) nodes.push_back(n);
        const CleanCounters& counters = stick.Cure(nodes);
        EXPECT_EQ(stick.Has(c.payload), !c.gone);
        EXPECT_EQ(stick.Has("w/doc.txt.lnk"), !c.gone) << "the shortcut goes with its payload";
        EXPECT_EQ(stick.Stored("w/doc.txt") & H, c.gone ? 0u : H) << "what it stands for";
        EXPECT_EQ(counters.filesRestored, c.gone ? 1 : 0);
    }
}

TEST(ShortcutBelowRoot, NeverTakesWhatItStandsForOrOpens) {
    Stick stick;
    const CleanCounters& counters = stick.Cure({
        FolderNode("w"),
        FileNode("w/a.doc", H | R, "a"),
        FileNode("w/a.doc.lnk", 0, Lnk(u"/c start w\\a.doc&start w\\p.vbs")),
        FileNode("w/p.vbs", H),
        FolderNode("v"),
        FolderNode("v/b", H),
        FileNode("v/b.lnk", 0, Lnk(u"/c start v\\q.vbs&start explorer v\\o.txt")),
        FileNode("v/q.vbs", H),
        FileNode("v/o.txt", H, "o"),
        FileNode("w/c.exe", H, "c"),
        FileNode("w/c.lnk", 0, Lnk(u"/c start w\\c.exe")),
        FolderNode("m"),
        FileNode("m/q.dat", H, "q"),
        FileNode("m/j.lnk", 0, Lnk(u"/c start rundll32 m\\q.dat,a&start explorer m\\q.dat")),
        FolderNode("n"),
        FileNode("n/c.doc", 0, "c"),
        FileNode("n/c.doc.lnk", 0, Lnk(u"/c start n\\r.vbs")),
        FileNode("n/r.vbs", H),
    });
    EXPECT_FALSE(stick.Has("w/p.vbs"));
    EXPECT_FALSE(stick.Has("v/q.vbs"));
    EXPECT_FALSE(stick.Has("n/r.vbs"));
    EXPECT_EQ(ReadAll(stick.root() / "w" / "a.doc"), "a");
    EXPECT_EQ(stick.Stored("w/a.doc"), R) << "shown, and still read-only";
    EXPECT_EQ(ReadAll(stick.root() / "v" / "o.txt"), "o");
    EXPECT_EQ(stick.Stored("v/o.txt"), 0u);
    EXPECT_EQ(stick.Stored("v/b"), 0u);
    EXPECT_EQ(stick.Stored("n/c.doc"), 0u);
    EXPECT_EQ(ReadAll(stick.root() / "w" / "c.exe"), "c") << "what c.lnk stands for";
    EXPECT_TRUE(stick.Has("w/c.lnk")) << "it runs nothing hidden but its own item";
    EXPECT_EQ(ReadAll(stick.root() / "m" / "q.dat"), "q") << "what j.lnk also opens";
    EXPECT_TRUE(stick.Has("m/j.lnk"));
    // a.doc, o.txt; the folder b; c.doc was never hidden.
    EXPECT_EQ(counters.filesRestored, 2);
    EXPECT_EQ(counters.foldersRestored, 1);
    EXPECT_EQ(counters.virusesRemoved, 6);
}

TEST(ShortcutBelowRoot, APayloadsHiddenFolderGoesOnlyWhenItLeftItEmpty) {
    Stick stick;
    const CleanCounters& counters = stick.Cure({
        FolderNode("Cache", H | S),
        FileNode("Cache/run.js", H),
        FolderNode("Mine", H),
        FileNode("Mine/run.js", H),
        FileNode("Mine/diary.txt", 0, "diary"),
        FolderNode("Shown"),
        FileNode("Shown/run.js", H),
        FolderNode("w"),
        FolderNode("w/shown"),
        FileNode("w/shown/run.js", H),
        FolderNode("w/.sys", H),
        FileNode("w/.sys/run.js", H),
        FileNode("w/a.lnk", 0,
                 Lnk(u"/c start \\Cache\\run.js&start \\Mine\\run.js&start \\Shown\\run.js"
                     u"&start w\\.sys\\run.js&start w\\shown\\run.js")),
        FolderNode("own", H),
        FileNode("own/run.js", H),
        FileNode("own/b.lnk", 0, Lnk(u"/c start own\\run.js")),
    });
    for (auto gone : {"Cache", "Mine/run.js", "Shown/run.js", "w/.sys", "own/run.js", "w/a.lnk"})
        EXPECT_FALSE(stick.Has(gone)) << gone;
    EXPECT_EQ(ReadAll(stick.root() / "Mine" / "diary.txt"), "diary");
    EXPECT_EQ(stick.Stored("Mine"), 0u);
    EXPECT_TRUE(stick.Has("Shown")) << "never hidden: the owner's";
    EXPECT_TRUE(stick.Has("w/shown"));
    EXPECT_FALSE(stick.Has("w/shown/run.js"));
    EXPECT_TRUE(stick.Has("own")) << "the sweep is inside it";
    // Mine and own, the owner's hidden folders that still hold something or are walked.
    EXPECT_EQ(counters.foldersRestored, 2);
    EXPECT_EQ(counters.filesRestored, 0);
    EXPECT_EQ(counters.virusesRemoved, 8);
}

TEST(LaunchedByAutorun, WhatTheFixedRemovalsOrTheProtectedNamesTakeIsNotTakenTwice) {
    Stick stick;
    const CleanCounters& counters = stick.Cure({
        FileNode("autorun.inf", H,
                 "[autorun]\r\nopen=wscript RECYCLER\\x.js\r\n"
                 "shellexecute=wscript pmp_usb.ini\r\n"),
        FolderNode("RECYCLER", H | S),
        FileNode("RECYCLER/x.js", H),
        FileNode("pmp_usb.ini", H),
    });
    EXPECT_FALSE(stick.Has("RECYCLER"));
    EXPECT_FALSE(stick.Has("pmp_usb.ini"));
    for (CleanRule rule : stick.rules) EXPECT_NE(rule, CleanRule::LaunchedByAutorun);
    EXPECT_EQ(counters.virusesRemoved, 1);
    EXPECT_EQ(counters.junkRemoved, 2);
}

}  // namespace
}  // namespace tarvalis::test
