// What a screen reader hears of a clean, over the real accessibility bus: the program on a real X
// server with a window manager, driven by keyboard through the X server, and a listener of its
// own (listen.py, on libatspi as Orca is) that hears every object and window event the program
// sends and reads the report back through its Text interface.
#include <unistd.h>

#include <QApplication>
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "app/main_window.h"
#include "core/controls.h"
#include "core/program.h"
#include "qt/qt_program_fixture.h"
#include "support/pass_until.h"
#include "support/watchdog.h"
#include "text/text.h"

namespace tarvalis {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const QString kReport = QStringLiteral("Отчёт");

// Counts the report's rewrites, which come from the cleaner's thread.
class CountingWindows : public QtWindowSystem {
  public:
    void ClearText(int id) override {
        if (id == LogView) ++clears;
        QtWindowSystem::ClearText(id);
    }
    std::atomic<int> clears{0};
};

// What the listener heard of the report since its last read.
struct Heard {
    QString text;
    int caret = -1;
    std::map<std::string, int> report;  // by event type
    int Of(const std::string& type) const {
        const auto found = report.find(type);
        return found == report.end() ? 0 : found->second;
    }
};

class ScreenReader : public test::QtProgramTest<CountingWindows> {
  protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs an X server (with_atspi.sh)";
        if (const char* why = std::getenv("TARVALIS_ATSPI_UNAVAILABLE"))
            GTEST_SKIP() << "no accessibility bus: " << why;
        if (std::system("command -v setfattr >/dev/null && command -v xdotool >/dev/null") != 0)
            GTEST_SKIP() << "setfattr (package attr) and xdotool are needed";
        const fs::path script =
            fs::path(TARVALIS_SOURCE_DIR) / "tools/demo_stick/make_demo_stick.sh";
        ASSERT_EQ(
            std::system(("'" + script.string() + "' '" + stick.string() + "' >/dev/null").c_str()),
            0);
        MakeProgram();
    }
    void TearDown() override {
        if (listener.state() != QProcess::NotRunning) {
            listener.closeWriteChannel();
            if (!listener.waitForFinished(10000)) listener.kill();
            listener.waitForFinished(10000);
        }
        if (program) Shutdown(*program);
        ReleaseProgram();
    }

    bool PassUntil(const std::function<bool()>& condition, std::chrono::seconds within = 30s) {
        return test::PassUntil(*program, condition, within);
    }
    // The listener's next line, with the program's loop running meanwhile: the listener asks
    // the program about each event's source, and the program answers from its loop.
    QByteArray ListenerLine(std::chrono::seconds within = 60s) {
        PassUntil(
            [&] { return listener.canReadLine() || listener.state() == QProcess::NotRunning; },
            within);
        return listener.canReadLine() ? listener.readLine().trimmed() : QByteArray();
    }
    // The report as the listener reads it, and its events since the last read (each printed).
    void Read(Heard& heard) {
        listener.write(("read " + kReport + "\n").toUtf8());
        const QByteArray answer = ListenerLine();
        const QJsonObject json = QJsonDocument::fromJson(answer).object();
        ASSERT_TRUE(json.contains(QStringLiteral("events"))) << answer.toStdString();
        heard.text = json.value(QStringLiteral("text")).toString();
        heard.caret = json.value(QStringLiteral("caret")).toInt(-1);
        for (const QJsonValue& entry : json.value(QStringLiteral("events")).toArray()) {
            const QJsonArray e = entry.toArray();
            std::printf("%5d  %s (%s) %s\n", e[3].toInt(), e[0].toString().toUtf8().constData(),
                        e[1].toString().toUtf8().constData(), e[2].toString().toUtf8().constData());
            if (e[0].toString() == kReport)
                heard.report[e[2].toString().toStdString()] += e[3].toInt();
        }
    }
    void Key(const std::string& key) {
        ASSERT_EQ(std::system(("xdotool key --clearmodifiers " + key).c_str()), 0) << key;
    }
    // Tab until the control has the focus, as a user who cannot see the screen walks to it.
    void TabTo(int id) {
        QWidget* target = windows->ControlWidget(id);
        for (int presses = 0; presses < 10 && QApplication::focusWidget() != target; ++presses) {
            QWidget* before = QApplication::focusWidget();
            ASSERT_NO_FATAL_FAILURE(Key("Tab"));
            ASSERT_TRUE(PassUntil([&] { return QApplication::focusWidget() != before; }))
                << "Tab moved the focus";
        }
        ASSERT_EQ(QApplication::focusWidget(), target) << "Tab reached control " << id;
    }
    // Tab to "Вылечить!", Space, and the clean to its end, until the report has been told
    // (its document no longer held back); what the listener heard of it.
    void Clean(Heard& heard, int& rewrites) {
        const int clearsBefore = windows->clears.load();
        ASSERT_NO_FATAL_FAILURE(TabTo(CureButton));
        ASSERT_NO_FATAL_FAILURE(Key("space"));
        ASSERT_TRUE(PassUntil([&] { return windows->clears.load() > clearsBefore; }))
            << "the clean started";
        ASSERT_TRUE(PassUntil([&] { return GetUiState(*program) == ui::ScannedUpdated; }, 120s));
        auto* edit = qobject_cast<QTextEdit*>(windows->ControlWidget(LogView));
        ASSERT_NE(edit, nullptr);
        ASSERT_TRUE(PassUntil([&] { return !edit->document()->signalsBlocked(); }));
        rewrites = windows->clears.load() - clearsBefore;
        // What the window shows follows the end of the report: its closing line in view.
        QTextCursor end(edit->document());
        end.movePosition(QTextCursor::End);
        const QRect closingLine = edit->cursorRect(end);
        std::printf("report scrolled to %d of %d, its end at y %d of %d\n",
                    edit->verticalScrollBar()->value(), edit->verticalScrollBar()->maximum(),
                    closingLine.bottom(), edit->viewport()->height());
        EXPECT_TRUE(edit->viewport()->rect().contains(closingLine));
        ASSERT_NO_FATAL_FAILURE(Read(heard));
        std::printf("%d rewrites of the report, told by:", rewrites);
        for (const auto& [type, count] : heard.report) std::printf(" %d %s", count, type.c_str());
        std::printf("\n");
    }
    // A rewrite held back is told once it has settled, as one insert of its text (and a delete
    // of the text it replaced). The clean may pause for longer than the settling time between
    // two counted actions on a loaded machine, and each pause is one more telling: at most one
    // for each rewrite, and the closing lines, appended to a report that had settled before
    // them, one each (the line about attributes, and the closing line). Nothing else of the
    // report's text comes more often than its tellings: told line by line, each append was an
    // insert and a caret move.
    static void ExpectToldOnceSettled(const Heard& heard, int rewrites) {
        const int told = heard.Of("object:text-changed:insert");
        EXPECT_GE(told, 1) << "the report was told";
        EXPECT_LE(told, rewrites + 2) << "told at most once a rewrite";
        for (const auto& [type, count] : heard.report) {
            if (type.rfind("object:text-", 0) == 0) {
                EXPECT_LE(count, told) << type;
            }
        }
    }

    // A clean, and what the reader was told of it: what the window shows, its last line the
    // one given, with the caret at its end, once it has settled. The report's rewrites.
    int ExpectCleanTold(std::string_view closingLine) {
        Heard heard;
        int rewrites = 0;
        Clean(heard, rewrites);
        if (HasFatalFailure()) return rewrites;
        const std::u16string shown = windows->GetText(LogView);
        EXPECT_EQ(shown.substr(shown.rfind(u'\n') + 1), Utf8ToUtf16(closingLine));
        EXPECT_EQ(heard.text.toStdU16String(), shown);
        EXPECT_EQ(heard.caret, heard.text.size());
        ExpectToldOnceSettled(heard, rewrites);
        return rewrites;
    }

    QProcess listener;
};

TEST_F(ScreenReader, HearsTheReportOfACleanOnceItHasSettled) {
    test::Watchdog watchdog(240s, "screen reader");
    // Listening before the window shows, as Orca does.
    listener.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    listener.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral(TARVALIS_ATSPI_LISTENER), QString::number(::getpid())});
    ASSERT_TRUE(listener.waitForStarted(30000)) << listener.errorString().toStdString();
    while (!listener.canReadLine() && listener.waitForReadyRead(60000)) {
    }
    ASSERT_EQ(listener.readLine().trimmed(), "listening");

    ASSERT_NO_FATAL_FAILURE(StartUpToTheMainWindow());

    // To the list, the stick, to "Вылечить!": each focus change is an event on the bus, and the
    // first one heard shows that the program serves the listener before the clean starts.
    ASSERT_NO_FATAL_FAILURE(TabTo(DriveList));
    ASSERT_NO_FATAL_FAILURE(Key("Down"));
    ASSERT_TRUE(PassUntil([&] { return windows->ControlWidget(CureButton)->isEnabled(); }));
    ASSERT_NO_FATAL_FAILURE(TabTo(CureButton));
    ASSERT_EQ(ListenerLine(), "heard") << "no event of the program reached the bus";

    // The demo stick's clean: what the reader reads is what the window shows, closing line
    // included, with the caret at its end.
    int rewrites = 0;
    ASSERT_NO_FATAL_FAILURE(rewrites =
                                ExpectCleanTold("Готово! Ваши файлы возродились из пепла! :)"));
    EXPECT_GE(rewrites, 16) << "a rewrite for every counted action";

    // Again, on the cured stick: a new report of one rewrite, told as well.
    ASSERT_NO_FATAL_FAILURE(
        ExpectCleanTold("Готово! Странно... но тут всё относительно чисто! :)"));
}

}  // namespace
}  // namespace tarvalis

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
