// The listings that the dry run, the quarantine and the counting file system hand out: every
// write made through one of their entries reaches the wrapper, as a write by path does.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "cleaning/clean_drive.h"
#include "cli/dry_run_file_system.h"
#include "cli/quarantine.h"
#include "platform/linux/failure_reasons.h"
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
    std::sort(names.begin(), names.end());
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

// Once an entry is deleted and another moved, a folder's listing is filtered (the gone left
// out, the moved-in added): it, and a subfolder opened from it, are still the dry run's, so
// that nothing written through them reaches the drive.
TEST_F(ListingWrapperTest, TheDryRunsFilteredListingsAndTheirSubfoldersWriteNothing) {
    BuildLayout(drive(), {FileNode("sub/deeper/c.exe", H, ExecutableBytes(20000)),
                          FolderNode("sub/deeper/inner"), FileNode("sub/deeper/inner/d.txt", H)});
    DryRunFileSystem dry(real);
    CountingFileSystem files(dry);
    ASSERT_TRUE(dry.DeleteFile(u"E:\\sub\\a.exe"));
    ASSERT_TRUE(dry.MoveWithinDrive(u"E:\\sub\\deeper\\b.exe", u"E:\\sub\\moved.exe"));

    auto sub = files.OpenListing(u"E:\\sub\\", false);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(Names(*sub), (std::vector<std::u16string>{u"deeper", u"moved.exe"}));
    std::array<std::uint8_t, 7> bytes{};
    EXPECT_EQ(sub->ReadAt(u"moved.exe", 12480, bytes), 7) << "read where it really is";
    EXPECT_EQ(sub->ReadAt(u"a.exe", 12480, bytes), -1) << "a deleted entry is not read";
    EXPECT_TRUE(sub->SetAttributes(u"moved.exe", kAttrNormal));
    EXPECT_EQ(sub->GetAttributes(u"moved.exe"), kAttrNormal);
    EXPECT_TRUE(sub->DeleteFile(u"moved.exe"));

    auto deeper = sub->OpenSizedListing(u"deeper", IsExe);
    ASSERT_NE(deeper, nullptr);
    EXPECT_EQ(Names(*deeper), (std::vector<std::u16string>{u"c.exe", u"inner"}));
    EXPECT_TRUE(deeper->SetAttributes(u"c.exe", kAttrNormal));
    EXPECT_TRUE(deeper->DeleteFile(u"c.exe"));
    auto inner = deeper->OpenSizedListing(u"inner", IsExe);
    ASSERT_NE(inner, nullptr);
    EXPECT_TRUE(inner->SetAttributes(u"d.txt", kAttrNormal));
    EXPECT_TRUE(inner->DeleteFile(u"d.txt"));
    inner.reset();
    EXPECT_TRUE(deeper->RemoveFolder(u"inner"));
    deeper.reset();
    EXPECT_TRUE(sub->RemoveFolder(u"deeper")) << "empty as the dry run sees it";
    EXPECT_EQ(files.OpenListing(u"E:\\sub\\deeper\\", false), nullptr);

    for (const char* kept :
         {"sub/a.exe", "sub/deeper/b.exe", "sub/deeper/c.exe", "sub/deeper/inner/d.txt"}) {
        SCOPED_TRACE(kept);
        ASSERT_TRUE(Exists(drive() / kept));
        EXPECT_EQ(StoredAttributes(drive() / kept), H);
    }
    EXPECT_FALSE(Exists(drive() / "sub" / "moved.exe"));
}

// Every call ForceDeleteFolder makes by path, on top of the real file system.
class PathCalls : public ForwardingFileSystem {
  public:
    using ForwardingFileSystem::ForwardingFileSystem;
    std::unique_ptr<DirListing> OpenListing(std::u16string_view path, bool wantSize) override {
        calls.push_back(u"list " + std::u16string(path));
        return ForwardingFileSystem::OpenListing(path, wantSize);
    }
    std::unique_ptr<DirListing> OpenSizedListing(std::u16string_view path,
                                                 bool (*sizeWanted)(std::u16string_view)) override {
        calls.push_back(u"list " + std::u16string(path));
        return ForwardingFileSystem::OpenSizedListing(path, sizeWanted);
    }
    std::optional<std::uint32_t> GetAttributes(std::u16string_view path) override {
        calls.push_back(u"look " + std::u16string(path));
        return ForwardingFileSystem::GetAttributes(path);
    }
    bool SetAttributes(std::u16string_view path, std::uint32_t attributes) override {
        calls.push_back(u"reset " + std::u16string(path));
        return ForwardingFileSystem::SetAttributes(path, attributes);
    }
    bool DeleteFile(std::u16string_view path) override {
        calls.push_back(u"delete " + std::u16string(path));
        return ForwardingFileSystem::DeleteFile(path);
    }
    bool RemoveFolder(std::u16string_view path) override {
        calls.push_back(u"remove " + std::u16string(path));
        return ForwardingFileSystem::RemoveFolder(path);
    }
    std::vector<std::u16string> calls;
};

// Only the folder given is reached by its path; every folder inside is entered, emptied and
// removed from the listing of the folder that holds it, so no path is walked again for it.
TEST_F(ListingWrapperTest, ForceDeleteFolderReachesWhatIsInsideFromTheListingsItHolds) {
    BuildLayout(drive(),
                {FolderNode("sub/deeper/inner", kAttrReadOnly | H),
                 FileNode("sub/deeper/inner/c.txt", kAttrReadOnly, "c"), FolderNode("sub/other")});
    fs::create_directory(temp.path() / "outside");
    BuildLayout(temp.path() / "outside", {FileNode("keep.txt", 0, "keep")});
    fs::create_symlink(temp.path() / "outside", drive() / "sub" / "deeper" / "out");
    PathCalls files(real);
    EXPECT_EQ(ForceDeleteFolder(files, u"E:\\sub"), 1);
    EXPECT_FALSE(Exists(drive() / "sub"));
    EXPECT_EQ(ReadAll(temp.path() / "outside" / "keep.txt"), "keep") << "the link not followed";
    EXPECT_EQ(files.calls, (std::vector<std::u16string>{u"look E:\\sub", u"list E:\\sub\\",
                                                        u"reset E:\\sub", u"remove E:\\sub"}));
}

// The root pass reaches its entries through the root's listing and the checks after it by
// path: both must name one entry alike, as the drive spells it, whichever way the folder was
// opened, and a name differing only in letter case is another entry.
TEST_F(ListingWrapperTest, TheDryRunKnowsAnEntryAlikeThroughItsListingAndByPath) {
    BuildLayout(drive(), {FileNode("Mixed.txt", H), FileNode("mixed.txt", H), FolderNode("Box"),
                          FileNode("Box/in.txt", H), FileNode("gone.txt", H)});
    DryRunFileSystem dry(real);
    CountingFileSystem files(dry);

    auto root = files.OpenListing(u"E:\\", false);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->SetAttributes(u"mixed.txt", kAttrNormal));
    EXPECT_EQ(files.GetAttributes(u"E:\\mixed.txt"), kAttrNormal);
    EXPECT_EQ(files.GetAttributes(u"E:\\Mixed.txt"), H) << "its other-cased twin is untouched";
    EXPECT_EQ(root->GetAttributes(u"Mixed.txt"), H);
    ASSERT_TRUE(files.SetAttributes(u"E:\\Mixed.txt", kAttrNormal));
    EXPECT_EQ(root->GetAttributes(u"Mixed.txt"), kAttrNormal) << "a write by path reads back";

    // Opened by a name in another letter case: its entries are still known by their real path.
    auto box = files.OpenListing(u"E:\\box\\", false);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->SetAttributes(u"in.txt", kAttrNormal));
    EXPECT_EQ(files.GetAttributes(u"E:\\Box\\in.txt"), kAttrNormal);

    // Deleted by path: the listing sees it gone, and a write to it fails as the real one would.
    ASSERT_TRUE(files.DeleteFile(u"E:\\gone.txt"));
    EXPECT_EQ(root->GetAttributes(u"gone.txt"), std::nullopt);
    EXPECT_FALSE(root->SetAttributes(u"gone.txt", kAttrNormal));
    EXPECT_FALSE(root->SetAttributes(u"..", kAttrNormal));

    for (const char* kept : {"Mixed.txt", "mixed.txt", "Box/in.txt", "gone.txt"}) {
        SCOPED_TRACE(kept);
        ASSERT_TRUE(Exists(drive() / kept));
        EXPECT_EQ(StoredAttributes(drive() / kept), H);
    }
}

// ForceDeleteFolder deletes through the listing of each folder it empties; the quarantine
// copies each file first, the folder's files a batch ahead of the first deletion.
TEST_F(ListingWrapperTest, EachFileDeletedThroughAQuarantineListingWasCopiedFirst) {
    BuildLayout(drive(), {FileNode("sub/one.txt", 0, "one"), FileNode("sub/two.txt", H, "two"),
                          FileNode("sub/three.txt", 0, "three")});
    DriveMap hostDrives;
    LinuxHostFiles host(hostDrives);
    const std::u16string folder = Utf8ToUtf16((temp.path() / "quarantine").string());
    QuarantineFileSystem files(real, host, u"E:", folder, u"2026-01-01T00:00:00Z");
    ASSERT_TRUE(files.Begin(u"STICK", u"1234-ABCD"));

    EXPECT_EQ(ForceDeleteFolder(files, u"E:\\sub"), 1);
    EXPECT_FALSE(Exists(drive() / "sub"));

    const std::string manifest = ReadAll(temp.path() / "quarantine" / "manifest.tsv");
    const std::size_t firstDeletion = manifest.find("deleted\tsub\\");
    ASSERT_NE(firstDeletion, std::string::npos) << manifest;
    struct Case {
        std::string path, bytes;
    } cases[] = {{"sub/one.txt", "one"},
                 {"sub/two.txt", "two"},
                 {"sub/three.txt", "three"},
                 {"sub/a.exe", ExecutableBytes(20000)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string name = c.path;
        std::replace(name.begin(), name.end(), '/', '\\');
        EXPECT_EQ(ReadAll(temp.path() / "quarantine" / "data" / c.path), c.bytes);
        const std::size_t copied = manifest.find("file\t" + name + "\t");
        const std::size_t deleted = manifest.find("deleted\t" + name + "\n");
        ASSERT_NE(copied, std::string::npos) << manifest;
        ASSERT_NE(deleted, std::string::npos) << manifest;
        EXPECT_LT(copied, firstDeletion) << "copied with its folder's batch";
        EXPECT_LT(copied, deleted);
    }
    EXPECT_NE(manifest.find("file\tsub\\deeper\\b.exe\t20000\t"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("folder\tsub\t"), std::string::npos) << manifest;
}

// The command line's file system names the reason of a change made through a listing, as of
// one made by path; the change itself is still the listing's.
TEST_F(ListingWrapperTest, AChangeThroughAReasonedListingLeavesItsReason) {
    ReasonedFileSystem files(real);
    auto root = files.OpenSizedListing(u"E:\\", IsExe);
    ASSERT_NE(root, nullptr);
    auto sub = root->OpenSizedListing(u"sub", IsExe);
    ASSERT_NE(sub, nullptr);

    EXPECT_FALSE(sub->RemoveFolder(u"deeper"));
    EXPECT_EQ(files.LastError().kind, FailureKind::FolderNotEmpty);
    EXPECT_TRUE(sub->DeleteFile(u"a.exe"));
    EXPECT_TRUE(files.LastError().Empty());
    EXPECT_FALSE(root->RemoveFolder(u"sub"));
    EXPECT_EQ(files.LastError().kind, FailureKind::FolderNotEmpty);
    EXPECT_FALSE(sub->DeleteFile(u"missing.exe"));
    EXPECT_EQ(sub->GetAttributes(u"a.exe"), std::nullopt);
    EXPECT_TRUE(files.LastError().Empty()) << "a look at another entry starts anew";

    EXPECT_FALSE(Exists(drive() / "sub" / "a.exe"));
    EXPECT_TRUE(Exists(drive() / "sub" / "deeper" / "b.exe"));
}

}  // namespace
}  // namespace tarvalis::test
