// What keyboard and screen-reader users meet in the Qt windows: the Tab walk past the report
// and the help, Escape, the first focus, the names and roles assistive technology reads, the
// report's rewrites told once, and the window kept inside the screen's work area.
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/controls.h"
#include "platform/qt/qt_window_system.h"
#include "text/text.h"

namespace tarvalis {
namespace {

using namespace std::chrono_literals;

class QtWindowBehaviour : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(windows.OpenMainWindow(u"Тарвалис v1.93", kMainClientWidth, kClosedHeight));
    }
    void TearDown() override { QApplication::processEvents(); }
    void Create(ControlId id) { windows.CreateControl(ControlSpecOf(id)); }
    QWidget* W(int id) { return windows.ControlWidget(id); }
    QWidget* Main() { return windows.WindowWidget(WindowId::Main); }
    std::vector<Event> Events(std::chrono::milliseconds during) {
        std::vector<Event> events;
        const auto end = std::chrono::steady_clock::now() + during;
        while (std::chrono::steady_clock::now() < end) {
            const Event e = windows.WaitEvent(10);
            if (e.kind != EventKind::None) events.push_back(e);
        }
        return events;
    }
    // A key to the widget with the focus, as the keyboard gives it.
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, key, modifiers);
    }

    QtWindowSystem windows;
};

TEST_F(QtWindowBehaviour, TheFirstControlHasTheFocusAndTabWalksPastEveryBox) {
    for (ControlId id : {ShowHddCheckBox, DriveList, OptionsButton, HelpButton, CureButton})
        Create(id);
    QApplication::setActiveWindow(Main());
    EXPECT_EQ(QApplication::focusWidget(), W(ShowHddCheckBox));

    // After a clean, and with the help open: the read-only box is passed in both directions.
    struct Case {
        ControlId box, after;
    };
    for (const Case& c : {Case{LogView, OpenDriveButton}, Case{HelpText, HistoryButton}}) {
        SCOPED_TRACE(c.box);
        windows.SetClientHeight(390);
        Create(c.box);
        windows.AppendText(c.box, u"строка");
        Create(c.after);
        W(CureButton)->setFocus();
        Key(Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), W(c.box));
        Key(Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), W(c.after));
        Key(Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), W(c.box));
        Key(Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), W(CureButton));
        EXPECT_EQ(windows.GetText(c.box), u"строка");  // no tab went in

        // Escape in the box or on a button closes nothing and presses nothing.
        for (int id : {int(c.box), int(c.after)}) {
            W(id)->setFocus();
            Key(Qt::Key_Escape);
            EXPECT_TRUE(Events(50ms).empty());
        }
        EXPECT_TRUE(Main()->isVisible());
        windows.FreeControl(c.box);
        windows.FreeControl(c.after);
    }
}

TEST_F(QtWindowBehaviour, EscapeClosesTheHistoryWindowFromItsText) {
    ASSERT_TRUE(
        windows.OpenHistoryWindow(u"История изменений", kHistoryClientWidth, kHistoryClientHeight));
    Create(HistoryText);
    QWidget* history = windows.WindowWidget(WindowId::History);
    QApplication::setActiveWindow(history);
    ASSERT_EQ(QApplication::focusWidget(), W(HistoryText));
    Key(Qt::Key_Escape);
    const std::vector<Event> events = Events(100ms);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, EventKind::Close);
    EXPECT_EQ(events[0].window, WindowId::History);
    windows.CloseHistoryWindow();
}

TEST_F(QtWindowBehaviour, AssistiveTechnologyReadsNamesAndRolesNotTheVisibleText) {
    Create(DriveList);
    Create(LogView);
    Create(HelpText);
    windows.CreateControl(ControlSpecOf(ProgressImage));
    struct Case {
        ControlId id;
        const char* name;
    };
    for (const Case& c : {Case{DriveList, "Носители"}, Case{LogView, "Отчёт"},
                          Case{ProgressImage, "Идёт очистка"}, Case{HelpText, "Справка"}}) {
        SCOPED_TRACE(c.name);
        QAccessibleInterface* control = QAccessible::queryAccessibleInterface(W(c.id));
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->text(QAccessible::Name), QString::fromUtf8(c.name));
        EXPECT_EQ(windows.GetText(c.id), u"");  // nothing of it shows
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(W(DriveList))->role(), QAccessible::List);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(W(LogView))->role(), QAccessible::EditableText);

    QAccessibleInterface* main = QAccessible::queryAccessibleInterface(Main());
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->role(), QAccessible::Window);  // a frame over AT-SPI, not a filler
    EXPECT_EQ(main->text(QAccessible::Name), QStringLiteral("Тарвалис v1.93"));
    EXPECT_GE(main->childCount(), 4);
    ASSERT_TRUE(
        windows.OpenHistoryWindow(u"История изменений", kHistoryClientWidth, kHistoryClientHeight));
    QAccessibleInterface* history =
        QAccessible::queryAccessibleInterface(windows.WindowWidget(WindowId::History));
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->role(), QAccessible::Dialog);
    EXPECT_EQ(history->text(QAccessible::Name), QStringLiteral("История изменений"));
    windows.CloseHistoryWindow();
}

TEST_F(QtWindowBehaviour, AReportRewrittenByTheWorkerIsToldOnceItHasSettled) {
    Create(LogView);
    auto* edit = qobject_cast<QTextEdit*>(W(LogView));
    ASSERT_NE(edit, nullptr);
    // Each change signal of the document is what one accessibility text event is made of.
    int changes = 0;
    QObject::connect(edit->document(), &QTextDocument::contentsChange, edit,
                     [&changes](int, int, int) { ++changes; });
    // As the cleaner rewrites the report for each counted action: from its own thread, one
    // clear and the lines, many times in a row.
    constexpr int kRewrites = 40;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < kRewrites; ++i) {
            windows.ClearText(LogView);
            windows.AppendText(LogView, u"Лечение носителя E:");
            windows.AppendText(LogView, u"\nУдалено папок: " + Utf8ToUtf16(std::to_string(i)));
            windows.AppendText(LogView, u"\nУдалено файлов: 0");
        }
        done = true;
    });
    windows.PumpUntil([&] { return done.load(); });
    worker.join();
    const std::u16string last = u"Лечение носителя E:\nУдалено папок: 39\nУдалено файлов: 0";
    EXPECT_EQ(windows.GetText(LogView), last);  // shown at once, as before
    std::printf("document changes during %d rewrites: %d\n", kRewrites, changes);
    EXPECT_EQ(changes, 0);

    // Settled: the text is told once, and plain appends afterwards are told as they come.
    windows.PumpUntil([&] { return !edit->document()->signalsBlocked(); });
    EXPECT_EQ(edit->property("accessibleText").toString().toStdU16String(), last);
    windows.AppendText(LogView, u"\nГотово.");
    EXPECT_EQ(changes, 1);
}

TEST_F(QtWindowBehaviour, AGrowingWindowMovesUpToStayInsideTheWorkArea) {
    QWidget* main = Main();
    const QRect area = main->screen()->availableGeometry();
    std::printf("work area %d,%d %dx%d\n", area.x(), area.y(), area.width(), area.height());
    // Low on the screen: the help panel's height would reach below the work area.
    main->move(main->x(), area.bottom() - main->frameGeometry().height() - 20);
    QApplication::processEvents();
    const int left = main->frameGeometry().left();
    for (int height = kClosedHeight; height <= 390; height += 10) windows.SetClientHeight(height);
    EXPECT_EQ(main->frameGeometry().bottom(), area.bottom());
    EXPECT_EQ(main->frameGeometry().left(), left);
    EXPECT_EQ(windows.ClientHeight(), 390);
    const int top = main->frameGeometry().top();
    windows.SetClientHeight(kClosedHeight);
    EXPECT_EQ(main->frameGeometry().top(), top);  // shrinking keeps the place

    // Taller than the work area: the top stops at the area's top.
    windows.SetClientHeight(area.height() + 40);
    EXPECT_EQ(main->frameGeometry().top(), area.top());
    windows.SetClientHeight(kClosedHeight);
}

TEST_F(QtWindowBehaviour, EveryOptionsCaptionShowsWhole) {
    Create(GeneralFrame);
    for (ControlId id : {AutoUpdateCheckBox, RemoveFoundCheckBox, RemoveOfficeTempCheckBox}) {
        Create(id);
        auto* box = qobject_cast<QCheckBox*>(W(id));
        ASSERT_NE(box, nullptr);
        SCOPED_TRACE(box->text().toStdString());
        EXPECT_GE(box->width(), box->sizeHint().width());
        // Inside the frame, whose right edge is at 300.
        EXPECT_LE(box->geometry().right(), W(GeneralFrame)->geometry().right());
        EXPECT_EQ(box->x(), ControlSpecOf(id).x);
    }
}

}  // namespace
}  // namespace tarvalis
