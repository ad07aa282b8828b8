// The listings that the dry run, the quarantine and the counting file system hand out: every
// write made through one of their entries reaches the wrapper, as a write by path does.
#include <gtest/gtest.h>

#include <array>

#include "cli/dry_run_file_system.h"
#include "cli/quarantine.h"
#include "platform/linux/linux_file_system.h"
#include "platform/linux/linux_host_files.h"
#include "support/drive_layout.h"
#include "support/temp_dir.h"
#include "text/text.h"

namespace tarvalis::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t H = kAttrHidden;

bool IsExe(std::u16string_view name) {
    return name.size() > 4 && name.substr(name.size() - 4) == u".exe";
}

class ListingWrapperTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directory(drive());
        BuildLayout(drive(), {FolderNode("sub"), FileNode("sub/a.exe", H, ExecutableBytes(20000)),
                              FolderNode("sub/deeper"),
                              FileNode("sub/deeper/b.exe", H, ExecutableBytes(20000))});
        map.Assign(u'E', drive());
    }
    fs::path drive() const { return temp.path() / "drive"; }

    TempDir temp;
    DriveMap map;
    LinuxFileSystem real{map};
};

std::vector<std::u16string> Names(DirListing& listing) {
    std::vector<std::u16string> names;
    DirEntry e;
    while (listing.Next(e)) names.push_back(e.name);
    return names;
}

TEST_F(ListingWrapperTest, TheDryRunRemembersWritesMadeThroughItsListingsAndChangesNothing) {
    DryRunFileSystem dry(real);
    // Counted on top, as the command line stacks them.
    CountingFileSystem files(dry);
    auto sub = files.OpenListing(u"E:\\sub\\", false);
    ASSERT_NE(sub, nullptr);
    auto deeper = sub->OpenSizedListing(u"deeper", IsExe);
    ASSERT_NE(deeper, nullptr);
    EXPECT_EQ(files.CurrentFolder(), u"E:\\sub\\deeper\\");
    EXPECT_EQ(Names(*deeper), std::vector<std::u16string>{u"b.exe"});
    EXPECT_EQ(files.Examined(), 1u) << "a subfolder's listing is counted too";

    std::array<std::uint8_t, 7> bytes{};
    EXPECT_EQ(deeper->ReadAt(u"b.exe", 12480, bytes), 7);
    EXPECT_TRUE(deeper->SetAttributes(u"b.exe", kAttrNormal));
    EXPECT_EQ(deeper->GetAttributes(u"b.exe"), kAttrNormal) << "reads back as done";
    EXPECT_TRUE(deeper->DeleteFile(u"b.exe"));
    EXPECT_EQ(deeper->ReadAt(u"b.exe", 12480, bytes), -1) << "gone for the rest of the run";
    EXPECT_TRUE(sub->RemoveFolder(u"deeper"));
    EXPECT_TRUE(dry.IsGone(u"E:\\sub\\deeper\\b.exe"));
    EXPECT_EQ(sub->OpenSizedListing(u"deeper", IsExe), nullptr);
    deeper.reset();

    EXPECT_TRUE(sub->DeleteFile(u"a.exe"));
    auto again = files.OpenListing(u"E:\\sub\\", false);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(Names(*again).empty()) << "the deleted entries no longer list";

    // The drive itself is as it was.
    EXPECT_TRUE(Exists(drive() / "sub" / "a.exe"));
    EXPECT_TRUE(Exists(drive() / "sub" / "deeper" / "b.exe"));
    EXPECT_EQ(StoredAttributes(drive() / "sub" / "deeper" / "b.exe"), H);
}

TEST_F(ListingWrapperTest, TheQuarantineCopiesWhatIsDeletedThroughItsListings) {
    DriveMap hostDrives;
    LinuxHostFiles host(hostDrives);
    const std::u16string folder = Utf8ToUtf16((temp.path() / "quarantine").string());
    QuarantineFileSystem files(real, host, u"E:", folder, u"2026-01-01T00:00:00Z");
    ASSERT_TRUE(files.Begin(u"STICK", u"1234-ABCD"));

    auto sub = files.OpenListing(u"E:\\sub\\", false);
    ASSERT_NE(sub, nullptr);
    auto deeper = sub->OpenSizedListing(u"deeper", IsExe);
    ASSERT_NE(deeper, nullptr);
    EXPECT_TRUE(deeper->SetAttributes(u"b.exe", kAttrNormal));
    EXPECT_TRUE(deeper->DeleteFile(u"b.exe"));
    deeper.reset();
    EXPECT_TRUE(sub->RemoveFolder(u"deeper"));

    EXPECT_FALSE(Exists(drive() / "sub" / "deeper"));
    const fs::path copy = temp.path() / "quarantine" / "data" / "sub" / "deeper" / "b.exe";
    ASSERT_TRUE(Exists(copy));
    EXPECT_EQ(ReadAll(copy), ExecutableBytes(20000));
    const std::string manifest = ReadAll(temp.path() / "quarantine" / "manifest.tsv");
    // The attributes from before the cleaner reset them, and the folder's own line.
    EXPECT_NE(manifest.find("file\tsub\\deeper\\b.exe\t20000\t"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("\t2\t"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("folder\tsub\\deeper\t"), std::string::npos) << manifest;
}

}  // namespace
}  // namespace tarvalis::test
