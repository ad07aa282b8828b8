// A folder given as a drive: which folders may pass for a stick, and its label file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/linux/drive_map.h"
#include "platform/linux/linux_volumes.h"
#include "support/temp_dir.h"
#include "support/volume_fixture.h"
#include "support/watchdog.h"
#include "text/text.h"

namespace tarvalis::test {
namespace {

namespace fs = std::filesystem;

// Root and a data disk on SATA, a USB stick, and a sub-folder of the data disk bound elsewhere.
TEST(FixedVolumeAtOrBelow, FindsAFixedDisksMountAtOrUnderTheFolderOnly) {
    VolumeFixture fx;
    fx.AddPartition(8, 1, "sda", "sda1", false, false);
    fx.AddPartition(8, 17, "sdb", "sdb1", true, false);
    fx.AddPartition(8, 33, "sdc", "sdc1", false, false);
    fx.SetMounts({VolumeFixture::Mount(8, 1, "/", "/dev/sda1"),
                  VolumeFixture::Mount(8, 17, "/media/u/FLASH", "/dev/sdb1"),
                  VolumeFixture::Mount(8, 33, "/mnt/data", "/dev/sdc1"),
                  VolumeFixture::Mount(8, 33, "/srv/www/site", "/dev/sdc1", "/web"),
                  "90 1 0:40 / /tmp rw - tmpfs tmpfs rw"});
    LinuxVolumeRoots roots;
    roots.mountInfo = fx.mountInfo();
    roots.sysfs = fx.sysfs();
    roots.udevData = fx.udev();
    roots.extraDrives = "";
    DriveMap map;
    LinuxVolumes volumes(map, roots);

    struct Case {
        const char* folder;
        const char* found;  // nullptr: may pass for a stick
    } cases[] = {
        {"/", "/"},
        {"/mnt/data", "/mnt/data"},
        {"/mnt", "/mnt/data"},
        {"/srv", "/srv/www/site"},
        {"/srv/www/site", "/srv/www/site"},
        {"/mnt/dat", nullptr},  // a name that merely begins alike
        {"/mnt/data2", nullptr},
        {"/media/u", nullptr},  // holds a stick only
        {"/media/u/FLASH", nullptr},
        {"/tmp", nullptr},  // no disk behind it
        {"/home/u/stick-copy", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        const auto found = volumes.FixedVolumeAtOrBelow(c.folder);
        if (c.found) {
            ASSERT_TRUE(found);
            EXPECT_EQ(*found, c.found);
        } else {
            EXPECT_FALSE(found) << *found;
        }
    }
}

// The label file of a folder drive is the stick's own text: a link out of it, a pipe, a
// device or a huge file must give no foreign text, no hang and no unbounded read.
TEST(FolderDriveLabel, IsReadOnlyFromARegularFileInTheFolderAndOnlyALabelsLength) {
    TempDir temp;
    const fs::path secret = temp.path() / "secret";
    std::ofstream(secret) << "root:*:20228:0:99999:7:::\n";

    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::u16string label;
    } cases[] = {
        {"plain", [](const fs::path& p) { std::ofstream(p) << "  FLASH \nsecond\n"; }, u"FLASH"},
        {"link-to-secret", [&](const fs::path& p) { fs::create_symlink(secret, p); },
         u"link-to-secret"},
        {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, u"fifo"},
        {"link-to-zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         u"link-to-zero"},
        {"folder", [](const fs::path& p) { fs::create_directory(p); }, u"folder"},
        {"huge",
         [](const fs::path& p) {
             std::ofstream out(p);
             out << std::string(200, 'A');
             const std::string chunk(1 << 20, 'B');
             for (int i = 0; i < 64; ++i) out << chunk;
         },
         std::u16string(99, u'A')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = temp.path() / c.name;
        fs::create_directory(root);
        c.make(root / ".tarvalis-label");
        LinuxVolumeRoots roots;
        roots.extraDrives = root.string();
        DriveMap map;
        LinuxVolumes volumes(map, roots);
        Watchdog watchdog(std::chrono::seconds(20), "reading a label file");
        // A read of the whole huge file would take more than this.
        rusage before{}, after{};
        ::getrusage(RUSAGE_SELF, &before);
        const auto info = volumes.GetVolumeInformation(u"D:\\");
        ::getrusage(RUSAGE_SELF, &after);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->label, c.label) << Utf16ToUtf8(info->label);
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 16 * 1024) << "KiB more at the peak";
    }
}

}  // namespace
}  // namespace tarvalis::test
