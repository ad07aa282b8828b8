// The fault-injecting wrapper's listings: their entry operations fail where a fault is planted
// for the entry's path, are counted and recorded under that path, and end with the drive.
#include <gtest/gtest.h>

#include <array>

#include "cleaning/clean_fixture.h"

namespace tarvalis::test {
namespace {

using Op = FaultyFileSystem::Op;

bool Any(std::u16string_view) {
    return true;
}

class FaultyListingTest : public CleanTest {
  protected:
    void SetUp() override {
        Layout({FolderNode("sub"), FileNode("sub/a.exe", kAttrHidden, ExecutableBytes(20000)),
                FolderNode("sub/deeper"), FileNode("sub/deeper/b.exe")});
    }
    long long Read(DirListing& listing) {
        std::array<std::uint8_t, 7> bytes{};
        return listing.ReadAt(u"a.exe", 12480, bytes);
    }
};

TEST_F(FaultyListingTest, EntryOperationsHonourTheFaultsOfTheEntrysPath) {
    files.unreadable = {u"E:\\SUB\\A.EXE"};  // paths compare without regard to case
    files.unsettable = {u"E:\\sub\\a.exe"};
    files.locked = {u"E:\\sub\\a.exe", u"E:\\sub\\deeper"};
    files.unlistable = {u"E:\\sub\\deeper"};
    auto sub = files.OpenListing(u"E:\\sub\\", false);
    ASSERT_NE(sub, nullptr);
    const long before = files.operations();
    EXPECT_EQ(Read(*sub), -1);
    EXPECT_FALSE(sub->SetAttributes(u"a.exe", kAttrNormal));
    EXPECT_FALSE(sub->DeleteFile(u"a.exe"));
    EXPECT_FALSE(sub->RemoveFolder(u"deeper"));
    EXPECT_EQ(sub->OpenSizedListing(u"deeper", Any), nullptr);
    EXPECT_EQ(sub->GetAttributes(u"a.exe"), kAttrHidden) << "no fault planted for it";
    EXPECT_EQ(files.operations(), before + 6);
    EXPECT_TRUE(Has("sub/a.exe"));
    EXPECT_EQ(Stored("sub/a.exe"), kAttrHidden);

    const std::vector<std::pair<Op, std::u16string>> expected = {
        {Op::ReadAt, u"E:\\sub\\a.exe"},         {Op::SetAttributes, u"E:\\sub\\a.exe"},
        {Op::DeleteFile, u"E:\\sub\\a.exe"},     {Op::RemoveFolder, u"E:\\sub\\deeper"},
        {Op::OpenListing, u"E:\\sub\\deeper\\"}, {Op::GetAttributes, u"E:\\sub\\a.exe"}};
    ASSERT_GE(files.calls.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& call = files.calls[files.calls.size() - expected.size() + i];
        EXPECT_EQ(call.op, expected[i].first) << i;
        EXPECT_EQ(call.path, expected[i].second) << i;
    }
}

TEST_F(FaultyListingTest, WithoutFaultsTheyActOnTheRealEntryAndASubfolderIsWrappedToo) {
    auto sub = files.OpenListing(u"E:\\sub\\", false);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(Read(*sub), 7);
    auto deeper = sub->OpenSizedListing(u"deeper", Any);
    ASSERT_NE(deeper, nullptr);
    EXPECT_EQ(files.openListings(), 2);
    files.locked = {u"E:\\sub\\deeper\\b.exe"};
    EXPECT_FALSE(deeper->DeleteFile(u"b.exe")) << "the subfolder's listing is the wrapper's";
    files.locked.clear();
    EXPECT_TRUE(deeper->DeleteFile(u"b.exe"));
    EXPECT_FALSE(Has("sub/deeper/b.exe"));
    deeper.reset();
    EXPECT_TRUE(sub->SetAttributes(u"a.exe", kAttrNormal));
    EXPECT_EQ(Stored("sub/a.exe"), 0u);
    EXPECT_TRUE(sub->RemoveFolder(u"deeper"));
    EXPECT_FALSE(Has("sub/deeper"));
}

TEST_F(FaultyListingTest, OnceTheDriveVanishesEveryEntryOperationFails) {
    auto sub = files.OpenListing(u"E:\\sub\\", false);
    ASSERT_NE(sub, nullptr);
    files.vanishAfter = files.operations();
    EXPECT_EQ(Read(*sub), -1);
    EXPECT_EQ(sub->GetAttributes(u"a.exe"), std::nullopt);
    EXPECT_FALSE(sub->SetAttributes(u"a.exe", kAttrNormal));
    EXPECT_FALSE(sub->DeleteFile(u"a.exe"));
    EXPECT_FALSE(sub->RemoveFolder(u"deeper"));
    EXPECT_EQ(sub->OpenSizedListing(u"deeper", Any), nullptr);
    EXPECT_TRUE(Has("sub/a.exe"));
    EXPECT_EQ(Stored("sub/a.exe"), kAttrHidden);
}

}  // namespace
}  // namespace tarvalis::test
