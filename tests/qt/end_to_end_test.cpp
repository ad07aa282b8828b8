// The real front end on the real platform pieces, with a demo stick presented as a drive.

#include <sys/xattr.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/main_window.h"
#include "core/controls.h"
#include "core/program.h"
#include "platform/linux/drive_map.h"
#include "platform/linux/linux_file_system.h"
#include "platform/linux/linux_system.h"
#include "platform/linux/linux_volumes.h"
#include "platform/linux/registry_file_store.h"
#include "platform/qt/qt_window_system.h"
#include "qt/qt_program_fixture.h"
#include "support/pass_until.h"
#include "support/temp_dir.h"
#include "support/watchdog.h"
#include "text/text.h"

namespace tarvalis {
namespace {

namespace fs = std::filesystem;

// The build folder's, or TARVALIS_SCREENSHOT_DIR's where a user who may not write the build
// folder runs the tests.
QString ScreenshotDir() {
    const char* dir = std::getenv("TARVALIS_SCREENSHOT_DIR");
    return dir && *dir ? QString::fromLocal8Bit(dir) : QStringLiteral(TARVALIS_SCREENSHOT_DIR);
}
using namespace std::chrono_literals;

std::u16string U(std::string_view utf8) {
    return Utf8ToUtf16(utf8);
}

std::vector<std::u16string> Lines(const std::u16string& text) {
    std::vector<std::u16string> lines;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find(u'\n', start);
        lines.push_back(text.substr(start, end == std::u16string::npos ? end : end - start));
        if (end == std::u16string::npos) return lines;
        start = end + 1;
    }
}

// The store file as text: UTF-16LE with a byte-order mark.
std::string StoreText(const fs::path& folder) {
    std::ifstream in(folder / "HKEY_CURRENT_USER.reg", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::u16string text;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return Utf16ToUtf8(text);
}

// The number in the report's line of removed viruses, or -1 when that line is not on screen.
int VirusesInReport(const std::u16string& log) {
    auto lines = Lines(log);
    if (lines.size() < 5) return -1;
    const std::u16string prefix = U(">>> ");
    const std::u16string suffix = U(" вирусных элементов удалено.");
    const std::u16string& line = lines[4];
    if (line.size() <= prefix.size() + suffix.size() ||
        line.compare(0, prefix.size(), prefix) != 0 ||
        line.compare(line.size() - suffix.size(), suffix.size(), suffix) != 0)
        return -1;
    return std::stoi(
        Utf16ToUtf8(line.substr(prefix.size(), line.size() - prefix.size() - suffix.size())));
}

// Threads that carry the process's own name: those nobody named, as the clean's threads and
// the watchdogs are; Qt names its own.
int UnnamedThreads() {
    auto comm = [](const fs::path& file) {
        std::ifstream in(file);
        std::string name;
        std::getline(in, name);
        return name;
    };
    const std::string own = comm("/proc/self/comm");
    int count = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task"))
        if (comm(task.path() / "comm") == own) ++count;
    return count;
}

void SetDosAttrib(const fs::path& path, const char* bits) {
    ASSERT_EQ(::lsetxattr(path.c_str(), "user.DOSATTRIB", bits, std::strlen(bits), 0), 0) << path;
}

// An executable with the worm's mark "dungcoi" at byte 12480, as the demo stick has them.
void WriteInfected(const fs::path& path) {
    std::ofstream out(path, std::ios::binary);
    out << std::string(12480, 'M') << "dungcoi" << std::string(513, '\0');
}

std::string DosAttrib(const fs::path& path) {
    char value[64] = {};
    ssize_t n = ::lgetxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value - 1);
    return n < 0 ? std::string() : std::string(value, static_cast<std::size_t>(n));
}

class EndToEnd : public test::QtProgramTest<> {
  protected:
    void SetUp() override {
        fs::path script = fs::path(TARVALIS_SOURCE_DIR) / "tools/demo_stick/make_demo_stick.sh";
        std::string command = "'" + script.string() + "' '" + stick.string() + "' >/dev/null";
        if (std::system("command -v setfattr >/dev/null") != 0)
            GTEST_SKIP() << "setfattr (package attr) is needed for the demo stick";
        ASSERT_EQ(std::system(command.c_str()), 0);

        MakeProgram();
        QDir().mkpath(ScreenshotDir());
    }
    void TearDown() override { ReleaseProgram(); }

    // Runs passes of the event loop until the condition holds; false when time ran out or the
    // loop got a close request.
    bool PassUntil(const std::function<bool()>& condition, std::chrono::seconds within = 20s) {
        return test::PassUntil(*program, condition, within);
    }
    // True once a pass got the close request, within the time.
    bool RunUntilClosed(std::chrono::seconds within) {
        auto end = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < end) {
            if (!EventLoopPass(*program)) return true;
        }
        return false;
    }
    // A click, and the pass that dispatches it (a slide runs inside that pass).
    void Click(int id) {
        QWidget* widget = windows->ControlWidget(id);
        ASSERT_NE(widget, nullptr) << id;
        ASSERT_TRUE(widget->isEnabled()) << id;
        if (auto* box = qobject_cast<QCheckBox*>(widget))
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        else
            QTest::mouseClick(widget, Qt::LeftButton);
        ASSERT_TRUE(EventLoopPass(*program));
    }
    void Shot(const char* state) {
        QWidget* window = windows->WindowWidget(WindowId::Main);
        ASSERT_NE(window, nullptr);
        window->repaint();
        QString path = ScreenshotDir() + QStringLiteral("/state-%1.png").arg(state);
        EXPECT_TRUE(window->grab().save(path)) << path.toStdString();
    }
    std::u16string State() { return GetUiState(*program); }
    int Height() { return windows->ClientHeight(); }
};

TEST_F(EndToEnd, FirstStartThenPanelsThenACleanOfTheDemoStick) {
    test::Watchdog watchdog(120s, "end to end");

    // First start: nothing stored, so the change history comes up before the list is filled.
    int historyShots = 0;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        QWidget* history = windows->WindowWidget(WindowId::History);
        if (!history) return;
        if (historyShots++ == 0) {
            EXPECT_EQ(windows->ListCount(DriveList), 0);
            history->grab().save(ScreenshotDir() + QStringLiteral("/state-history.png"));
            EXPECT_NE(windows->GetText(HistoryText).find(U("Что нового в версии 1.93")),
                      std::u16string::npos);
        }
        history->close();
    });
    closer.start(50);
    StartUp(*program);
    closer.stop();
    EXPECT_EQ(historyShots, 1);
    EXPECT_EQ(windows->WindowWidget(WindowId::History), nullptr);
    EXPECT_NE(StoreText(temp.path() / "config").find("\"Version\"=\"193\""), std::string::npos);

    QWidget* main = windows->WindowWidget(WindowId::Main);
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Тарвалис v1.93"));
    EXPECT_EQ(Height(), 100);
    ASSERT_EQ(windows->ListCount(DriveList), 1);
    EXPECT_EQ(windows->ListItem(DriveList, 0), u"FLASH - D:");
    ASSERT_TRUE(PassUntil([&] { return true; }));
    EXPECT_FALSE(windows->ControlWidget(CureButton)->isEnabled());
    Shot("idle");

    // Selecting the entry enables the cure button on the next pass.
    auto* list = qobject_cast<QListWidget*>(windows->ControlWidget(DriveList));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    ASSERT_TRUE(PassUntil([&] { return windows->ControlWidget(CureButton)->isEnabled(); }));
    Shot("selected");

    // The About panel: 390, then back to 100.
    Click(HelpButton);
    EXPECT_EQ(State(), ui::About);
    EXPECT_EQ(Height(), 390);
    EXPECT_NE(windows->GetText(HelpText).find(U("Это программа для быстрой очистки флешек")),
              std::u16string::npos);
    Shot("about");
    Click(HelpButton);
    EXPECT_EQ(State(), ui::Idle);
    EXPECT_EQ(Height(), 100);
    EXPECT_FALSE(windows->ControlExists(HelpText));

    // The Options panel: 215; both cleaning options switched on and stored at once.
    Click(OptionsButton);
    EXPECT_EQ(State(), ui::Options);
    EXPECT_EQ(Height(), 215);
    EXPECT_FALSE(windows->ControlWidget(AutoUpdateCheckBox)->isEnabled());
    Click(RemoveFoundCheckBox);
    Click(RemoveOfficeTempCheckBox);
    Shot("options");
    const std::string store = StoreText(temp.path() / "config");
    EXPECT_NE(store.find("\"RemoveFoundFolders\"=\"1\""), std::string::npos) << store;
    EXPECT_NE(store.find("\"RemoveTemporaryOfficeFiles\"=\"1\""), std::string::npos) << store;
    Click(OptionsButton);
    EXPECT_EQ(Height(), 100);

    // The clean.
    Click(CureButton);
    EXPECT_EQ(Height(), 248);
    EXPECT_EQ(windows->GetText(CureButton), U("Остановить!"));
    EXPECT_TRUE(windows->ControlExists(ProgressImage));
    EXPECT_FALSE(windows->ControlWidget(HelpButton)->isEnabled());
    if (State() == ui::Scanning) Shot("scanning");
    ASSERT_TRUE(PassUntil([&] { return State() == ui::ScannedUpdated; }));
    EXPECT_EQ(Height(), 248);
    EXPECT_TRUE(windows->ControlExists(OpenDriveButton));
    EXPECT_FALSE(windows->ControlExists(ProgressImage));
    EXPECT_FALSE(windows->ControlExists(ProgressLabel));
    EXPECT_EQ(windows->GetText(CureButton), U("Вылечить!"));
    Shot("scanned");

    auto lines = Lines(windows->GetText(LogView));
    ASSERT_EQ(lines.size(), 8u) << Utf16ToUtf8(windows->GetText(LogView));
    EXPECT_EQ(lines[0].substr(0, 28), U("Лечение носителя запущено в "));
    EXPECT_EQ(lines[0].size(), 36u);
    EXPECT_EQ(lines[1], u"");
    EXPECT_EQ(lines[2], U(">>> 2 папок восстановлено."));
    EXPECT_EQ(lines[3], U(">>> 2 файлов восстановлено."));
    EXPECT_EQ(lines[4], U(">>> 8 вирусных элементов удалено."));
    EXPECT_EQ(lines[5], U(">>> 4 мусорных элементов удалено."));
    EXPECT_EQ(lines[6], u"");
    EXPECT_EQ(lines[7], U("Готово! Ваши файлы возродились из пепла! :)"));

    for (const char* gone : {"autorun.inf", "desktop.ini", "RECYCLER", "napulj", "rednuht",
                             "Фото.lnk", "Документы.lnk", "Музыка.pif", "ўФото.exe", "~$Отчёт.docx",
                             "FOUND.000", "Документы/Программы/Игры/Старые/tetris.exe"}) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(stick / gone))) << gone;
    }
    for (const char* kept :
         {"Фото/Лето 2012/IMG_0001.jpg", "Документы/Отчёт.docx",
          "Документы/Программы/Игры/Старые/sapper.exe", "Прочти меня.txt", "Музыка/песня.mp3"}) {
        EXPECT_TRUE(fs::exists(stick / kept)) << kept;
    }
    for (const char* shown : {"Фото", "Документы", "Список покупок.txt", "Пароли от почты.txt"}) {
        std::string attrib = DosAttrib(stick / shown);
        EXPECT_TRUE(attrib.empty() || (std::strtoul(attrib.c_str(), nullptr, 16) & 6u) == 0)
            << shown << " " << attrib;
    }

    // "Открыть носитель" starts the file browser on the stick's folder.
    fs::create_directories(temp.path() / "bin");
    const fs::path opened = temp.path() / "opened";
    std::ofstream(temp.path() / "bin" / "xdg-open")
        << "#!/bin/sh\nprintf '%s' \"$1\" > '" << opened.string() << ".tmp'\n/bin/mv '"
        << opened.string() << ".tmp' '" << opened.string() << "'\n";
    fs::permissions(temp.path() / "bin" / "xdg-open", fs::perms::owner_all);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (temp.path() / "bin").c_str(), 1);
    Click(OpenDriveButton);
    ::setenv("PATH", oldPath.c_str(), 1);
    // A child of the program's own: on two loaded cores its start may take seconds.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!fs::exists(opened) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    std::ifstream openedFile(opened);
    std::string openedPath((std::istreambuf_iterator<char>(openedFile)),
                           std::istreambuf_iterator<char>());
    EXPECT_EQ(openedPath, stick.string());

    // A clean started from the finished state does not slide.
    Click(CureButton);
    EXPECT_EQ(Height(), 248);
    EXPECT_FALSE(windows->ControlExists(OpenDriveButton));
    ASSERT_TRUE(PassUntil([&] { return State() == ui::ScannedUpdated; }));
    lines = Lines(windows->GetText(LogView));
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[7], U("Готово! Странно... но тут всё относительно чисто! :)"));

    main->close();
    EXPECT_TRUE(RunUntilClosed(5s)) << "the close request ends the loop";
    EXPECT_TRUE(main->isVisible()) << "the program, not Qt, ends the window";
    Shutdown(*program);
}

TEST_F(EndToEnd, ClosingDuringACleanEndsBothThreads) {
    test::Watchdog watchdog(120s, "close during a clean");
    // Many executables of the size the sweep reads keep the worker busy for a while.
    for (int d = 0; d < 100; ++d) {
        fs::path folder = stick / "Архив" / std::to_string(d);
        fs::create_directories(folder);
        for (int f = 0; f < 150; ++f) {
            std::ofstream(folder / (std::to_string(f) + ".exe")).close();
            fs::resize_file(folder / (std::to_string(f) + ".exe"), 13000);
        }
    }
    RegKey key = kNoKey;
    ASSERT_EQ(registry->CreateKeyEx(kHkeyCurrentUser, u"SOFTWARE\\Orvenic\\Vorlenta", 0,
                                    kKeyAllAccess, &key),
              kErrorSuccess);
    const char16_t version[] = u"193";
    registry->SetValueEx(key, u"Version", kRegSz, reinterpret_cast<const std::uint8_t*>(version),
                         sizeof version);
    registry->CloseKey(key);

    StartUp(*program);
    EXPECT_EQ(windows->WindowWidget(WindowId::History), nullptr) << "no history once seen";
    auto* list = qobject_cast<QListWidget*>(windows->ControlWidget(DriveList));
    ASSERT_EQ(list->count(), 1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(list->item(0)).center());
    ASSERT_TRUE(PassUntil([&] { return windows->ControlWidget(CureButton)->isEnabled(); }));
    Click(CureButton);
    ASSERT_EQ(State(), ui::Scanning);
    EXPECT_FALSE(program->cleaner.ended.load());

    windows->WindowWidget(WindowId::Main)->close();
    EXPECT_TRUE(RunUntilClosed(10s));
    Shutdown(*program);
    EXPECT_TRUE(program->cleaner.ended.load());
    EXPECT_TRUE(program->animator.ended.load());
    EXPECT_FALSE(program->cleaner.thread.joinable());
    EXPECT_FALSE(program->animator.thread.joinable());
    EXPECT_TRUE(program->stopRequested.load());
}

// The demo stick with a big archive under it, so that the sweep takes seconds: thousands of
// executables of the size the sweep reads, none marked, and one marked, hidden and read-only
// executable per leaf folder, so that the sweep's progress shows on the stick.
class EndToEndLargeStick : public EndToEnd {
  protected:
    static constexpr int kTop = 50;
    static constexpr int kLeaves = 10;
    static constexpr int kCleanPerLeaf = 50;

    static fs::path Leaf(const fs::path& archive, int top, int leaf) {
        return archive / ("Папка " + std::to_string(top)) / std::to_string(leaf);
    }
    static void SetUpTestSuite() {
        // Built once; each test gets a copy, attributes included.
        source = new test::TempDir;
        const fs::path archive = source->path() / "Архив";
        for (int t = 0; t < kTop; ++t) {
            for (int l = 0; l < kLeaves; ++l) {
                const fs::path leaf = Leaf(archive, t, l);
                fs::create_directories(leaf);
                for (int f = 0; f < kCleanPerLeaf; ++f) {
                    const fs::path file = leaf / ("программа " + std::to_string(f) + ".exe");
                    std::ofstream(file).close();
                    fs::resize_file(file, 13000);
                }
                std::ofstream(leaf / "заметка.txt") << "не вирус";
                WriteInfected(leaf / "вирус.exe");
                SetDosAttrib(leaf / "вирус.exe", "0x3");
                if (l % 2) SetDosAttrib(leaf, "0x6");
            }
        }
    }
    static void TearDownTestSuite() {
        delete source;
        source = nullptr;
    }
    void SetUp() override {
        EndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const std::string command =
            "cp -a '" + (source->path() / "Архив").string() + "' '" + stick.string() + "/'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        ASSERT_EQ(DosAttrib(stick / "Архив" / "Папка 0" / "1"), "0x6") << "attributes copied";
        archive = stick / "Архив";
    }

    // The marked executables of the archive under `root` that are still there.
    static std::set<fs::path> InfectedLeft(const fs::path& root) {
        std::set<fs::path> left;
        for (int t = 0; t < kTop; ++t)
            for (int l = 0; l < kLeaves; ++l)
                if (fs::exists(Leaf(root, t, l) / "вирус.exe")) left.insert(Leaf(root, t, l));
        return left;
    }
    // Everything under `root` but the marked executables, each with its size and attributes.
    static std::vector<std::string> Unmarked(const fs::path& root) {
        std::vector<std::string> entries;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (entry.path().filename() == "вирус.exe") continue;
            std::string line =
                entry.path().lexically_relative(root).string() + " " + DosAttrib(entry.path());
            if (entry.is_regular_file()) line += " " + std::to_string(entry.file_size());
            entries.push_back(line);
        }
        std::sort(entries.begin(), entries.end());
        return entries;
    }
    void StoreSeenVersion() {
        RegKey key = kNoKey;
        ASSERT_EQ(registry->CreateKeyEx(kHkeyCurrentUser, u"SOFTWARE\\Orvenic\\Vorlenta", 0,
                                        kKeyAllAccess, &key),
                  kErrorSuccess);
        const char16_t version[] = u"193";
        registry->SetValueEx(key, u"Version", kRegSz,
                             reinterpret_cast<const std::uint8_t*>(version), sizeof version);
        registry->CloseKey(key);
    }
    void SelectDrive() {
        auto* list = qobject_cast<QListWidget*>(windows->ControlWidget(DriveList));
        ASSERT_NE(list, nullptr);
        ASSERT_EQ(list->count(), 1);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(0)).center());
    }
    // The root pass removes seven worm items of the demo stick; more means the sweep has
    // deleted in the archive (or found the stick's one deep infected executable).
    bool SweepUnderWay() { return VirusesInReport(windows->GetText(LogView)) > 7; }
    int Infected() const { return kTop * kLeaves; }

    static test::TempDir* source;
    fs::path archive;
};

test::TempDir* EndToEndLargeStick::source = nullptr;

TEST_F(EndToEndLargeStick, StopMidSweepLeavesTheRestOfTheStickAlone) {
    test::Watchdog watchdog(120s, "stop mid-sweep");
    StoreSeenVersion();
    const std::vector<std::string> unmarkedBefore = Unmarked(archive);
    StartUp(*program);
    SelectDrive();
    ASSERT_TRUE(PassUntil([&] { return windows->ControlWidget(CureButton)->isEnabled(); }));
    Click(CureButton);
    ASSERT_EQ(State(), ui::Scanning);
    ASSERT_TRUE(PassUntil([&] { return SweepUnderWay(); }, 60s))
        << Utf16ToUtf8(windows->GetText(LogView));
    ASSERT_EQ(State(), ui::Scanning) << "the sweep ended before the stop";
    EXPECT_EQ(windows->GetText(CureButton), U("Остановить!"));

    Click(CureButton);
    ASSERT_TRUE(PassUntil([&] { return State() == ui::ScannedUpdated; }));
    EXPECT_TRUE(program->cleaner.ended.load());
    auto lines = Lines(windows->GetText(LogView));
    ASSERT_GE(lines.size(), 8u) << Utf16ToUtf8(windows->GetText(LogView));
    EXPECT_EQ(lines[lines.size() - 2], u"");
    EXPECT_EQ(lines.back(), U("Процесс лечения прерван."));
    EXPECT_EQ(lines.size(), 8u) << "the report, then the two lines of the stop";
    EXPECT_TRUE(windows->ControlExists(OpenDriveButton));
    EXPECT_EQ(windows->GetText(OpenDriveButton), U("Открыть носитель"));
    EXPECT_FALSE(windows->ControlExists(ProgressImage));
    EXPECT_EQ(windows->GetText(CureButton), U("Вылечить!"));
    EXPECT_EQ(Height(), 248);
    Shot("stopped");

    // The report counts what the sweep deleted before it stopped, and no more went after.
    const std::set<fs::path> left = InfectedLeft(archive);
    EXPECT_FALSE(left.empty()) << "the sweep was stopped before its end";
    const int deepDemo = fs::exists(stick / "Документы/Программы/Игры/Старые/tetris.exe") ? 0 : 1;
    EXPECT_EQ(VirusesInReport(windows->GetText(LogView)),
              7 + deepDemo + (Infected() - static_cast<int>(left.size())));
    for (const fs::path& leaf : left) EXPECT_EQ(DosAttrib(leaf / "вирус.exe"), "0x3") << leaf;
    EXPECT_EQ(Unmarked(archive), unmarkedBefore);
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(PassUntil([&] { return true; }));
    EXPECT_EQ(InfectedLeft(archive), left) << "nothing deleted once the stop completed";

    // A new clean after the stop sweeps the rest.
    Click(CureButton);
    ASSERT_TRUE(PassUntil([&] { return State() == ui::ScannedUpdated; }, 60s));
    EXPECT_TRUE(InfectedLeft(archive).empty());
    EXPECT_EQ(Unmarked(archive), unmarkedBefore);
    EXPECT_EQ(Lines(windows->GetText(LogView)).back().substr(0, 7), U("Готово!"));
    Shutdown(*program);
}

TEST_F(EndToEndLargeStick, ClosingMidCleanEndsTheProgramWithCodeZero) {
    test::Watchdog watchdog(120s, "close mid-clean");
    StoreSeenVersion();
    std::optional<test::Watchdog> closing;
    int threadsAtClose = 0;
    bool closed = false;
    enum class Step { Select, Cure, Close, Done } step = Step::Select;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* main = windows->WindowWidget(WindowId::Main);
        if (!main) return;
        switch (step) {
            case Step::Select:
                SelectDrive();
                step = Step::Cure;
                break;
            case Step::Cure:
                if (!windows->ControlWidget(CureButton)->isEnabled()) return;
                QTest::mouseClick(windows->ControlWidget(CureButton), Qt::LeftButton);
                step = Step::Close;
                break;
            case Step::Close:
                if (!SweepUnderWay()) return;
                closed = windows->GetText(CureButton) == U("Остановить!");
                // A hang from here on fails; five seconds is far more than a join takes.
                closing.emplace(5s, "the end of the program after the close request");
                threadsAtClose = UnnamedThreads();
                main->close();
                step = Step::Done;
                break;
            case Step::Done:
                break;
        }
    });
    driver.start(20);
    const int code = RunProgram(*platform);
    driver.stop();
    const int threadsAfter = UnnamedThreads();
    closing.reset();

    EXPECT_EQ(code, 0);
    ASSERT_EQ(step, Step::Done);
    EXPECT_TRUE(closed) << "the close request came while the clean ran";
    // This thread, the two watchdogs and the clean's two threads at the close; the clean's
    // threads are gone once the program has returned.
    EXPECT_GE(threadsAtClose, 5);
    EXPECT_LE(threadsAfter, threadsAtClose - 2);
    const std::set<fs::path> left = InfectedLeft(archive);
    EXPECT_FALSE(left.empty()) << "the close came before the sweep's end";
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(InfectedLeft(archive), left) << "no worker goes on after the program's end";
}

TEST_F(EndToEndLargeStick, AStickThatVanishesMidSweepEndsTheRunNormally) {
    test::Watchdog watchdog(120s, "vanishing stick");
    StoreSeenVersion();
    // A neighbour with worm files, which the clean must not reach through the moved stick.
    const fs::path neighbour = temp.path() / "neighbour";
    fs::create_directories(neighbour);
    WriteInfected(neighbour / "вирус.exe");
    std::ofstream(neighbour / "autorun.inf") << "[autorun]";
    SetDosAttrib(neighbour / "autorun.inf", "0x7");

    StartUp(*program);
    SelectDrive();
    ASSERT_TRUE(PassUntil([&] { return windows->ControlWidget(CureButton)->isEnabled(); }));
    Click(CureButton);
    ASSERT_TRUE(PassUntil([&] { return SweepUnderWay(); }, 60s));
    ASSERT_EQ(State(), ui::Scanning) << "the sweep ended before the stick went";

    const fs::path moved = temp.path() / "moved";
    fs::rename(stick, moved);
    const std::set<fs::path> leftAtRemoval = InfectedLeft(moved / "Архив");
    const std::vector<std::string> movedAtRemoval = Unmarked(moved);
    ASSERT_TRUE(PassUntil([&] { return State() == ui::ScannedUpdated; }, 60s));

    auto lines = Lines(windows->GetText(LogView));
    ASSERT_EQ(lines.size(), 8u) << Utf16ToUtf8(windows->GetText(LogView));
    EXPECT_EQ(lines[6], u"");
    EXPECT_EQ(lines[7].substr(0, 8), U("Готово! ")) << Utf16ToUtf8(lines[7]);
    EXPECT_TRUE(windows->ControlExists(OpenDriveButton));
    EXPECT_EQ(windows->GetText(CureButton), U("Вылечить!"));
    EXPECT_EQ(Height(), 248);

    EXPECT_FALSE(leftAtRemoval.empty());
    EXPECT_EQ(InfectedLeft(moved / "Архив"), leftAtRemoval) << "nothing deleted after the move";
    EXPECT_EQ(Unmarked(moved), movedAtRemoval);
    EXPECT_FALSE(fs::exists(fs::symlink_status(stick))) << "nothing made in the stick's place";
    EXPECT_TRUE(fs::exists(neighbour / "вирус.exe"));
    EXPECT_EQ(DosAttrib(neighbour / "autorun.inf"), "0x7");
    Shutdown(*program);
}

}  // namespace
}  // namespace tarvalis
