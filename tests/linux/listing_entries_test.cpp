// A listing's own entry operations: each acts on the entry of the folder the listing holds,
// never through a link, into another mount, or by a name that is not one entry of it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include "platform/linux/linux_file_system.h"
#include "support/drive_layout.h"
#include "support/temp_dir.h"
#include "support/test_mount.h"
#include "support/text_print.h"
#include "text/text.h"

namespace tarvalis::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t H = kAttrHidden, R = kAttrReadOnly;

bool IsExe(std::u16string_view name) {
    return name.size() > 4 && name.substr(name.size() - 4) == u".exe";
}

// A drive E: on <temp>/drive, with <temp>/outside beside it for what must never be touched.
class ListingEntryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directory(drive());
        fs::create_directory(outside());
        BuildLayout(outside(), {FileNode("secret.exe", H, ExecutableBytes(20000)),
                                FolderNode("dir"), FileNode("dir/keep.txt", H)});
        BuildLayout(drive(), {FolderNode("sub"), FileNode("sub/a.exe", H, ExecutableBytes(20000)),
                              FileNode("sub/small.exe", 0, "tiny"), FileNode("sub/b.txt", H | R),
                              FolderNode("sub/empty"), FolderNode("sub/deeper"),
                              FileNode("sub/deeper/c.exe", 0, ExecutableBytes(13000))});
        map.Assign(u'E', drive());
    }
    fs::path drive() const { return temp.path() / "drive"; }
    fs::path outside() const { return temp.path() / "outside"; }

    // Names, sizes, modes and stored attributes of everything outside the drive.
    std::map<std::string, std::string> OutsideState() const {
        std::map<std::string, std::string> state;
        for (auto& e : fs::recursive_directory_iterator(outside())) {
            struct stat st;
            ::lstat(e.path().c_str(), &st);
            state[e.path().string()] = std::to_string(st.st_mode) + " " +
                                       std::to_string(st.st_size) + " " +
                                       std::to_string(StoredAttributes(e.path()));
        }
        return state;
    }

    // The listing of sub, read to the entry named, so that the entry was listed before a test
    // changes it.
    std::unique_ptr<DirListing> ListedUpTo(std::u16string_view name, DirEntry* entry = nullptr) {
        auto listing = files.OpenSizedListing(u"E:\\sub\\", IsExe);
        EXPECT_NE(listing, nullptr);
        if (!listing) return nullptr;
        DirEntry e;
        while (listing->Next(e))
            if (e.name == name) {
                if (entry) *entry = e;
                return listing;
            }
        ADD_FAILURE() << "not listed: " << N(name);
        return nullptr;
    }

    long long Read(DirListing& listing, std::u16string_view name) {
        std::array<std::uint8_t, 7> bytes{};
        return listing.ReadAt(name, 12480, bytes);
    }

    // Lists a folder of the drive as the sweep does, reading each .exe whose size is unknown or
    // above 12,487 bytes. Returns the names listed with their size unknown.
    std::set<std::u16string> SweepFolder(std::u16string_view folder) {
        std::set<std::u16string> unknown;
        auto listing = files.OpenSizedListing(folder, IsExe);
        EXPECT_NE(listing, nullptr);
        if (!listing) return unknown;
        for (DirEntry e; listing->Next(e);) {
            if (!IsExe(e.name)) continue;
            if (e.sizeUnknown) {
                EXPECT_EQ(e.size, 0u);
                unknown.insert(e.name);
            }
            if (e.sizeUnknown || e.size > 12487) Read(*listing, e.name);
        }
        return unknown;
    }

    // A folder of 40 .exe files of the given size.
    std::u16string FolderOfExes(const std::string& name, std::size_t size) {
        std::vector<Node> nodes{FolderNode(name)};
        for (int i = 0; i < 40; ++i)
            nodes.push_back(
                FileNode(name + "/f" + std::to_string(i) + ".exe", 0, ExecutableBytes(size)));
        BuildLayout(drive(), nodes);
        return u"E:\\" + Utf8ToUtf16(name) + u"\\";
    }

    // Until the files of the drive whose size is wanted are left to be read.
    void LeanToReading() {
        const auto large = FolderOfExes("large", 20000);
        SweepFolder(large);
        ASSERT_EQ(SweepFolder(large).size(), 40u) << "mostly read: sizes are left to the read";
    }

    void SwappedEntriesAreNotReadThrough();
    void EntriesOnAnotherMountAreNotTouched();

    TempDir temp;
    DriveMap map;
    LinuxFileSystem files{map};
};

TEST_F(ListingEntryTest, EachOperationActsOnTheListedFoldersOwnEntry) {
    auto listing = files.OpenListing(u"E:\\sub\\", false);
    ASSERT_NE(listing, nullptr);

    std::array<std::uint8_t, 7> bytes{};
    EXPECT_EQ(listing->ReadAt(u"a.exe", 12480, bytes), 7);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "dungcoi");
    EXPECT_EQ(listing->ReadAt(u"small.exe", 0, bytes), 4) << "a short read is reported";
    EXPECT_EQ(listing->ReadAt(u"empty", 0, bytes), -1) << "a folder is not read";
    EXPECT_EQ(listing->ReadAt(u"missing.exe", 0, bytes), -1);

    EXPECT_EQ(listing->GetAttributes(u"a.exe"), H);
    EXPECT_EQ(listing->GetAttributes(u"empty"), kAttrDirectory);
    EXPECT_EQ(listing->GetAttributes(u"missing.exe"), std::nullopt);

    // As the path calls: a read-only file is not deleted until its attribute is cleared.
    EXPECT_FALSE(listing->DeleteFile(u"b.txt"));
    EXPECT_TRUE(Exists(drive() / "sub" / "b.txt"));
    EXPECT_TRUE(listing->SetAttributes(u"b.txt", kAttrNormal));
    EXPECT_EQ(StoredAttributes(drive() / "sub" / "b.txt"), 0u);
    EXPECT_TRUE(listing->DeleteFile(u"b.txt"));
    EXPECT_FALSE(Exists(drive() / "sub" / "b.txt"));

    EXPECT_FALSE(listing->DeleteFile(u"empty")) << "a folder is not a file";
    EXPECT_FALSE(listing->RemoveFolder(u"a.exe")) << "nor a file a folder";
    EXPECT_FALSE(listing->RemoveFolder(u"deeper")) << "a folder with entries stays";
    EXPECT_TRUE(listing->RemoveFolder(u"empty"));
    EXPECT_FALSE(Exists(drive() / "sub" / "empty"));

    // A subfolder listed from its parent, with sizes only for the names asked.
    auto deeper = listing->OpenSizedListing(u"deeper", IsExe);
    ASSERT_NE(deeper, nullptr);
    DirEntry e;
    ASSERT_TRUE(deeper->Next(e));
    EXPECT_EQ(e.name, u"c.exe");
    EXPECT_EQ(e.size, 13000u);
    EXPECT_EQ(deeper->ReadAt(u"c.exe", 12480, bytes), 7);
    EXPECT_TRUE(deeper->DeleteFile(u"c.exe"));
    EXPECT_FALSE(Exists(drive() / "sub" / "deeper" / "c.exe"));
    EXPECT_FALSE(deeper->Next(e));
    EXPECT_EQ(listing->OpenSizedListing(u"a.exe", IsExe), nullptr) << "a file is not listed";
}

// Between the listing and the read, the file is swapped for something else; what takes its
// place is never read through, and a link is acted on as the link alone.
void ListingEntryTest::SwappedEntriesAreNotReadThrough() {
    struct Swap {
        const char* what;
        bool link;
        bool (*make)(const fs::path& entry, const fs::path& outside);  // false: not here
    };
    const Swap swaps[] = {
        {"a link to a file outside", true,
         [](const fs::path& entry, const fs::path& outside) {
             fs::create_symlink(outside / "secret.exe", entry);
             return true;
         }},
        {"a link to a folder outside", true,
         [](const fs::path& entry, const fs::path& outside) {
             fs::create_directory_symlink(outside / "dir", entry);
             return true;
         }},
        {"a pipe", false,
         [](const fs::path& entry, const fs::path&) { return ::mkfifo(entry.c_str(), 0644) == 0; }},
        // /dev/zero's numbers: read, it would give as many bytes as asked. Only root makes one.
        {"a device", false,
         [](const fs::path& entry, const fs::path&) {
             return ::mknod(entry.c_str(), S_IFCHR | 0644, makedev(1, 5)) == 0;
         }},
    };
    // First with the size looked at as listed, then left to the read, each file checked once
    // it is opened.
    for (bool leftToRead : {false, true}) {
        if (leftToRead) LeanToReading();
        for (const Swap& swap : swaps) {
            SCOPED_TRACE(swap.what);
            SCOPED_TRACE(leftToRead ? "size left to the read" : "size listed");
            BuildLayout(drive(), {FileNode("sub/x.exe", H, ExecutableBytes(20000))});
            const auto before = OutsideState();
            DirEntry listed;
            auto listing = ListedUpTo(u"x.exe", &listed);
            ASSERT_NE(listing, nullptr);
            EXPECT_EQ(listed.sizeUnknown, leftToRead);
            const fs::path entry = drive() / "sub" / "x.exe";
            fs::remove(entry);
            if (!swap.make(entry, outside())) {
                ASSERT_NE(std::string(swap.what), "a pipe") << std::strerror(errno);
                continue;
            }

            // A pipe would hold a blocking open or read forever: the test ends regardless.
            EXPECT_EQ(Read(*listing, u"x.exe"), -1);
            auto attributes = listing->GetAttributes(u"x.exe");
            ASSERT_TRUE(attributes);
            EXPECT_EQ(*attributes & kAttrHidden, 0u) << "nothing outside is read for it";
            if (swap.link) {
                EXPECT_EQ(*attributes, kAttrReparsePoint)
                    << "a link out of the drive leads nowhere";
                EXPECT_FALSE(listing->SetAttributes(u"x.exe", kAttrNormal));
                EXPECT_TRUE(listing->DeleteFile(u"x.exe")) << "deleted as the link itself";
                EXPECT_FALSE(Exists(entry));
            }
            EXPECT_EQ(OutsideState(), before);
            fs::remove(entry);
        }
    }
}

TEST_F(ListingEntryTest, AnEntrySwappedAfterItWasListedIsNotReadThrough) {
    SwappedEntriesAreNotReadThrough();
}

// Where the drive's mount opens no device, the open of a file to read is its only check.
TEST_F(ListingEntryTest, OnAMountOfNoDevicesAnEntrySwappedAfterItWasListedIsNotReadThrough) {
    TestMount own = TestMount::BindWithoutDevices(drive(), drive());
    if (!own.mounted()) GTEST_SKIP() << own.why();
    SwappedEntriesAreNotReadThrough();
}

void ListingEntryTest::EntriesOnAnotherMountAreNotTouched() {
    BuildLayout(drive(), {FileNode("sub/bound.exe", 0, "placeholder"), FolderNode("sub/mnt")});
    TestMount file = TestMount::Bind(outside() / "secret.exe", drive() / "sub" / "bound.exe");
    if (!file.mounted()) GTEST_SKIP() << file.why();
    TestMount folder = TestMount::Bind(outside() / "dir", drive() / "sub" / "mnt");
    ASSERT_TRUE(folder.mounted()) << folder.why();
    const auto before = OutsideState();

    auto listing = files.OpenListing(u"E:\\sub\\", false);
    ASSERT_NE(listing, nullptr);
    for (std::u16string_view name : {u"bound.exe", u"mnt"}) {
        SCOPED_TRACE(N(name));
        EXPECT_EQ(Read(*listing, name), -1);
        auto attributes = listing->GetAttributes(name);
        ASSERT_TRUE(attributes);
        EXPECT_TRUE(*attributes & kAttrReparsePoint) << "a mount point shows as Windows shows one";
        EXPECT_FALSE(listing->SetAttributes(name, kAttrNormal));
        EXPECT_FALSE(listing->DeleteFile(name));
        EXPECT_FALSE(listing->RemoveFolder(name));
        EXPECT_EQ(listing->OpenSizedListing(name, IsExe), nullptr);
    }
    EXPECT_EQ(OutsideState(), before);
}

TEST_F(ListingEntryTest, AnEntryOnAnotherMountIsNotTouched) {
    EntriesOnAnotherMountAreNotTouched();
}

// The file bound in comes from a mount that opens devices: the drive's nodev is not its.
TEST_F(ListingEntryTest, OnAMountOfNoDevicesAnEntryOnAnotherMountIsNotTouched) {
    TestMount own = TestMount::BindWithoutDevices(drive(), drive());
    if (!own.mounted()) GTEST_SKIP() << own.why();
    EntriesOnAnotherMountAreNotTouched();
}

TEST_F(ListingEntryTest, ANameThatIsNotOneEntryFails) {
    // Beside the names, entries they could be taken for: "..\outside" and "sub\a.exe" made as
    // single names would be no help either, since no drive path holds a backslash.
    const auto before = OutsideState();
    auto listing = files.OpenListing(u"E:\\sub\\", false);
    ASSERT_NE(listing, nullptr);
    const std::u16string_view names[] = {
        u"",        u".",      u"..", u"..\\outside", u"deeper\\c.exe", u"deeper/c.exe",
        u"\\a.exe", u"a.exe\\"};
    std::array<std::uint8_t, 7> bytes{};
    for (std::u16string_view name : names) {
        SCOPED_TRACE(N(name));
        EXPECT_EQ(listing->ReadAt(name, 0, bytes), -1);
        EXPECT_EQ(listing->GetAttributes(name), std::nullopt);
        EXPECT_FALSE(listing->SetAttributes(name, kAttrNormal));
        EXPECT_FALSE(listing->DeleteFile(name));
        EXPECT_FALSE(listing->RemoveFolder(name));
        EXPECT_EQ(listing->OpenSizedListing(name, IsExe), nullptr);
    }
    EXPECT_TRUE(Exists(drive() / "sub" / "deeper" / "c.exe"));
    EXPECT_TRUE(Exists(drive() / "sub" / "a.exe"));
    EXPECT_EQ(StoredAttributes(drive() / "sub"), 0u);
    EXPECT_EQ(OutsideState(), before);
}

// The clean's pin holds: once the drive no longer names the folder it stood for, a listing
// changes nothing more, and opens no more subfolders.
TEST_F(ListingEntryTest, OnceTheDriveNamesAnotherFolderNothingMoreIsChanged) {
    auto hold = files.HoldDrive(u"E:");
    auto listing = ListedUpTo(u"a.exe");
    ASSERT_NE(listing, nullptr);
    const fs::path away = temp.path() / "unplugged";
    fs::rename(drive(), away);
    fs::create_directory_symlink(outside(), drive());
    const auto before = OutsideState();

    EXPECT_FALSE(listing->DeleteFile(u"a.exe"));
    EXPECT_FALSE(listing->SetAttributes(u"a.exe", kAttrNormal));
    EXPECT_FALSE(listing->RemoveFolder(u"empty"));
    EXPECT_TRUE(Exists(away / "sub" / "a.exe"));
    EXPECT_TRUE(Exists(away / "sub" / "empty"));
    EXPECT_EQ(StoredAttributes(away / "sub" / "a.exe"), H);
    // A listing may take a look of the last few milliseconds that the drive is still there.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(listing->OpenSizedListing(u"deeper", IsExe), nullptr);
    EXPECT_EQ(OutsideState(), before);
}

// A look at a file's size costs about what opening it does: while most of the files whose size
// is wanted turn out big enough to be read, their size is left to the read, and it is looked at
// again once most turn out too small. Either way each read gives what the file holds.
TEST_F(ListingEntryTest, ASizeIsLeftToTheReadWhileMostFilesAreReadAnyway) {
    // A name no path can hold (a backslash) is no entry to act on, even the one just listed.
    BuildLayout(drive(), {FileNode("sub/back\\slash.exe", 0, ExecutableBytes(20000))});
    auto backslash = [&] {
        auto listing = ListedUpTo(u"back\xDC5Cslash.exe");
        ASSERT_NE(listing, nullptr);
        EXPECT_EQ(Read(*listing, u"back\xDC5Cslash.exe"), -1);
        EXPECT_EQ(Read(*listing, u"back\\slash.exe"), -1);
    };
    backslash();
    const auto small = FolderOfExes("small", 200);
    EXPECT_TRUE(SweepFolder(small).empty()) << "sizes are looked at first while nothing is read";
    EXPECT_TRUE(SweepFolder(small).empty());

    LeanToReading();
    backslash();
    // Left to the read: a file too short for the offset gives nothing, one that reaches it what
    // it holds there, as a read of it would.
    auto listing = files.OpenSizedListing(u"E:\\sub\\", IsExe);
    ASSERT_NE(listing, nullptr);
    std::map<std::u16string, DirEntry> entries;
    for (DirEntry e; listing->Next(e);) entries[e.name] = e;
    EXPECT_TRUE(entries[u"a.exe"].sizeUnknown);
    EXPECT_TRUE(entries[u"small.exe"].sizeUnknown);
    EXPECT_FALSE(entries[u"b.txt"].sizeUnknown) << "only the sizes asked for";
    EXPECT_FALSE(entries[u"empty"].sizeUnknown);
    std::array<std::uint8_t, 8> bytes{};
    EXPECT_EQ(listing->ReadAt(u"small.exe", 12480, bytes), 0);
    EXPECT_EQ(listing->ReadAt(u"small.exe", 1, bytes), 3);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 3), "iny");
    EXPECT_EQ(listing->ReadAt(u"a.exe", 12480, bytes), 8);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 7), "dungcoi");
    EXPECT_EQ(listing->ReadAt(u"a.exe", 19999, bytes), 1);
    EXPECT_EQ(listing->ReadAt(u"a.exe", 20000, bytes), 0);

    // The drive's files turn small: the sizes are looked at again within a few dozen files.
    SweepFolder(small);
    SweepFolder(small);
    EXPECT_TRUE(SweepFolder(small).empty());
}

}  // namespace
}  // namespace tarvalis::test
