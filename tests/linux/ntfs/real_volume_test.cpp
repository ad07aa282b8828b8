// Attributes on real NTFS and FAT volumes, made in image files and mounted for the test. Each
// test skips with the reason where the tools, FUSE or loop mounting are not to be had.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "cleaning/clean_drive.h"
#include "core/controls.h"
#include "core/program.h"
#include "platform/linux/linux_file_system.h"
#include "support/fake_platform.h"
#include "support/mounted_volume.h"
#include "support/temp_dir.h"
#include "support/text_print.h"

namespace tarvalis::test {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class NtfsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto why = volume.MountNtfs();
        if (!why.empty()) GTEST_SKIP() << why;
        map.Assign(u'N', volume.root());
    }
    fs::path At(const char* name) const { return volume.root() / name; }

    MountedVolume volume;
    DriveMap map;
    LinuxFileSystem files{map};
};

TEST_F(NtfsTest, HiddenAndSystemAttributesAreReadAndReset) {
    fs::create_directory(At("Photos"));
    std::ofstream(At("thesis.doc")) << "text";
    std::ofstream(At("ro.txt")) << "text";
    SetNtfsAttrib(At("Photos"), 0x10 | kAttrHidden | kAttrSystem);
    SetNtfsAttrib(At("thesis.doc"), kAttrHidden | kAttrArchive);
    SetNtfsAttrib(At("ro.txt"), kAttrReadOnly);

    EXPECT_EQ(files.GetAttributes(u"N:\\photos"), kAttrDirectory | kAttrHidden | kAttrSystem);
    EXPECT_EQ(files.GetAttributes(u"N:\\THESIS.DOC"), kAttrHidden | kAttrArchive);
    EXPECT_EQ(files.GetAttributes(u"N:\\ro.txt"), kAttrReadOnly);
    EXPECT_FALSE(files.DeleteFile(u"N:\\ro.txt")) << "read-only holds as on Windows";

    ASSERT_TRUE(files.SetAttributes(u"N:\\Photos", kAttrNormal));
    ASSERT_TRUE(files.SetAttributes(u"N:\\thesis.doc", kAttrNormal));
    EXPECT_EQ(NtfsAttrib(At("Photos")), 0x10u);
    EXPECT_EQ(NtfsAttrib(At("thesis.doc")), kAttrNormal);
    EXPECT_EQ(files.GetAttributes(u"N:\\Photos"), kAttrDirectory);
    EXPECT_EQ(files.GetAttributes(u"N:\\thesis.doc"), kAttrNormal);

    ASSERT_TRUE(files.SetAttributes(u"N:\\thesis.doc", kAttrHidden | kAttrSystem));
    EXPECT_EQ(NtfsAttrib(At("thesis.doc")), kAttrHidden | kAttrSystem);
    EXPECT_EQ(::getxattr(At("thesis.doc").c_str(), "user.DOSATTRIB", nullptr, 0), -1)
        << "NTFS keeps its own attributes, not Wine's xattr";

    EXPECT_EQ(ForceDeleteFile(files, u"N:\\RO.TXT"), 1);
    EXPECT_FALSE(fs::exists(At("ro.txt")));
}

TEST_F(NtfsTest, AWholeCleanOfAnNtfsStick) {
    fs::create_directory(At("Photos"));
    fs::create_directory(At("RECYCLER"));
    std::ofstream(At("RECYCLER/worm.exe")) << "worm";
    std::ofstream(At("autorun.inf")) << "[autorun]";
    std::ofstream(At("Photos.lnk")) << "decoy";
    SetNtfsAttrib(At("Photos"), 0x10 | kAttrHidden | kAttrSystem);
    SetNtfsAttrib(At("RECYCLER/worm.exe"), kAttrReadOnly | kAttrHidden | kAttrSystem);
    SetNtfsAttrib(At("autorun.inf"), kAttrReadOnly | kAttrHidden);

    TestPlatform platform;
    Program program(platform.Bundle(files, platform.nullRegistry));
    platform.windows.CreateControl(ControlSpecOf(DriveList));
    platform.windows.ListAppend(DriveList, u"NTFS - N:");
    platform.windows.Select(DriveList, 0);
    platform.windows.CreateControl(ControlSpecOf(LogView));
    CleanDrive(program);

    EXPECT_FALSE(fs::exists(At("autorun.inf")));
    EXPECT_FALSE(fs::exists(At("RECYCLER")));
    EXPECT_FALSE(fs::exists(At("Photos.lnk")));
    EXPECT_EQ(NtfsAttrib(At("Photos")), 0x10u);
    EXPECT_EQ(program.counters.foldersRestored, 1);
    EXPECT_EQ(program.counters.virusesRemoved, 2);
    EXPECT_EQ(program.counters.junkRemoved, 1);
    EXPECT_EQ(platform.windows.Lines(LogView).back(),
              u"Готово! Ваши файлы возродились из пепла! :)");
}

// FAT through the kernel's own attribute ioctls; needs the vfat module and loop devices.
TEST(FatTest, AttributesGoThroughTheFatIoctls) {
    if (!OnPath("mkfs.vfat")) GTEST_SKIP() << "dosfstools is not installed";
    MountedVolume volume;
    auto why = volume.Mount("mkfs.vfat", "mount -t vfat -o loop");
    if (!why.empty()) GTEST_SKIP() << why;
    DriveMap map;
    map.Assign(u'F', volume.root());
    LinuxFileSystem files(map);
    fs::create_directory(volume.root() / "dir");
    std::ofstream(volume.root() / "file.txt") << "text";

    ASSERT_TRUE(files.SetAttributes(u"F:\\FILE.TXT", kAttrHidden | kAttrSystem | kAttrReadOnly));
    EXPECT_EQ(files.GetAttributes(u"F:\\file.txt"), kAttrHidden | kAttrSystem | kAttrReadOnly);
    EXPECT_FALSE(files.DeleteFile(u"F:\\file.txt"));
    ASSERT_TRUE(files.SetAttributes(u"F:\\dir", kAttrHidden));
    EXPECT_EQ(files.GetAttributes(u"F:\\DIR"), kAttrDirectory | kAttrHidden);
    ASSERT_TRUE(files.SetAttributes(u"F:\\dir", kAttrNormal));
    EXPECT_EQ(files.GetAttributes(u"F:\\dir"), kAttrDirectory);
    EXPECT_EQ(ForceDeleteFile(files, u"F:\\file.txt"), 1);
    EXPECT_FALSE(fs::exists(volume.root() / "file.txt"));
}

// ntfs-3g's FUSE file system refuses renameat2's RENAME_NOREPLACE (EINVAL): the move falls back
// to a hard link and an unlink for a file, and to a new empty folder taken over by the rename
// for a folder. Either way nothing that stands at the new name is replaced.
TEST_F(NtfsTest, AMoveWithoutTheNoReplaceFlagNeverReplaces) {
    fs::create_directories(At("h/Docs"));
    std::ofstream(At("h/a.txt")) << "a";
    std::ofstream(At("h/Docs/cv.doc")) << "cv";
    std::ofstream(At("h/b.txt")) << "held";
    std::ofstream(At("B.TXT")) << "root's";
    fs::create_directory(At("h/Empty"));
    fs::create_directory(At("Empty"));
    fs::create_directory(At("h/c"));
    std::ofstream(At("c")) << "root's";
    SetNtfsAttrib(At("h/a.txt"), kAttrHidden);

    // What this volume does with the flag, so the test says which path it took.
    std::ofstream(At("probe")) << "p";
    const bool flagTaken = ::renameat2(AT_FDCWD, At("probe").c_str(), AT_FDCWD,
                                       At("probe2").c_str(), RENAME_NOREPLACE) == 0;
    const int probeErrno = errno;
    RecordProperty("rename_noreplace", flagTaken ? "taken" : "refused");
    if (!flagTaken) {
        EXPECT_EQ(probeErrno, EINVAL);
    }

    EXPECT_TRUE(files.MoveWithinDrive(u"N:\\h\\a.txt", u"N:\\a.txt"));
    EXPECT_TRUE(files.MoveWithinDrive(u"N:\\h\\Docs", u"N:\\Docs"));
    EXPECT_EQ(ReadFile(At("a.txt")), "a");
    EXPECT_FALSE(fs::exists(At("h/a.txt")));
    EXPECT_EQ(NtfsAttrib(At("a.txt")) & kAttrHidden, kAttrHidden) << "attributes move along";
    EXPECT_EQ(ReadFile(At("Docs/cv.doc")), "cv");
    EXPECT_FALSE(fs::exists(At("h/Docs")));

    // Taken in another letter case, by an empty folder, by a file where a folder would go.
    EXPECT_FALSE(files.MoveWithinDrive(u"N:\\h\\b.txt", u"N:\\b.txt"));
    EXPECT_FALSE(files.MoveWithinDrive(u"N:\\h\\Empty", u"N:\\Empty"));
    EXPECT_FALSE(files.MoveWithinDrive(u"N:\\h\\c", u"N:\\c"));
    EXPECT_EQ(ReadFile(At("B.TXT")), "root's");
    EXPECT_EQ(ReadFile(At("h/b.txt")), "held");
    EXPECT_TRUE(fs::is_directory(At("h/Empty")));
    EXPECT_EQ(ReadFile(At("c")), "root's");
    EXPECT_TRUE(fs::is_directory(At("h/c")));
}

}  // namespace
}  // namespace tarvalis::test
