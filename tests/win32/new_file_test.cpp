// A file restore writes on the drive: made in its checked folder through that folder's handle,
// named only when whole, never replacing, and nowhere else whatever the path comes to name.
#include <gtest/gtest.h>

#include "platform/win32/wide.h"
#include "platform/win32/win32_file_system.h"
#include "win32/wine_drives.h"

namespace tarvalis {
namespace {

namespace wine = test::wine;
using win32::Utf16;

class FileSystemNewFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The host's links too, which Wine would take for what they lead to.
        wine::RunShell("find '" + drive_ + "' -mindepth 1 -type l -delete");
        wine::EmptyFolder(root_);
        wine::RunShell("rm -rf '" + outside_ + "' && mkdir -p '" + outside_ + "'");
    }
    void TearDown() override {
        wine::RunShell("find '" + drive_ + "' -mindepth 1 -type l -delete");
        wine::EmptyFolder(root_);
        wine::RunShell("rm -rf '" + outside_ + "'");
    }
    std::u16string U16(const std::wstring& name) const { return Utf16(root_ + L"\\" + name); }
    // The names in a host folder, one a line.
    std::string HostNames(const std::string& folder) {
        std::string names;
        wine::RunShellOutput("ls -A '" + folder + "'", names);
        return names;
    }
    bool Put(win32::Win32FileSystem& files, const std::wstring& name, std::string_view bytes) {
        auto file = files.CreateFile(U16(name));
        return file &&
               file->Write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}) &&
               file->Commit();
    }

    const std::wstring root_ = wine::kPlainDrive;
    const std::string drive_ = wine::DriveFolder('f');
    const std::string outside_ = wine::DriveFolder('f') + "-outside";
    win32::Win32FileSystem files_;
};

TEST_F(FileSystemNewFileTest, NamedOnlyWhenCommittedAndNeverReplacing) {
    ASSERT_TRUE(wine::MakeFolder(root_ + L"\\FOUND.000"));
    EXPECT_TRUE(Put(files_, L"FOUND.000\\a.txt", "restored"));
    EXPECT_EQ(HostNames(drive_ + "/FOUND.000"), "a.txt\n");
    std::string bytes;
    wine::RunShellOutput("cat '" + drive_ + "/FOUND.000/a.txt'", bytes);
    EXPECT_EQ(bytes, "restored");

    // A taken name, in any letter case, gives no file at all.
    EXPECT_EQ(files_.CreateFile(U16(L"FOUND.000\\a.txt")), nullptr);
    EXPECT_EQ(files_.CreateFile(U16(L"found.000\\A.TXT")), nullptr);
    // Given up before its commit: nothing is left of it.
    {
        auto file = files_.CreateFile(U16(L"FOUND.000\\b.txt"));
        ASSERT_NE(file, nullptr);
        const std::uint8_t half[] = {'h', 'a'};
        EXPECT_TRUE(file->Write(half));
    }
    EXPECT_EQ(HostNames(drive_ + "/FOUND.000"), "a.txt\n");
    // A name taken while the file was written stays as it was.
    auto file = files_.CreateFile(U16(L"FOUND.000\\c.txt"));
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(wine::RunShell("echo -n theirs > '" + drive_ + "/FOUND.000/c.txt'"), 0);
    const std::uint8_t mine[] = {'m'};
    EXPECT_TRUE(file->Write(mine));
    EXPECT_FALSE(file->Commit());
    file.reset();
    wine::RunShellOutput("cat '" + drive_ + "/FOUND.000/c.txt'", bytes);
    EXPECT_EQ(bytes, "theirs");
    EXPECT_EQ(HostNames(drive_ + "/FOUND.000"), "a.txt\nc.txt\n");
}

TEST_F(FileSystemNewFileTest, AFolderThatLeadsOffTheDriveGetsNothing) {
    // A link where the folder should be, and one on the way to it.
    ASSERT_EQ(
        wine::RunShell("cd '" + drive_ + "' && ln -s '" + outside_ + "' FOUND.000 && ln -s '" +
                       outside_ + "' way && mkdir -p '" + outside_ + "/in'"),
        0);
    EXPECT_EQ(files_.CreateFile(U16(L"FOUND.000\\a.txt")), nullptr);
    EXPECT_EQ(files_.CreateFile(U16(L"way\\in\\a.txt")), nullptr);
    EXPECT_EQ(HostNames(outside_), "in\n");
    EXPECT_EQ(HostNames(outside_ + "/in"), "");
}

TEST_F(FileSystemNewFileTest, AFolderSwappedForALinkAfterTheCheckGetsNothingOffTheDrive) {
    ASSERT_TRUE(wine::MakeFolder(root_ + L"\\FOUND.000"));
    auto file = files_.CreateFile(U16(L"FOUND.000\\a.txt"));
    ASSERT_NE(file, nullptr);
    // The folder goes elsewhere on the drive and a link off the drive takes its name.
    ASSERT_EQ(wine::RunShell("cd '" + drive_ + "' && mv FOUND.000 moved && ln -s '" + outside_ +
                             "' FOUND.000"),
              0);
    const std::uint8_t bytes[] = {'r'};
    EXPECT_TRUE(file->Write(bytes));
    const bool committed = file->Commit();
    file.reset();
    EXPECT_EQ(HostNames(outside_), "");
    // Where it went, if anywhere: the folder that was checked. (Wine gives up the rename there,
    // and its delete-on-close goes by the old path, so its temporary name may stay behind.)
    EXPECT_EQ(HostNames(drive_ + "/moved").find("a.txt") != std::string::npos, committed);
}

}  // namespace
}  // namespace tarvalis
