#include "cleaning/clean_drive.h"

#include <gtest/gtest.h>

#include "clean_fixture.h"

namespace tarvalis::test {
namespace {

constexpr std::uint32_t R = kAttrReadOnly, H = kAttrHidden, S = kAttrSystem, A = kAttrArchive;

TEST_F(CleanTest, CuresAWormInfectedStick) {
    Layout({FileNode("autorun.inf", R | H | S, "[autorun]\nopen=recycler\\x.exe"),
            FolderNode("RECYCLER", H | S), FileNode("RECYCLER/worm.exe", R | H | S),
            FolderNode("RECYCLER/S-1-5"), FileNode("RECYCLER/S-1-5/Desktop.ini", H | S),
            FolderNode("Photos", H | S), FileNode("Photos/cat.jpg", H),
            FileNode("Photos.lnk", 0, "shortcut"), FileNode("Diploma.docx", H | R),
            FileNode("notes.txt"), FolderNode("Music", 0), FolderNode("Music/deep"),
            FileNode("Music/deep/setup.exe", R | H, ExecutableBytes(40000))});
    Run();

    EXPECT_EQ(program.currentDrive, u"E:");
    EXPECT_EQ(GetUiState(program), ui::Scanned);
    // autorun.inf, the decoy, the infected executable; RECYCLER is junk; Photos and the file.
    EXPECT_EQ(Log(), FinalLog(1, 1, 3, 1));
    for (auto gone : {"autorun.inf", "RECYCLER", "Photos.lnk", "Music/deep/setup.exe"})
        EXPECT_FALSE(Has(gone)) << gone;
    EXPECT_EQ(Stored("Photos"), 0u);
    EXPECT_EQ(Stored("Diploma.docx"), 0u);
    EXPECT_EQ(Stored("Photos/cat.jpg"), H) << "only root entries are made visible";
    EXPECT_TRUE(Has("Music/deep"));

    // One report at the start and one after each counted event, each with the start time.
    ASSERT_EQ(windows.reports.size(), 7u);
    EXPECT_EQ(windows.reports.front(), Report(0, 0, 0, 0));
    for (const auto& report : windows.reports) EXPECT_EQ(report.front(), Report(0, 0, 0, 0)[0]);
    EXPECT_EQ(windows.reports[1], Report(0, 0, 1, 0)) << "autorun.inf comes before RECYCLER";
    EXPECT_EQ(windows.reports[2], Report(0, 0, 1, 1));
    EXPECT_EQ(windows.reports.back(), Report(1, 1, 3, 1));
}

TEST_F(CleanTest, AStickWithOnlyVisibleFilesIsMadeNormalAndFoundClean) {
    Layout({FileNode("a.txt"), FileNode("readonly.doc", R), FileNode("archived.pdf", A),
            FileNode("system.dat", S), FolderNode("Docs", R)});
    Run();
    EXPECT_EQ(Log(), FinalLog(0, 0, 0, 0));
    EXPECT_EQ(Log().size(), 8u);
    EXPECT_EQ(windows.reports.size(), 1u);
    for (auto name : {"a.txt", "readonly.doc", "archived.pdf", "system.dat", "Docs"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Has(name));
        EXPECT_EQ(Stored(name), 0u);
    }
    EXPECT_EQ(GetUiState(program), ui::Scanned);
}

TEST_F(CleanTest, HiddenRootEntriesCountByTheListingsFolderFlag) {
    struct Case {
        const char* what;
        Node node;
        int folders, files;
    } cases[] = {
        {"hidden folder", FolderNode("Photos", H), 1, 0},
        {"hidden system read-only folder", FolderNode("Work", H | S | R), 1, 0},
        {"hidden file", FileNode("thesis.doc", H), 0, 1},
        {"hidden read-only file", FileNode("ro.doc", H | R | A), 0, 1},
        {"system but not hidden", FileNode("sys.bin", S), 0, 0},
        {"read-only but not hidden", FolderNode("RO", R), 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveTree(drive());
        std::filesystem::create_directory(drive());
        program.counters = {};
        Layout({c.node});
        Run();
        EXPECT_EQ(counters().foldersRestored, c.folders);
        EXPECT_EQ(counters().filesRestored, c.files);
        EXPECT_EQ(Stored(c.node.path), 0u);
        EXPECT_EQ(Log(), FinalLog(c.folders, c.files, 0, 0));
    }
}

TEST_F(CleanTest, ProtectedNamesInAnyCaseAreLeftEntirelyAlone) {
    const char* names[] = {"BOOT",
                           "Config.Msi",
                           "Documents and Settings",
                           "DrWeb Quarantine",
                           "MSOCache",
                           "ProgramData",
                           "Recovery",
                           "System Volume Information",
                           "boot.INI",
                           "BootFont.bin",
                           "BOOTMGR",
                           "BootSect.bak",
                           "bootxez",
                           "IO.SYS",
                           "msdos.sys",
                           "NTDETECT.COM",
                           "ntldr",
                           "PageFile.Sys",
                           "XELDZ",
                           "xeldz.1ST",
                           "ZentimoSettings.ini"};
    std::vector<Node> nodes;
    for (auto name : names) nodes.push_back(FileNode(name, H | S | R));
    nodes.push_back(FileNode("bootmgr.bak", H));  // near misses are ordinary entries
    nodes.push_back(FolderNode("System Volume", H));
    Layout(nodes);
    Run();
    for (auto name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Stored(name), H | S | R);
    }
    EXPECT_EQ(Stored("bootmgr.bak"), 0u);
    EXPECT_EQ(Log(), FinalLog(1, 1, 0, 0));
}

// Protection is for the whole name only: one character more or less, at either end, makes an
// ordinary entry that is made visible and counted.
TEST_F(CleanTest, NamesNextToProtectedOnesAreOrdinaryEntries) {
    struct Case {
        Node node;
    } cases[] = {
        {FolderNode("xboot", H)},
        {FolderNode("Boots", H | S)},
        {FolderNode("boo", H)},
        {FolderNode("My Recovery", H)},
        {FolderNode("Recovery2", H | R)},
        {FolderNode("ProgramData.old", H)},
        {FolderNode("System Volume Informatio", H | S)},
        {FileNode("io.sy", H | S | R)},
        {FileNode("xntldr", H)},
        {FileNode("ntldr.exe", H)},
        {FileNode("xeldz.1s", H)},
        {FileNode("xeldz.1st2", H)},
        {FileNode("Zentimo Settings.ini", H)},
        {FileNode("zentimosettings.in", H)},
        {FileNode("pagefile", H)},
    };
    std::vector<Node> nodes;
    int folders = 0, plain = 0;
    for (const auto& c : cases) {
        nodes.push_back(c.node);
        (c.node.kind == Node::Folder ? folders : plain) += 1;
    }
    Layout(nodes);
    Run();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node.path);
        EXPECT_TRUE(Has(c.node.path));
        EXPECT_EQ(Stored(c.node.path), 0u);
    }
    EXPECT_EQ(Log(), FinalLog(folders, plain, 0, 0));
}

TEST_F(CleanTest, DecoysAreDeletedAndTheirLookAlikesAreNot) {
    struct Case {
        Node node;
        bool deleted;
        int virus, folders, files;
    } cases[] = {
        {FileNode("Report.LNK", H), true, 1, 0, 0},
        {FileNode("run.cmd", R), true, 1, 0, 0},
        {FileNode("Setup.PIF"), true, 1, 0, 0},
        {FileNode("x.DeXe", H | S | R), true, 1, 0, 0},
        {FileNode("\xD1\x9E\xD0\xB6\xD0\xB0\xD1\x81.txt"), true, 1, 0, 0},  // ўжас.txt
        {FolderNode("\xD1\x9E"
                    "folder",
                    H),
         false, 0, 0, 0},  // ў folder: cannot be deleted
        {FileNode("\xD0\x8E\xD0\xB6\xD0\xB0\xD1\x81.txt", H), false, 0, 0, 1},  // Ўжас.txt
        {FolderNode("Music.lnk", H | S), false, 0, 0, 0},
        {FileNode("~1.lnk", H), true, 1, 0, 0},
        {FileNode("a.lnk.txt", H), false, 0, 0, 1},
        {FileNode("lnk", H), false, 0, 0, 1},
        {FileNode("x.lnk ", H), false, 0, 0, 1},
        // Only the whole extension after the last dot counts, in any case.
        {FileNode(".lnk", H), true, 1, 0, 0},
        {FileNode("X.CMD"), true, 1, 0, 0},
        {FileNode("a.txt.pif", H), true, 1, 0, 0},
        {FileNode("x.lnk2", H), false, 0, 0, 1},
        {FileNode("x.ln", H), false, 0, 0, 1},
        {FileNode("x.xlnk", H), false, 0, 0, 1},
        {FileNode("x.cm", H), false, 0, 0, 1},
        {FileNode("x.pif.", H), false, 0, 0, 1},
        {FileNode("x.dex", H), false, 0, 0, 1},
        {FileNode("setup.exe", H), false, 0, 0, 1},
        {FileNode("x.ddexe", H), false, 0, 0, 1},
        // The letter counts only as the very first character.
        {FileNode("\xD1\x9E", H), true, 1, 0, 0},                               // ў
        {FileNode("a\xD1\x9E.txt", H), false, 0, 0, 1},                         // aў.txt
        {FileNode("\xD1\x83\xD0\xB6\xD0\xB0\xD1\x81.txt", H), false, 0, 0, 1},  // ужас.txt
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node.path);
        RemoveTree(drive());
        std::filesystem::create_directory(drive());
        program.counters = {};
        Layout({c.node});
        Run();
        EXPECT_EQ(!Has(c.node.path), c.deleted);
        if (!c.deleted) {
            EXPECT_EQ(Stored(c.node.path), 0u);
        }
        EXPECT_EQ(Log(), FinalLog(c.folders, c.files, c.virus, 0));
    }
}

TEST_F(CleanTest, OfficeTemporaryFilesAndFoundFoldersOnlyWhenTheSettingIsExactlyOne) {
    for (int setting : {0, 1, 2, -1}) {
        SCOPED_TRACE(setting);
        RemoveTree(drive());
        std::filesystem::create_directory(drive());
        program.counters = {};
        program.settings.RemoveTemporaryOfficeFiles = setting;
        program.settings.RemoveFoundFolders = setting;
        Layout({FileNode("~$Report.docx", H), FolderNode("FOUND.000", H),
                FileNode("FOUND.000/FILE0000.CHK", R | H), FolderNode("FOUND.000/sub", R),
                FileNode("FOUND.000/sub/FILE0001.CHK", R | H | S), FolderNode("found.001"),
                FileNode("FOUND.TXT", H | R)});
        Run();
        bool on = setting == 1;
        EXPECT_EQ(Has("~$Report.docx"), !on);
        EXPECT_EQ(Has("FOUND.000"), !on);
        EXPECT_EQ(Has("found.001"), !on);
        // A file that meets the FOUND. rule is not a folder: nothing happens to it at all.
        EXPECT_TRUE(Has("FOUND.TXT"));
        EXPECT_EQ(Stored("FOUND.TXT"), on ? (H | R) : 0u);
        if (on)
            EXPECT_EQ(Log(), FinalLog(0, 0, 0, 3));
        else
            EXPECT_EQ(Log(), FinalLog(1, 2, 0, 0));
    }
}

// Only the first six characters decide, and they must be "FOUND." in any case: an owner's folder
// that merely begins like one keeps everything in it.
TEST_F(CleanTest, FoundFoldersAreExactlyThoseBeginningWithFoundDot) {
    struct Case {
        const char* folder;
        bool removed;
    } cases[] = {
        {"FOUND.000", true},     {"found.000", true},   {"FOUND.ABC", true},  {"FOUND.", true},
        {"Found.1", true},       {"Foundation", false}, {"FOUND", false},     {"FOUNDERS", false},
        {"Found photos", false}, {"xFOUND.000", false}, {"FOUND_000", false}, {"FOUN.000", false},
        {" FOUND.000", false},   {"FOUND .000", false},
    };
    program.settings.RemoveFoundFolders = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        RemoveTree(drive());
        std::filesystem::create_directory(drive());
        program.counters = {};
        const std::string folder = c.folder, inside = folder + "/FILE0000.CHK";
        Layout({FolderNode(folder, H), FileNode(inside, R | H, "owner's"),
                FolderNode(folder + "/sub"), FileNode(folder + "/sub/x.doc", H)});
        Run();
        EXPECT_EQ(Has(folder), !c.removed);
        EXPECT_EQ(Has(inside), !c.removed);
        if (c.removed) {
            EXPECT_EQ(Log(), FinalLog(0, 0, 0, 1));
        } else {
            // An ordinary hidden folder: made visible and counted, its content as it was.
            EXPECT_EQ(Stored(folder), 0u);
            EXPECT_EQ(Stored(inside), R | H);
            EXPECT_EQ(ReadAll(drive() / inside), "owner's");
            EXPECT_EQ(Stored(folder + "/sub/x.doc"), H);
            EXPECT_EQ(Log(), FinalLog(1, 0, 0, 0));
        }
    }
}

// Each option governs its own rule only; "~" counts only as the first character.
TEST_F(CleanTest, OfficeTemporaryFilesAreThoseBeginningWithATilde) {
    struct Case {
        const char* what;
        int office, found;
        Node node;
        bool gone;
        int folders, files, junk;
    } cases[] = {
        {"office on", 1, 0, FileNode("~$Report.docx", H), true, 0, 0, 1},
        {"a tilde alone", 1, 0, FileNode("~", H | R), true, 0, 0, 1},
        {"office on, found off", 1, 0, FolderNode("FOUND.000", H), false, 1, 0, 0},
        {"found on, office off", 0, 1, FileNode("~$Report.docx", H), false, 0, 1, 0},
        {"tilde inside", 1, 0, FileNode("Report~1.docx", H), false, 0, 1, 0},
        {"tilde last", 1, 0, FileNode("Report.docx~", H), false, 0, 1, 0},
        {"fullwidth tilde", 1, 0, FileNode("\xEF\xBD\x9E$Report.docx", H), false, 0, 1, 0},
        // A folder cannot be deleted as a file; it stays, uncounted, reset by the second try.
        {"tilde folder", 1, 0, FolderNode("~tmp", H), false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveTree(drive());
        std::filesystem::create_directory(drive());
        program.counters = {};
        program.settings.RemoveTemporaryOfficeFiles = c.office;
        program.settings.RemoveFoundFolders = c.found;
        Layout({c.node});
        Run();
        EXPECT_EQ(Has(c.node.path), !c.gone);
        if (!c.gone) {
            EXPECT_EQ(Stored(c.node.path), 0u);
        }
        EXPECT_EQ(Log(), FinalLog(c.folders, c.files, 0, c.junk));
    }
}

TEST_F(CleanTest, EachFixedRemovalCountsInItsOwnCounter) {
    struct Case {
        std::vector<Node> nodes;
        int viruses, junk;
    } cases[] = {
        {{FileNode("bootex.log", H)}, 0, 1},
        {{FileNode("Desktop.ini", H | S)}, 0, 1},
        {{FileNode("PMP_USB.INI", R)}, 0, 1},
        {{FileNode("AutoRun.inf", R | H | S)}, 1, 0},
        {{FileNode("recycle.exe", H | S, ExecutableBytes(500))}, 1, 0},
        {{FolderNode("$Recycle.Bin", H | S), FolderNode("$Recycle.Bin/S-1", H | S | R),
          FileNode("$Recycle.Bin/S-1/$I123", R | H)},
         0,
         1},
        {{FolderNode("napulj", H), FileNode("napulj/a.exe", R)}, 1, 0},
        {{FolderNode("RECYCLED", H | S | R)}, 0, 1},
        {{FolderNode("recycler"), FolderNode("recycler/x"), FolderNode("recycler/x/y")}, 0, 1},
        {{FolderNode("RedNuht", S), FileNode("RedNuht/.x", H)}, 1, 0},
        {{FolderNode("sedamnoci", H), FolderNode("sedamnoci/empty")}, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nodes.front().path);
        RemoveTree(drive());
        std::filesystem::create_directory(drive());
        program.counters = {};
        Layout(c.nodes);
        Run();
        EXPECT_FALSE(Has(c.nodes.front().path));
        EXPECT_EQ(Log(), FinalLog(0, 0, c.viruses, c.junk));
        EXPECT_EQ(windows.reports.back(), Report(0, 0, c.viruses, c.junk));
    }
}

// The eleven names are removed by their exact names: what only looks like one is an ordinary
// entry, and its content stays.
TEST_F(CleanTest, NamesNextToTheFixedOnesAreOrdinaryEntries) {
    struct Case {
        Node node;
    } cases[] = {
        {FileNode("autorun.inf2", H | S | R)},
        {FileNode("autorun.in", H)},
        {FileNode("xautorun.inf", H)},
        {FileNode("autorun.inf.txt", H)},
        {FileNode("autorun", H)},
        {FileNode("bootex.lo", H)},
        {FileNode("bootex.log2", H)},
        {FileNode("desktop.in", H | S)},
        {FileNode("mydesktop.ini", H)},
        {FileNode("pmp_usb.inis", H)},
        {FileNode("recycle.ex", H)},
        {FileNode("recycle.exe2", H)},
        {FolderNode("$recycle.bi", H)},
        {FolderNode("$recycle.bin2", H | S)},
        {FolderNode("recycle.bin", H)},
        {FolderNode("napul", H)},
        {FolderNode("napulj2", H)},
        {FolderNode("recycle", H | S)},
        {FolderNode("recyclers", H)},
        {FolderNode("xrecycled", H)},
        {FolderNode("rednuh", H)},
        {FolderNode("rednuht.bak", H)},
        {FolderNode("sedamnoc", H)},
        {FolderNode("sedamnoci1", H)},
    };
    std::vector<Node> nodes;
    int folders = 0, plain = 0;
    for (const auto& c : cases) {
        nodes.push_back(c.node);
        if (c.node.kind == Node::Folder) {
            nodes.push_back(FileNode(c.node.path + "/keep.txt", H, "owner's"));
            ++folders;
        } else {
            ++plain;
        }
    }
    Layout(nodes);
    Run();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node.path);
        EXPECT_TRUE(Has(c.node.path));
        EXPECT_EQ(Stored(c.node.path), 0u);
        if (c.node.kind == Node::Folder) {
            EXPECT_EQ(ReadAll(drive() / c.node.path / "keep.txt"), "owner's");
        }
    }
    EXPECT_EQ(Log(), FinalLog(folders, plain, 0, 0));
}

// Each fixed name of the other kind than its row's: a file row meets a folder, which its delete
// cannot remove (its attributes are reset on the second try); a folder row meets a file, which
// cannot be listed and is then an ordinary hidden file. Neither is counted as removed.
TEST_F(CleanTest, EachFixedNameOfTheOtherKindStays) {
    struct Case {
        Node node;
        int folders, files;
    } cases[] = {
        {FolderNode("bootex.log", H), 0, 0},  {FolderNode("desktop.ini", H | S), 0, 0},
        {FolderNode("pmp_usb.ini", H), 0, 0}, {FolderNode("AUTORUN.INF", H | S | R), 0, 0},
        {FolderNode("recycle.exe", H), 0, 0}, {FileNode("$Recycle.Bin", H | S), 0, 1},
        {FileNode("napulj", H), 0, 1},        {FileNode("RECYCLED", H | R), 0, 1},
        {FileNode("recycler", H), 0, 1},      {FileNode("rednuht", H | S), 0, 1},
        {FileNode("sedamnoci", H), 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node.path);
        RemoveTree(drive());
        std::filesystem::create_directory(drive());
        program.counters = {};
        std::vector<Node> nodes{c.node};
        if (c.node.kind == Node::Folder)
            nodes.push_back(FileNode(c.node.path + "/inside.txt", H | R, "owner's"));
        Layout(nodes);
        Run();
        EXPECT_TRUE(Has(c.node.path));
        EXPECT_EQ(Stored(c.node.path), 0u);
        if (c.node.kind == Node::Folder) {
            EXPECT_EQ(ReadAll(drive() / c.node.path / "inside.txt"), "owner's");
            EXPECT_EQ(Stored(c.node.path + "/inside.txt"), H | R);
        }
        EXPECT_EQ(Log(), FinalLog(c.folders, c.files, 0, 0));
    }
}

TEST_F(CleanTest, AFolderNamedLikeAWormFileIsResetButNotCounted) {
    Layout({FolderNode("autorun.inf", H | S | R), FileNode("autorun.inf/x", H),
            FileNode("recycler", H)});
    Run();
    EXPECT_TRUE(Has("autorun.inf/x"));
    EXPECT_EQ(Stored("autorun.inf"), 0u);
    // A file named like a worm folder cannot be listed, so it is an ordinary hidden file.
    EXPECT_TRUE(Has("recycler"));
    EXPECT_EQ(Stored("recycler"), 0u);
    EXPECT_EQ(Log(), FinalLog(0, 1, 0, 0));
}

TEST_F(CleanTest, OnlyDesktopIniRemovedStillReadsClean) {
    Layout({FileNode("desktop.ini", H | S)});
    Run();
    EXPECT_EQ(Log(), FinalLog(0, 0, 0, 1));
    EXPECT_EQ(Log().back(), kCleanLine);
}

TEST_F(CleanTest, ALockedFileKeepsRecycleBinButTheRestGoes) {
    Layout({FolderNode("$RECYCLE.BIN", H | S), FileNode("$RECYCLE.BIN/locked.dat", H),
            FileNode("$RECYCLE.BIN/other.dat", R), FolderNode("$RECYCLE.BIN/S-1-5-21", H),
            FileNode("$RECYCLE.BIN/S-1-5-21/$R1.txt")});
    files.locked = {u"E:\\$recycle.bin\\locked.dat"};
    Run();
    EXPECT_TRUE(Has("$RECYCLE.BIN/locked.dat"));
    EXPECT_FALSE(Has("$RECYCLE.BIN/other.dat"));
    EXPECT_FALSE(Has("$RECYCLE.BIN/S-1-5-21"));
    // The root pass then finds it visible already: reset, not counted.
    EXPECT_EQ(Stored("$RECYCLE.BIN"), 0u);
    EXPECT_EQ(Log(), FinalLog(0, 0, 0, 0));
}

TEST_F(CleanTest, CountersOfFourDigitsAreWrittenPlain) {
    std::vector<Node> nodes;
    for (int i = 0; i < 1234; ++i) nodes.push_back(FileNode("h" + std::to_string(i), H));
    Layout(nodes);
    Run();
    EXPECT_EQ(Log(), FinalLog(0, 1234, 0, 0));
    EXPECT_EQ(Log()[3], u">>> 1234 файлов восстановлено.");
    EXPECT_EQ(windows.reports.size(), 1235u);
}

TEST_F(CleanTest, ADriveWithoutMediaIsNotTouched) {
    Layout({FileNode("autorun.inf", H), FileNode("hidden.txt", H)});
    SetPendingMediaDrive(program, u"E:");
    Run();
    EXPECT_EQ(Log(), std::vector<std::u16string>{u"В этом устройстве нет носителя информации!"});
    EXPECT_EQ(GetUiState(program), ui::Scanned);
    EXPECT_EQ(program.currentDrive, u"E:");
    EXPECT_TRUE(files.calls.empty());
    EXPECT_TRUE(windows.reports.empty());
    EXPECT_EQ(Stored("hidden.txt"), H);
}

TEST_F(CleanTest, WithoutADriveStringNothingIsTouched) {
    Layout({FileNode("autorun.inf", H)});
    struct Case {
        const char* what;
        std::u16string item;
        int select;
    } cases[] = {
        {"no selection", u"KINGSTON - E:", -1},
        {"one character", u"E", 0},
        {"empty entry", u"", 0},
        {"no colon", u"KINGSTON - E", 0},
        {"no letter", u"KINGSTON - 1:", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        windows.CreateControl(ControlSpecOf(DriveList));
        windows.ListAppend(DriveList, c.item);
        windows.Select(DriveList, c.select);
        program.currentDrive = u"D:";
        program.uiState = std::u16string(ui::Scanning);
        Run();
        EXPECT_EQ(Log(), std::vector<std::u16string>{u"Не выбран носитель для лечения!"});
        EXPECT_EQ(GetUiState(program), ui::Scanned);
        EXPECT_EQ(program.currentDrive, u"") << "the open-drive button must not open another";
        EXPECT_TRUE(files.calls.empty());
    }
    EXPECT_TRUE(Has("autorun.inf"));
}

TEST_F(CleanTest, AnUnlistableRootStillEndsNormally) {
    Layout({FileNode("autorun.inf", H), FileNode("hidden.txt", H)});
    files.unlistable = {u"E:\\"};
    Run();
    EXPECT_FALSE(Has("autorun.inf"));
    EXPECT_EQ(Stored("hidden.txt"), H);
    EXPECT_EQ(Log(), FinalLog(0, 0, 1, 0));
    EXPECT_EQ(GetUiState(program), ui::Scanned);
}

TEST(ForceDelete, FileAndFolderForcePastAttributes) {
    TempDir temp;
    DriveMap map;
    map.Assign(u'E', temp.path());
    LinuxFileSystem files(map);
    BuildLayout(temp.path(),
                {FileNode("ro.txt", R | H | S), FolderNode("dir", R | H),
                 FolderNode("tree", H | S | R), FolderNode("tree/a", R), FileNode("tree/a/f", R),
                 FileNode("tree/g", H | S | R), FolderNode("tree/a/b"), FileNode("plain.txt", H)});
    EXPECT_EQ(ForceDeleteFile(files, u"E:\\ro.txt"), 1);
    EXPECT_FALSE(Exists(temp.path() / "ro.txt"));
    EXPECT_EQ(ForceDeleteFile(files, u"E:\\dir"), 0);
    EXPECT_EQ(StoredAttributes(temp.path() / "dir"), 0u) << "the second attempt resets it";
    EXPECT_EQ(ForceDeleteFile(files, u"E:\\missing"), 0);

    EXPECT_EQ(ForceDeleteFolder(files, u""), 0);
    EXPECT_EQ(ForceDeleteFolder(files, u"E:\\plain.txt"), 0);
    EXPECT_EQ(StoredAttributes(temp.path() / "plain.txt"), H) << "a file is left unchanged";
    EXPECT_EQ(ForceDeleteFolder(files, u"E:\\missing"), 0);
    EXPECT_EQ(ForceDeleteFolder(files, u"E:\\TREE\\"), 1);
    EXPECT_FALSE(Exists(temp.path() / "tree"));
}

}  // namespace
}  // namespace tarvalis::test
