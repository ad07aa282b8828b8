#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cleaning/clean_drive.h"
#include "core/controls.h"
#include "core/program.h"
#include "platform/linux/linux_file_system.h"
#include "support/drive_layout.h"
#include "support/fake_platform.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"
#include "support/text_print.h"

namespace tarvalis::test {

// Keeps every report as it stood when it was put on the screen.
// Recorded on the UI thread, which owns the controls, whichever thread asked for the repaint.
class RecordingWindows : public FakeWindowSystem {
  public:
    RecordingWindows() {
        onRepaint = [this] { reports.push_back(Lines(LogView)); };
    }
    std::vector<std::vector<std::u16string>> reports;
};

inline const std::u16string kStartTime = u"09:05:07";
inline const std::u16string kCleanLine = u"Готово! Странно... но тут всё относительно чисто! :)";
inline const std::u16string kRestoredLine = u"Готово! Ваши файлы возродились из пепла! :)";

inline std::vector<std::u16string> Report(int folders, int files, int viruses, int junk,
                                          std::u16string_view time = kStartTime) {
    auto n = [](int v) { return FormatDecimal(v); };
    return {u"Лечение носителя запущено в " + std::u16string(time),
            u"",
            u">>> " + n(folders) + u" папок восстановлено.",
            u">>> " + n(files) + u" файлов восстановлено.",
            u">>> " + n(viruses) + u" вирусных элементов удалено.",
            u">>> " + n(junk) + u" мусорных элементов удалено."};
}

inline std::vector<std::u16string> FinalLog(int folders, int files, int viruses, int junk) {
    auto lines = Report(folders, files, viruses, junk);
    lines.push_back(u"");
    lines.push_back(folders + files + viruses > 0 ? kRestoredLine : kCleanLine);
    return lines;
}

// A drive E: on a real folder of its own, with a folder beside it that no clean may touch,
// cleaned by CleanDrive on the test thread through the fault-injecting wrapper.
class CleanTest : public ::testing::Test {
  protected:
    CleanTest() {
        std::filesystem::create_directory(drive());
        std::filesystem::create_directory(outside());
        map.Assign(u'E', drive());
        windows.CreateControl(ControlSpecOf(DriveList));
        windows.ListAppend(DriveList, u"Другой - D:");
        windows.ListAppend(DriveList, u"KINGSTON - E:");
        windows.Select(DriveList, 1);
        windows.CreateControl(ControlSpecOf(LogView));
        program.uiState = std::u16string(ui::Scanning);
        system.time = {9, 5, 7};
    }

    std::filesystem::path drive() const { return temp.path() / "drive"; }
    std::filesystem::path outside() const { return temp.path() / "outside"; }
    void Layout(const std::vector<Node>& nodes) { BuildLayout(drive(), nodes); }
    void Run() { CleanDrive(program); }
    std::vector<std::u16string> Log() const { return windows.Lines(LogView); }
    const CleanCounters& counters() const { return program.counters; }
    std::uint32_t Stored(const std::string& relative) const {
        return StoredAttributes(drive() / relative);
    }
    bool Has(const std::string& relative) const { return Exists(drive() / relative); }
    int ReadsOf(std::u16string_view path) const {
        int n = 0;
        for (const auto& call : files.calls)
            n += call.op == FaultyFileSystem::Op::ReadAt && call.path == path;
        return n;
    }

    // Everything under a folder as it stands: names, kinds, sizes and stored attributes.
    static std::map<std::string, std::string> TreeState(const std::filesystem::path& root) {
        std::map<std::string, std::string> state;
        for (auto& e : std::filesystem::recursive_directory_iterator(root)) {
            std::string what = e.is_symlink()     ? "link"
                               : e.is_directory() ? "dir"
                                                  : std::to_string(e.file_size());
            state[e.path().string()] = what + "/" + std::to_string(StoredAttributes(e.path()));
        }
        return state;
    }

    TempDir temp;
    DriveMap map;
    LinuxFileSystem real{map};
    FaultyFileSystem files{real};
    RecordingWindows windows;
    FakeVolumes volumes;
    FakeSystem system;
    NullRegistry registry;
    Program program{Platform{windows, volumes, files, registry, system}};
};

}  // namespace tarvalis::test
