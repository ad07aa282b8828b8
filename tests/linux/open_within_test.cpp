// The one open of an entry to read it: a single name of the folder, on the drive's mount,
// through no link; never anything a path could lead to.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>

#include "platform/linux/path_walk.h"
#include "support/drive_layout.h"
#include "support/temp_dir.h"

namespace tarvalis::linuxfs {
namespace {

namespace fs = std::filesystem;

TEST(OpenFileWithin, OpensOneNameOfTheFolderAndNothingAPathLeadsTo) {
    test::TempDir temp;
    const fs::path drive = temp.path() / "drive";
    test::BuildLayout(temp.path(), {test::FolderNode("drive"), test::FolderNode("drive/sub"),
                                    test::FileNode("drive/sub/mine.exe", 0, "mine"),
                                    test::FileNode("secret.exe", 0, "secret")});
    fs::create_symlink("../../secret.exe", drive / "sub" / "link.exe");

    RootHandle root;
    root.path = drive.native();
    root.fd = Fd(::open(drive.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    ASSERT_TRUE(root.fd);
    root.place = PlaceOf(root.fd.get());
    const Fd sub(::open((drive / "sub").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(sub);

    std::uint64_t size = 0;
    const Fd mine = OpenFileWithin(sub.get(), "mine.exe", root, size);
    ASSERT_TRUE(mine);
    std::array<std::uint8_t, 4> bytes{};
    EXPECT_EQ(ReadFully(mine.get(), 0, bytes), 4);

    for (const char* name : {"../../secret.exe", "../sub/mine.exe", "./mine.exe", "..", ".", "",
                             "link.exe", "/etc/passwd"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(OpenFileWithin(sub.get(), name, root, size));
    }
}

}  // namespace
}  // namespace tarvalis::linuxfs
