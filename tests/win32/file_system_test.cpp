// The Win32 file system on a folder that Wine maps as a removable drive, with real attributes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "platform/win32/wide.h"
#include "platform/win32/win32_file_system.h"
#include "support/text_print.h"
#include "win32/wine_drives.h"

namespace tarvalis {
namespace {

namespace wine = test::wine;
using win32::Utf16;
using win32::Wide;

// Exercises the Win32 file system object on a real folder under Wine. A test builds its files
// through the wine helpers, plain Win32 calls or a host shell command, then calls files_ and
// compares the answers. Where a call changes something, or must not, the outcome is often checked
// by a second route as well, such as wine::Attributes, wine::Exists or the host's own tools. The
// fixture empties the drive around each test, so tests don't depend on each other's files. Folders
// made beside the drive's host folder are out of its reach, so the tests that make them remove
// them through the shell.
class FileSystemTest : public ::testing::Test {
  protected:
    // Emptied before as well as after, so that files left by a run that was cut short can't change
    // what a listing finds.
    void SetUp() override { wine::EmptyFolder(root_); }
    void TearDown() override { wine::EmptyFolder(root_); }

    // The wide form goes to the wine helpers and direct Win32 calls; U16 gives the same path in
    // the type that files_ takes.
    std::wstring Path(const std::wstring& name) const { return root_ + L"\\" + name; }
    std::u16string U16(const std::wstring& name) const { return Utf16(Path(name)); }

    // Collects a listing by name. A folder that can't be opened gives an empty map, just as one
    // without entries would, so tests that need to tell the two apart call OpenListing themselves.
    // The map also loses order and would merge two entries of the same name.
    std::map<std::u16string, DirEntry> List(const std::wstring& folder, bool wantSize) {
        std::map<std::u16string, DirEntry> entries;
        auto listing = files_.OpenListing(Utf16(folder), wantSize);
        if (!listing) return entries;
        DirEntry entry;
        while (listing->Next(entry)) entries[entry.name] = entry;
        return entries;
    }

    const std::wstring root_ = wine::kPlainDrive;
    win32::Win32FileSystem files_;
};

TEST_F(FileSystemTest, ListsHiddenAndSystemEntriesWithTheirKinds) {
    ASSERT_TRUE(wine::WriteFile(Path(L"plain.txt"), "x"));
    ASSERT_TRUE(wine::WriteFile(Path(L"hidden.txt"), "x"));
    ASSERT_TRUE(wine::WriteFile(Path(L"system.sys"), "x"));
    ASSERT_TRUE(wine::MakeFolder(Path(L"Photos")));
    // A file one level down, there to show that listing the root doesn't descend into its folders.
    ASSERT_TRUE(wine::WriteFile(Path(L"Photos\\inner.jpg"), "x"));
    ASSERT_TRUE(wine::MakeFolder(Path(L"Фото")));
    // Set by Win32 directly and not through files_, so this test of listing doesn't depend on
    // SetAttributes working.
    SetFileAttributesW(Path(L"hidden.txt").c_str(), FILE_ATTRIBUTE_HIDDEN);
    SetFileAttributesW(Path(L"system.sys").c_str(), FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN);
    SetFileAttributesW(Path(L"Photos").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);

    // The core hands the root over as "F:" or "F:\": both list the same.
    for (const std::wstring& folder : {root_, root_ + L"\\"}) {
        SCOPED_TRACE(test::N(Utf16(folder)));
        const auto entries = List(folder, false);
        struct Case {
            std::u16string name;
            bool isFolder;
        } cases[] = {{u"plain.txt", false},
                     {u"hidden.txt", false},
                     {u"system.sys", false},
                     {u"Photos", true},
                     {u"Фото", true}};
        for (const Case& c : cases) {
            SCOPED_TRACE(test::N(c.name));
            auto it = entries.find(c.name);
            // Has to stop the test here, because the next lines dereference the iterator.
            ASSERT_NE(it, entries.end());
            EXPECT_EQ(it->second.isFolder, c.isFolder);
            EXPECT_FALSE(it->second.isLink);
        }
        EXPECT_EQ(entries.count(u"inner.jpg"), 0u);
    }
}

TEST_F(FileSystemTest, EmptyRootIsAnOpenListingWithoutEntriesAndMissingFolderIsNone) {
    auto listing = files_.OpenListing(Utf16(root_), false);
    // An empty folder must still give a listing object; a null pointer is kept for a folder that
    // can't be listed.
    ASSERT_NE(listing, nullptr);
    DirEntry entry;
    // Dot entries are tolerated in the root but not required. Any other name means the drive was
    // not empty.
    while (listing->Next(entry)) {
        EXPECT_TRUE(entry.name == u"." || entry.name == u"..") << test::N(entry.name);
    }
    EXPECT_EQ(files_.OpenListing(U16(L"no such folder"), false), nullptr);
    ASSERT_TRUE(wine::WriteFile(Path(L"file.txt"), "x"));
    // The path exists but is a file, and that gives null just as a missing folder does.
    EXPECT_EQ(files_.OpenListing(U16(L"file.txt"), false), nullptr);
}

TEST_F(FileSystemTest, SubfolderListsDotEntriesAndSizesOnlyWhenAsked) {
    // Nothing creates "deep" beforehand; the helper is relied on to make the parent folder.
    ASSERT_TRUE(wine::WriteFile(Path(L"deep\\big.exe"), wine::InfectedExecutable(12488)));
    ASSERT_TRUE(wine::WriteFile(Path(L"deep\\empty.txt"), ""));
    const auto sized = List(Path(L"deep"), true);
    // Next passes the dot entries of a subfolder through, so a caller that walks a tree has to
    // skip them itself.
    EXPECT_EQ(sized.count(u"."), 1u);
    EXPECT_EQ(sized.count(u".."), 1u);
    ASSERT_EQ(sized.count(u"big.exe"), 1u);
    EXPECT_EQ(sized.at(u"big.exe").size, 12488u);
    EXPECT_EQ(sized.at(u"empty.txt").size, 0u);
    const auto unsized = List(Path(L"deep"), false);
    ASSERT_EQ(unsized.count(u"big.exe"), 1u);
    // The file holds 12488 bytes, yet its size reads 0 when sizes were not asked for. A zero from
    // such a listing says nothing about the file.
    EXPECT_EQ(unsized.at(u"big.exe").size, 0u);
}

TEST_F(FileSystemTest, AttributesRoundTripAndNormalClearsThem) {
    ASSERT_TRUE(wine::WriteFile(Path(L"a.txt"), "x"));
    ASSERT_TRUE(wine::MakeFolder(Path(L"dir")));
    // Wine reports every file without attributes as archive, so only these three are compared.
    constexpr std::uint32_t kDosBits = kAttrReadOnly | kAttrHidden | kAttrSystem;
    // The rows run in order on the same two entries, and each starts from what the row before
    // left. After the read-only row, the hidden row expects hidden alone, so SetAttributes must
    // replace the old bits and not add to them. It must also work on a file that is read-only at
    // that moment.
    struct Case {
        const wchar_t* name;
        std::uint32_t set;
        std::uint32_t expected;  // of the DOS bits
    } cases[] = {
        {L"a.txt", kAttrReadOnly, kAttrReadOnly},
        {L"a.txt", kAttrHidden, kAttrHidden},
        {L"a.txt", kAttrSystem | kAttrHidden, kAttrSystem | kAttrHidden},
        {L"a.txt", kAttrReadOnly | kAttrHidden | kAttrSystem,
         kAttrReadOnly | kAttrHidden | kAttrSystem},
        {L"a.txt", kAttrNormal, 0},
        {L"dir", kAttrHidden | kAttrSystem, kAttrHidden | kAttrSystem},
        {L"dir", kAttrNormal, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(test::N(Utf16(c.name)));
        SCOPED_TRACE(c.set);
        ASSERT_TRUE(files_.SetAttributes(U16(c.name), c.set));
        const auto got = files_.GetAttributes(U16(c.name));
        // Guards the dereferences below, since a failed read of attributes comes back as an empty
        // optional.
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got & kDosBits, c.expected);
        // The directory bit lies outside the compared mask and must survive each change: "dir"
        // still has it after being set to normal, and "a.txt" never gains it.
        EXPECT_EQ((*got & kAttrDirectory) != 0, std::wstring(c.name) == L"dir");
        // Another reader of the same attributes, Wine's own kernel32, agrees.
        EXPECT_EQ(wine::Attributes(Path(c.name)) & kDosBits, c.expected);
    }
    EXPECT_FALSE(files_.GetAttributes(U16(L"missing")).has_value());
    EXPECT_FALSE(files_.SetAttributes(U16(L"missing"), kAttrNormal));
}

TEST_F(FileSystemTest, HiddenAttributeReachesTheHostAsWineStoresIt) {
    ASSERT_TRUE(wine::WriteFile(Path(L"h.txt"), "x"));
    ASSERT_TRUE(files_.SetAttributes(U16(L"h.txt"), kAttrHidden | kAttrReadOnly));
    // Read-only is the host's write permission; hidden is Wine's DOS attribute extended
    // attribute. An ordinary file on the host has neither.
    const std::string host = wine::DriveFolder('f') + "/h.txt";
    // find prints the path only if its owner may write to it, so "test -z" exits with 0 when the
    // write permission is gone.
    EXPECT_EQ(wine::RunShell("test -z \"$(find '" + host + "' -perm -u=w)\""), 0);
    // The status of the pipeline is that of grep, which is 0 only if the attribute has at least
    // one character. A missing attribute prints nothing and fails the check.
    EXPECT_EQ(wine::RunShell("getfattr --only-values -n user.DOSATTRIB '" + host +
                             "' 2>/dev/null | grep -q ."),
              0);
    ASSERT_TRUE(wine::WriteFile(Path(L"plain.txt"), "x"));
    const std::string plain = wine::DriveFolder('f') + "/plain.txt";
    // The counter-check: find does print a writable file, so its empty output for h.txt has a
    // meaning.
    EXPECT_NE(wine::RunShell("test -z \"$(find '" + plain + "' -perm -u=w)\""), 0);
}

TEST_F(FileSystemTest, DeleteAndRemoveFollowWindowsRules) {
    ASSERT_TRUE(wine::WriteFile(Path(L"ro.txt"), "x"));
    ASSERT_TRUE(wine::WriteFile(Path(L"full\\x.txt"), "x"));
    ASSERT_TRUE(wine::MakeFolder(Path(L"empty")));
    ASSERT_TRUE(files_.SetAttributes(U16(L"ro.txt"), kAttrReadOnly | kAttrHidden));

    EXPECT_FALSE(files_.DeleteFile(U16(L"ro.txt")));  // read-only refuses
    EXPECT_TRUE(wine::Exists(Path(L"ro.txt")));
    // The read-only bit has to be cleared by the caller first; DeleteFile does not do it on its
    // own.
    ASSERT_TRUE(files_.SetAttributes(U16(L"ro.txt"), kAttrNormal));
    EXPECT_TRUE(files_.DeleteFile(U16(L"ro.txt")));
    EXPECT_FALSE(wine::Exists(Path(L"ro.txt")));

    EXPECT_FALSE(files_.DeleteFile(U16(L"empty")));   // a folder is no file
    EXPECT_FALSE(files_.RemoveFolder(U16(L"full")));  // not empty
    EXPECT_TRUE(wine::Exists(Path(L"full\\x.txt")));
    // Succeeds only if the refused DeleteFile above left the folder in place.
    EXPECT_TRUE(files_.RemoveFolder(U16(L"empty")));
    EXPECT_FALSE(wine::Exists(Path(L"empty")));
    EXPECT_FALSE(files_.RemoveFolder(U16(L"missing")));
    EXPECT_FALSE(files_.DeleteFile(U16(L"missing")));
}

TEST_F(FileSystemTest, ReadAtGivesTheBytesAtTheOffset) {
    ASSERT_TRUE(wine::WriteFile(Path(L"a.exe"), wine::InfectedExecutable(12490)));
    struct Case {
        std::uint64_t offset;
        std::size_t wanted;
        // Signed, like the result of ReadAt, which uses -1 for a failure and 0 for a read at or
        // past the end.
        long long expectedCount;
        std::string expected;
    } cases[] = {
        {12480, 7, 7, "dungcoi"}, {12486, 7, 4, "iMMM"},  // short read at the end
        {12490, 7, 0, ""},        {1 << 20, 7, 0, ""},   {0, 2, 2, "MM"},
    };
    // The file is 12490 bytes long and the seven marker bytes fill 12480 to 12486. A read of 7 at
    // 12486 therefore gets the last marker byte "i" and the three bytes "MMM" after it, 4 in all.
    // Offset 12490 is exactly the end and 1 << 20 is far beyond it; both give 0 and not an error.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        // Filled with a value that differs from the expected bytes, so that a write beyond the
        // returned count shows up.
        std::vector<std::uint8_t> buffer(c.wanted, 0xbd);
        const long long got = files_.ReadAt(U16(L"a.exe"), c.offset, buffer);
        // Must end the test on a mismatch, because got is used as an iterator offset next and -1
        // would point before the buffer.
        ASSERT_EQ(got, c.expectedCount);
        EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + got), c.expected);
        // Nothing past the bytes read is touched.
        for (std::size_t i = static_cast<std::size_t>(got); i < buffer.size(); ++i) {
            EXPECT_EQ(buffer[i], 0xbd);
        }
    }
    std::vector<std::uint8_t> buffer(7);
    EXPECT_EQ(files_.ReadAt(U16(L"missing.exe"), 0, buffer), -1);
}

TEST_F(FileSystemTest, ReadAtSharesWithReadersButNotWithAWriterThatDeniesReading) {
    ASSERT_TRUE(wine::WriteFile(Path(L"busy.exe"), wine::InfectedExecutable()));
    std::vector<std::uint8_t> buffer(7);

    HANDLE reader = CreateFileW(Path(L"busy.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    EXPECT_EQ(files_.ReadAt(U16(L"busy.exe"), 12480, buffer), 7);
    // Closed before the next open: that one shares nothing, and Windows refuses such an open while
    // another handle is reading the file.
    CloseHandle(reader);

    // A share mode of 0 denies any further open, so ReadAt can't get its own handle and reports
    // -1, not a short count.
    HANDLE locker = CreateFileW(Path(L"busy.exe").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(locker, INVALID_HANDLE_VALUE);
    EXPECT_EQ(files_.ReadAt(U16(L"busy.exe"), 12480, buffer), -1);
    CloseHandle(locker);
}

TEST_F(FileSystemTest, AFolderLinkIsListedAsALinkAndNothingBehindItIsTouched) {
    // A folder outside the drive with content, and a link to it in the drive's root. Wine
    // shows a host symbolic link to a folder as a reparse point, as Windows does a junction.
    // (A host link to a file it shows as the plain file; a real stick has no such links.)
    const std::string outside = wine::DriveFolder('f') + "-outside";
    // Starts by removing the outside folder, since a run that stopped at an ASSERT never reached
    // the cleanup at the end of the test.
    ASSERT_EQ(wine::RunShell("rm -rf '" + outside + "' && mkdir -p '" + outside +
                             "/sub' && echo keep > '" + outside + "/keep.txt' && ln -s '" +
                             outside + "' '" + wine::DriveFolder('f') + "/dirlink'"),
              0);

    const auto entries = List(root_, false);
    ASSERT_EQ(entries.count(u"dirlink"), 1u);
    EXPECT_TRUE(entries.at(u"dirlink").isLink);
    EXPECT_TRUE(entries.at(u"dirlink").isFolder);
    // Windows opens the link itself and gives its own attributes; Wine's handle reaches the
    // folder it points to, so there are none to give, and never the target's.
    const auto attributes = files_.GetAttributes(U16(L"dirlink"));
    // Both outcomes pass, but attributes that are returned must carry the reparse bit, which tells
    // the link from the plain folder it leads to.
    if (attributes) {
        EXPECT_NE(*attributes & kAttrReparsePoint, 0u);
    }
    EXPECT_EQ(files_.OpenListing(U16(L"dirlink"), false), nullptr);  // never entered

    // Windows removes the link itself; Wine refuses. Either way the target keeps everything.
    files_.RemoveFolder(U16(L"dirlink"));
    files_.DeleteFile(U16(L"dirlink"));
    files_.SetAttributes(U16(L"dirlink"), kAttrNormal);
    EXPECT_EQ(wine::RunShell("test -f '" + outside + "/keep.txt' && test -d '" + outside + "/sub'"),
              0);
    wine::RunShell("rm -rf '" + outside + "' '" + wine::DriveFolder('f') + "/dirlink'");
}

TEST_F(FileSystemTest, AFileLinkLeadingOffTheDriveIsNeitherReadChangedNorDeleted) {
    // Wine shows a host link to a file as the plain file and would act on its target.
    const std::string outside = wine::DriveFolder('f') + "-outside";
    // Copying /dev/null creates an empty target for the link; its content is written in the next
    // step through its Windows path.
    ASSERT_EQ(wine::RunShell("rm -rf '" + outside + "' && mkdir -p '" + outside + "' && cp '" +
                             "/dev/null' '" + outside + "/keep.exe' && ln -s '" + outside +
                             "/keep.exe' '" + wine::DriveFolder('f') + "/decoy.lnk'"),
              0);
    ASSERT_TRUE(
        wine::WriteFile(wine::WindowsPathOf(outside + "/keep.exe"), wine::InfectedExecutable()));
    ASSERT_TRUE(wine::WriteFile(Path(L"own.txt"), "x"));

    std::vector<std::uint8_t> buffer(7);
    // The target is long enough to hold these 7 bytes, so a followed link would return 7. The -1
    // can only be a refusal.
    EXPECT_EQ(files_.ReadAt(U16(L"decoy.lnk"), 12480, buffer), -1);
    EXPECT_FALSE(files_.SetAttributes(U16(L"decoy.lnk"), kAttrHidden));
    EXPECT_FALSE(files_.DeleteFile(U16(L"decoy.lnk")));
    EXPECT_EQ(wine::RunShell("test -f '" + outside + "/keep.exe'"), 0);
    EXPECT_EQ(wine::Attributes(wine::WindowsPathOf(outside + "/keep.exe")) & kAttrHidden, 0u);

    // The drive's own files, in any letter case, are not mistaken for links.
    EXPECT_TRUE(files_.SetAttributes(U16(L"OWN.TXT"), kAttrHidden));
    // The buffer asks for 7 bytes but the file has one, so the count is 1.
    EXPECT_EQ(files_.ReadAt(U16(L"own.txt"), 0, buffer), 1);
    EXPECT_TRUE(files_.SetAttributes(U16(L"own.txt"), kAttrNormal));
    EXPECT_TRUE(files_.DeleteFile(U16(L"Own.Txt")));
    wine::RunShell("rm -rf '" + outside + "' '" + wine::DriveFolder('f') + "/decoy.lnk'");
}

TEST_F(FileSystemTest, PathsBeyondTheClassicLimitStillWork) {
    // 30 levels of 12-character names: far past MAX_PATH.
    std::string hostPath = wine::DriveFolder('f');
    std::wstring path = root_;
    for (int level = 0; level < 30; ++level) {
        hostPath += "/folder_level";
        path += L"\\folder_level";
    }
    // Built by the host, whose shell takes the long path as it is, so the setup doesn't rest on
    // the long-path handling under test.
    ASSERT_EQ(wine::RunShell("mkdir -p '" + hostPath + "' && printf abcdefgh > '" + hostPath +
                             "/deep.txt'"),
              0);
    // Each level adds 13 characters, a separator and 12 letters, so 30 levels add 390 to the root.
    // The check keeps the test honest if the numbers are changed.
    ASSERT_GT(path.size(), static_cast<std::size_t>(MAX_PATH));
    const auto entries = List(path, true);
    ASSERT_EQ(entries.count(u"deep.txt"), 1u);
    EXPECT_EQ(entries.at(u"deep.txt").size, 8u);
    std::vector<std::uint8_t> buffer(3);
    EXPECT_EQ(files_.ReadAt(Utf16(path + L"\\deep.txt"), 5, buffer), 3);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "fgh");
    EXPECT_TRUE(files_.SetAttributes(Utf16(path + L"\\deep.txt"), kAttrHidden));
    // The file goes first, since RemoveFolder refuses a folder that still has content. Only the
    // innermost level is removed this way; the shell takes the other 29.
    EXPECT_TRUE(files_.DeleteFile(Utf16(path + L"\\deep.txt")));
    EXPECT_TRUE(files_.RemoveFolder(Utf16(path)));
    wine::RunShell("rm -rf '" + wine::DriveFolder('f') + "/folder_level'");
}

TEST_F(FileSystemTest, EveryCallActsOnExactlyTheListedName) {
    // Names the classic path rules would change (a trailing dot or space dropped), beside the
    // names they would become; and a name that Wine shows with backslashes.
    const std::string f = wine::DriveFolder('f');
    // The last file is a single host name that contains backslashes. Read as a Windows path it
    // would lead to Docs\t.lnk, a different file that really exists.
    ASSERT_EQ(wine::RunShell("cd '" + f +
                             "' && mkdir -p FOUND 'FOUND.' Docs && echo k > FOUND/k.txt && "
                             "echo j > 'FOUND./j.chk' && echo a > 'a.txt ' && echo b > a.txt && "
                             "echo L > Docs/t.lnk && echo L > 'x\\..\\Docs\\t.lnk'"),
              0);
    const auto entries = List(root_, false);
    for (const char16_t* name : {u"FOUND", u"FOUND.", u"a.txt ", u"a.txt", u"Docs"}) {
        EXPECT_EQ(entries.count(name), 1u) << test::N(name);
    }
    for (const auto& [name, entry] : entries) {
        // A name with a backslash must not be listed, because a caller joining it to the folder's
        // path would end up acting on another entry.
        EXPECT_EQ(name.find(u'\\'), std::u16string::npos) << "listed: " << test::N(name);
    }

    EXPECT_TRUE(files_.DeleteFile(U16(L"FOUND.\\j.chk")));
    EXPECT_TRUE(files_.RemoveFolder(U16(L"FOUND.")));
    EXPECT_TRUE(files_.DeleteFile(U16(L"a.txt ")));
    // Checks on the host that the exact names are gone and their lookalikes remain: "FOUND." was
    // removed but FOUND was not, and "a.txt " but not a.txt.
    EXPECT_EQ(wine::RunShell("cd '" + f +
                             "' && test -f FOUND/k.txt && test -f a.txt && test ! -e 'a.txt ' && "
                             "test ! -e 'FOUND.' && test -f Docs/t.lnk"),
              0);

    // A path with a step that is no name never reaches anything.
    for (const std::wstring& path :
         {Path(L"x\\..\\Docs\\t.lnk"), Path(L"Docs\\.\\t.lnk"), Path(L"Docs\\\\t.lnk"),
          Path(L"Docs/t.lnk"), Path(L"Docs\\t.lnk:stream"), std::wstring(L"Docs\\t.lnk"),
          std::wstring(L"\\\\?\\F:\\Docs\\t.lnk")}) {
        SCOPED_TRACE(test::N(Utf16(path)));
        std::vector<std::uint8_t> buffer(1);
        EXPECT_FALSE(files_.GetAttributes(Utf16(path)).has_value());
        EXPECT_FALSE(files_.SetAttributes(Utf16(path), kAttrHidden));
        EXPECT_FALSE(files_.DeleteFile(Utf16(path)));
        EXPECT_EQ(files_.ReadAt(Utf16(path), 0, buffer), -1);
    }
    // FOUND still exists here, so the null comes from the ".." step and not from a missing folder.
    EXPECT_EQ(files_.OpenListing(Utf16(Path(L"FOUND\\..")), false), nullptr);
    // Looked at once after the loop, since the paths are all variations on this one file and a
    // single call getting through would have hidden or deleted it.
    EXPECT_EQ(wine::Attributes(Path(L"Docs\\t.lnk")) & kAttrHidden, 0u);
    EXPECT_TRUE(wine::Exists(Path(L"Docs\\t.lnk")));
}

TEST_F(FileSystemTest, ALinkOnTheWayIsRefusedAtEveryLength) {
    // Links at the end of paths of 244 to 247 characters (where the parent once stopped
    // resolving), a link to an empty folder, and a folder on the way that is a link.
    const std::string f = wine::DriveFolder('f');
    const std::string outside = f + "-outside";
    const std::string pad(226, 'p');
    ASSERT_EQ(wine::RunShell("rm -rf '" + outside + "' && mkdir -p '" + outside +
                             "/empty' && echo v > '" + outside + "/victim.exe' && cd '" + f +
                             "' && mkdir -p '$recycle.bin/" + pad + "/d.' && ln -s '" + outside +
                             "/victim.exe' '$recycle.bin/" + pad + "/d./victim' && ln -s '" +
                             outside + "/empty' rednuht && ln -s '" + outside + "' through"),
              0);
    // With a two-character root such as "F:" this makes 2 + 1 + 12 + 1 + 226 + 3 = 245 characters,
    // inside the range asserted below. The pad here must stay as long as the one used in the shell
    // command.
    const std::wstring deep = Path(L"$recycle.bin\\" + std::wstring(226, L'p') + L"\\d.");
    ASSERT_GE(deep.size(), 244u);
    ASSERT_LE(deep.size(), 247u);
    const auto entries = List(deep, false);
    ASSERT_EQ(entries.count(u"victim"), 1u);  // listed literally, as the stick holds it
    std::vector<std::uint8_t> buffer(1);
    // The first path ends in a link. The second ends in an ordinary file and has the link in the
    // middle, so checking only the last step would not be enough.
    for (const std::wstring& path : {deep + L"\\victim", Path(L"through\\victim.exe")}) {
        SCOPED_TRACE(test::N(Utf16(path)));
        EXPECT_FALSE(files_.GetAttributes(Utf16(path)).has_value());
        EXPECT_FALSE(files_.SetAttributes(Utf16(path), kAttrHidden));
        EXPECT_FALSE(files_.DeleteFile(Utf16(path)));
        EXPECT_EQ(files_.ReadAt(Utf16(path), 0, buffer), -1);
    }
    // The link's target is an empty folder, so "not empty" can't be the reason for the refusal.
    // The same holds for the folder behind "through" on the next line.
    EXPECT_FALSE(files_.RemoveFolder(U16(L"rednuht")));
    EXPECT_FALSE(files_.RemoveFolder(U16(L"through\\empty")));
    EXPECT_EQ(files_.OpenListing(U16(L"through"), false), nullptr);
    EXPECT_EQ(files_.OpenListing(U16(L"through\\empty"), false), nullptr);
    // getfattr prints nothing for a file without user attributes. Had the hidden bit reached the
    // target, Wine's extended attribute would show up here.
    EXPECT_EQ(wine::RunShell("test -f '" + outside + "/victim.exe' && test -d '" + outside +
                             "/empty' && test -z \"$(getfattr -d '" + outside +
                             "/victim.exe' 2>/dev/null)\""),
              0);
    wine::RunShell("rm -rf '" + outside + "'");
}

}  // namespace
}  // namespace tarvalis
