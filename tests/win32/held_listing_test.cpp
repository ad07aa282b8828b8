// A listing's own entry operations on Wine's drives: each acts on the entry of the folder the
// listing holds, whatever becomes of that folder's path, and never through a link.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/win32/wide.h"
#include "platform/win32/win32_file_system.h"
#include "support/text_print.h"
#include "win32/wine_drives.h"

namespace tarvalis {
namespace {

namespace wine = test::wine;
using win32::Utf16;

// The bytes at offset 0 tell the two folders' files apart.
std::string Marked(const std::string& owner) {
    std::string bytes = wine::InfectedExecutable();
    bytes.replace(0, owner.size(), owner);
    return bytes;
}

std::string Head(DirListing& listing, std::u16string_view name) {
    std::vector<std::uint8_t> buffer(4);
    const long long read = listing.ReadAt(name, 0, buffer);
    return read < 0
               ? std::string("unread")
               : std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(read));
}

std::vector<std::u16string> Names(std::unique_ptr<DirListing> listing) {
    std::vector<std::u16string> names;
    if (!listing) return names;
    for (DirEntry entry; listing->Next(entry);)
        if (entry.name != u"." && entry.name != u"..") names.push_back(entry.name);
    return names;
}

class FileSystemHeldListing : public ::testing::Test {
  protected:
    // By the host: Win32 cannot name "a.txt " nor remove a link whose target is gone.
    void SetUp() override { TearDown(); }
    void TearDown() override {
        wine::RunShell("rm -rf '" + outside_ + "' && find '" + host_ + "' -mindepth 1 -delete");
    }

    // A folder of the drive with a file of each kind the clean acts on, and a subfolder.
    void Fill(const std::wstring& folder, const std::string& owner) {
        ASSERT_TRUE(wine::WriteFile(folder + L"\\x.exe", Marked(owner)));
        ASSERT_TRUE(wine::WriteFile(folder + L"\\note.txt", owner));
        const std::wstring tag(owner.begin(), owner.end());
        ASSERT_TRUE(wine::WriteFile(folder + L"\\sub\\" + tag + L".txt", owner));
        ASSERT_TRUE(wine::MakeFolder(folder + L"\\empty"));
    }

    const std::wstring root_ = wine::kPlainDrive;
    const std::string host_ = wine::DriveFolder('f');
    const std::string outside_ = wine::DriveFolder('f') + "-outside";
    win32::Win32FileSystem files_;
};

TEST_F(FileSystemHeldListing, EveryEntryCallActsWithinTheFolderItLists) {
    Fill(root_ + L"\\Photos", "ORIG");
    auto listing = files_.OpenListing(u"F:\\Photos\\", true);
    ASSERT_NE(listing, nullptr);

    std::vector<std::uint8_t> mark(7);
    EXPECT_EQ(listing->ReadAt(u"x.exe", 12480, mark), 7);
    EXPECT_EQ(std::string(mark.begin(), mark.end()), "dungcoi");
    EXPECT_EQ(Head(*listing, u"x.exe"), "ORIG");
    EXPECT_EQ(Head(*listing, u"sub"), "unread");  // a folder is not read as a file

    ASSERT_TRUE(listing->SetAttributes(u"note.txt", kAttrHidden | kAttrReadOnly));
    EXPECT_EQ(wine::Attributes(root_ + L"\\Photos\\note.txt") & (kAttrHidden | kAttrReadOnly),
              kAttrHidden | kAttrReadOnly);
    const auto read = listing->GetAttributes(u"note.txt");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read & (kAttrHidden | kAttrReadOnly), kAttrHidden | kAttrReadOnly);
    // Read-only refuses the deletion, as on Windows; cleared, it goes and is confirmed gone.
    EXPECT_FALSE(listing->DeleteFile(u"note.txt"));
    EXPECT_TRUE(wine::Exists(root_ + L"\\Photos\\note.txt"));
    ASSERT_TRUE(listing->SetAttributes(u"note.txt", kAttrNormal));
    EXPECT_TRUE(listing->DeleteFile(u"note.txt"));
    EXPECT_FALSE(wine::Exists(root_ + L"\\Photos\\note.txt"));
    EXPECT_FALSE(listing->GetAttributes(u"note.txt").has_value());

    // Each call keeps to its kind.
    EXPECT_FALSE(listing->DeleteFile(u"empty"));
    EXPECT_FALSE(listing->RemoveFolder(u"x.exe"));
    EXPECT_TRUE(listing->RemoveFolder(u"empty"));
    EXPECT_FALSE(wine::Exists(root_ + L"\\Photos\\empty"));
    EXPECT_FALSE(listing->RemoveFolder(u"sub"));  // not empty

    auto sub = listing->OpenSizedListing(u"sub", nullptr);
    ASSERT_NE(sub, nullptr);
    DirEntry entry;
    bool found = false;
    while (sub->Next(entry)) {
        if (entry.name != u"ORIG.txt") continue;
        found = true;
        EXPECT_EQ(entry.size, 4u);  // a subfolder opened from its parent lists sizes
    }
    EXPECT_TRUE(found);
    EXPECT_TRUE(sub->DeleteFile(u"ORIG.txt"));
    sub.reset();
    EXPECT_TRUE(listing->RemoveFolder(u"sub"));
    EXPECT_EQ(Names(files_.OpenListing(u"F:\\Photos", false)),
              std::vector<std::u16string>{u"x.exe"});
}

TEST_F(FileSystemHeldListing, AFolderMovedAwayAndReplacedIsStillTheOneActedOn) {
    // The listing is opened, then its folder renamed and a bait of the same name, with entries
    // of the same names, put in its place: by the host (another program), and through Windows.
    struct Case {
        const char* how;
        bool throughWindows;
    } cases[] = {{"renamed by the host", false}, {"renamed through Windows", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        TearDown();
        Fill(root_ + L"\\Photos", "ORIG");
        auto listing = files_.OpenListing(u"F:\\Photos\\", false);
        ASSERT_NE(listing, nullptr);
        if (c.throughWindows) {
            ASSERT_TRUE(MoveFileW(L"F:\\Photos", L"F:\\Moved"));
        } else {
            ASSERT_EQ(wine::RunShell("mv '" + host_ + "/Photos' '" + host_ + "/Moved'"), 0);
        }
        Fill(root_ + L"\\Photos", "BAIT");

        EXPECT_EQ(Head(*listing, u"x.exe"), "ORIG");
        EXPECT_EQ(Names(listing->OpenSizedListing(u"sub", nullptr)),
                  std::vector<std::u16string>{u"ORIG.txt"});
        // A change is made to the original or not at all; the bait keeps everything as it was.
        if (listing->SetAttributes(u"note.txt", kAttrHidden)) {
            EXPECT_NE(wine::Attributes(root_ + L"\\Moved\\note.txt") & kAttrHidden, 0u);
        }
        EXPECT_EQ(wine::Attributes(root_ + L"\\Photos\\note.txt") & kAttrHidden, 0u);
        // (Wine does not delete here: it removes a marked file by the name it noted when the
        // file was opened, and only while that name still leads to it; so it is not counted.)
        if (listing->DeleteFile(u"x.exe")) {
            EXPECT_FALSE(wine::Exists(root_ + L"\\Moved\\x.exe"));
        }
        if (listing->RemoveFolder(u"empty")) {
            EXPECT_FALSE(wine::Exists(root_ + L"\\Moved\\empty"));
        }
        for (const wchar_t* name : {L"x.exe", L"note.txt", L"sub\\BAIT.txt", L"empty"}) {
            EXPECT_TRUE(wine::Exists(root_ + L"\\Photos\\" + name)) << test::N(Utf16(name));
        }
        // Listing the original's subfolder took nothing from it.
        EXPECT_TRUE(wine::Exists(root_ + L"\\Moved\\sub\\ORIG.txt"));
    }
}

TEST_F(FileSystemHeldListing, ALinkAtAnEntrysNameIsNeitherFollowedNorEntered) {
    // Wine shows a host link to a file as the plain file and one to a folder as a reparse
    // point; either would lead off the drive. (Wine 8 makes no junction of its own.)
    ASSERT_TRUE(wine::MakeFolder(root_ + L"\\Photos"));
    ASSERT_EQ(wine::RunShell("mkdir -p '" + outside_ + "/inner' && echo keep > '" + outside_ +
                             "/inner/keep.txt' && cd '" + host_ + "/Photos' && ln -s '" + outside_ +
                             "/inner/keep.txt' victim.exe && ln -s '" + outside_ +
                             "/inner' dirlink && ln -s '" + outside_ + "' up"),
              0);
    ASSERT_TRUE(wine::WriteFile(wine::WindowsPathOf(outside_ + "/inner/keep.txt"), Marked("KEEP")));
    auto listing = files_.OpenListing(u"F:\\Photos", false);
    ASSERT_NE(listing, nullptr);

    for (const char16_t* name : {u"victim.exe", u"dirlink", u"up"}) {
        SCOPED_TRACE(test::N(name));
        EXPECT_EQ(Head(*listing, name), "unread");
        EXPECT_EQ(listing->OpenSizedListing(name, nullptr), nullptr);
        listing->SetAttributes(name, kAttrHidden | kAttrReadOnly);
        listing->DeleteFile(name);
        listing->RemoveFolder(name);
    }
    EXPECT_EQ(
        wine::RunShell("test -f '" + outside_ + "/inner/keep.txt' && test -d '" + outside_ +
                       "/inner' && test -z \"$(getfattr -d -R '" + outside_ +
                       "' 2>/dev/null)\" && test -z \"$(find '" + outside_ + "' ! -perm -u=w)\""),
        0);
}

TEST_F(FileSystemHeldListing, NamesThatAreNotOneEntryReachNothing) {
    ASSERT_TRUE(wine::WriteFile(root_ + L"\\victim.exe", Marked("ROOT")));
    ASSERT_TRUE(wine::WriteFile(root_ + L"\\Docs\\own.txt", "own"));
    auto listing = files_.OpenListing(u"F:\\Docs", false);
    ASSERT_NE(listing, nullptr);
    for (const char16_t* name : {u"", u".", u"..", u"..\\victim.exe", u"../victim.exe",
                                 u"\\victim.exe", u"own.txt:stream", u"F:\\victim.exe"}) {
        SCOPED_TRACE(test::N(name));
        EXPECT_EQ(Head(*listing, name), "unread");
        EXPECT_FALSE(listing->GetAttributes(name).has_value());
        EXPECT_FALSE(listing->SetAttributes(name, kAttrHidden));
        EXPECT_FALSE(listing->DeleteFile(name));
        EXPECT_FALSE(listing->RemoveFolder(name));
        EXPECT_EQ(listing->OpenSizedListing(name, nullptr), nullptr);
    }
    EXPECT_TRUE(wine::Exists(root_ + L"\\victim.exe"));
    EXPECT_EQ(wine::Attributes(root_ + L"\\victim.exe") & kAttrHidden, 0u);
    EXPECT_TRUE(wine::Exists(root_ + L"\\Docs\\own.txt"));
}

TEST_F(FileSystemHeldListing, NamesWithTrailingDotsOrSpacesAreTakenExactly) {
    ASSERT_EQ(wine::RunShell("cd '" + host_ +
                             "' && mkdir -p 'FOUND.' FOUND && echo j > 'FOUND./j.chk' && echo k > "
                             "FOUND/k.chk && echo a > 'a.txt ' && echo b > a.txt"),
              0);
    auto root = files_.OpenListing(u"F:\\", false);
    ASSERT_NE(root, nullptr);
    auto found = root->OpenSizedListing(u"FOUND.", nullptr);
    EXPECT_EQ(Names(std::move(found)), std::vector<std::u16string>{u"j.chk"});
    found = root->OpenSizedListing(u"FOUND.", nullptr);
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(found->DeleteFile(u"j.chk"));
    found.reset();
    EXPECT_TRUE(root->RemoveFolder(u"FOUND."));
    EXPECT_TRUE(root->DeleteFile(u"a.txt "));
    EXPECT_EQ(wine::RunShell("cd '" + host_ +
                             "' && test ! -e 'FOUND.' && test -f FOUND/k.chk && test ! -e 'a.txt ' "
                             "&& test -f a.txt"),
              0);
}

TEST_F(FileSystemHeldListing, ADeletionThatAnotherHandleHoldsBackIsNotCounted) {
    ASSERT_TRUE(wine::WriteFile(root_ + L"\\held.exe", Marked("HELD")));
    HANDLE other = CreateFileW(L"F:\\held.exe", GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    auto listing = files_.OpenListing(u"F:\\", false);
    ASSERT_NE(listing, nullptr);
    // The mark is taken, but the name stays while the other handle is open: not done. (Wine
    // opens the name again where Windows refuses it as delete-pending and the folder is asked.)
    EXPECT_FALSE(listing->DeleteFile(u"held.exe"));
    EXPECT_EQ(files_.LastError().kind, FailureKind::ChangeNotTaken);
    CloseHandle(other);
}

TEST_F(FileSystemHeldListing, AFolderIsAskedForExactlyOneName) {
    ASSERT_EQ(wine::RunShell("mkdir -p '" + host_ + "/Docs' && cd '" + host_ +
                             "/Docs' && touch a.txt 'a.txt ' Ab.txt '[x].txt'"),
              0);
    HANDLE folder = CreateFileW(L"F:\\Docs", FILE_LIST_DIRECTORY | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(folder, INVALID_HANDLE_VALUE);
    struct Case {
        const wchar_t* name;
        bool listed;
    } cases[] = {{L"a.txt", true},  {L"a.txt ", true},   {L"Ab.txt", true}, {L"[x].txt", true},
                 {L"A.TXT", false}, {L"ab.txt", false},  {L"a*", false},    {L"?.txt", false},
                 {L"a.tx<", false}, {L"gone.txt", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(test::N(Utf16(c.name)));
        const auto listed = win32::ListsName(folder, c.name);
        ASSERT_TRUE(listed.has_value());
        EXPECT_EQ(*listed, c.listed);
    }
    EXPECT_FALSE(win32::ListsName(folder, L"").has_value());
    CloseHandle(folder);
}

}  // namespace
}  // namespace tarvalis
