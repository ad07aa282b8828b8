// The command-line layer on volumes that a real system gives only now and then: a removable
// drive without media, and one whose root cannot be listed.
#include <gtest/gtest.h>

#include "cli/cli.h"
#include "core/controls.h"
#include "platform/linux/drive_map.h"
#include "platform/linux/linux_file_system.h"
#include "platform/linux/linux_host_files.h"
#include "support/drive_layout.h"
#include "support/fake_platform.h"
#include "support/memory_console.h"
#include "support/temp_dir.h"
#include "text/text.h"

namespace tarvalis::test {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    int code;
    std::string out, err;
};

class CliMediaTest : public ::testing::Test {
  protected:
    CliMediaTest() {
        fs::create_directory(temp.path() / "e");
        map.Assign(u'E', temp.path() / "e");
    }
    Outcome Clean(bool json) {
        MemoryConsole console;
        CliPlatform cli{volumes, files, registry, system, console, host};
        CommandLine line;
        line.command = Command::Clean;
        line.drive = u"e:";
        line.json = json;
        const int code = RunCommandLine(line, cli);
        return {code, Utf16ToUtf8(console.out), Utf16ToUtf8(console.err)};
    }
    TempDir temp;
    DriveMap map;
    LinuxFileSystem files{map};
    LinuxHostFiles host{map};
    FakeVolumes volumes;
    FakeSystem system;
    NullRegistry registry;
};

TEST_F(CliMediaTest, NoMediaGivesTheWindowsLineAndExitOne) {
    BuildLayout(temp.path() / "e", {FileNode("autorun.inf", 2)});
    volumes.Set(u'E', kDriveRemovable, false, u"CARD");
    const Outcome text = Clean(false);
    EXPECT_EQ(text.code, 1);
    EXPECT_EQ(text.out, "В этом устройстве нет носителя информации!\n");
    const Outcome json = Clean(true);
    EXPECT_EQ(json.code, 1);
    EXPECT_NE(json.out.find(R"("ended":"no media")"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find(R"("actions":[])"), std::string::npos) << json.out;
    EXPECT_TRUE(Exists(temp.path() / "e" / "autorun.inf"));
}

TEST_F(CliMediaTest, ADriveWhoseRootCannotBeListedGivesOneLineAndExitOne) {
    volumes.Set(u'E', kDriveRemovable, true, u"GONE");
    fs::remove(temp.path() / "e");  // the letter still stands, its folder has gone
    const Outcome run = Clean(false);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "tarvalis-cli: не удалось прочитать носитель E:\n");
}

}  // namespace
}  // namespace tarvalis::test
