#include "platform/qt/qt_window_system.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "support/watchdog.h"
#include "text/text.h"

namespace tarvalis {
namespace {

using namespace std::chrono_literals;

ControlSpec Spec(int id, ControlKind kind, int x, int y, int w, int h, std::u16string caption = {},
                 FontKind font = FontKind::DefaultGui) {
    ControlSpec spec;
    spec.id = id;
    spec.kind = kind;
    spec.x = x;
    spec.y = y;
    spec.width = w;
    spec.height = h;
    spec.caption = std::move(caption);
    spec.font = font;
    return spec;
}

class QtWindowSystemTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(windows.OpenMainWindow(u"Тарвалис v1.93", 310, 100)); }
    void TearDown() override { QApplication::processEvents(); }
    // Waits for the next event that is not None, for at most about the given time.
    Event NextEvent(std::chrono::milliseconds within = 1000ms) {
        auto end = std::chrono::steady_clock::now() + within;
        while (std::chrono::steady_clock::now() < end) {
            Event event = windows.WaitEvent(10);
            if (event.kind != EventKind::None) return event;
        }
        return {};
    }
    QWidget* W(int id) { return windows.ControlWidget(id); }

    QtWindowSystem windows;
};

TEST_F(QtWindowSystemTest, MainWindowIsFixedTopmostWithCloseBoxOnly) {
    QWidget* main = windows.WindowWidget(WindowId::Main);
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Тарвалис v1.93"));
    EXPECT_EQ(main->size(), QSize(310, 100));
    EXPECT_EQ(main->minimumSize(), main->maximumSize()) << "not resizable";
    Qt::WindowFlags flags = main->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(windows.ClientHeight(), 100);

    // Growing keeps the position and the width.
    main->move(40, 30);
    QPoint before = main->pos();
    windows.SetClientHeight(248);
    EXPECT_EQ(windows.ClientHeight(), 248);
    EXPECT_EQ(main->pos(), before);
    EXPECT_EQ(main->width(), 310);
    windows.Repaint();
}

TEST_F(QtWindowSystemTest, ControlsAtTheirPlacesWithCaptionsAndFonts) {
    struct Case {
        ControlSpec spec;
        const char* className;
        const char* text;
    } cases[] = {
        {Spec(5, ControlKind::CheckBox, 10, 6, 110, 20, u"Показывать HDD"), "QCheckBox",
         "Показывать HDD"},
        {Spec(6, ControlKind::ListBox, 10, 30, 140, 60), "QListWidget", ""},
        {Spec(7, ControlKind::Button, 160, 30, 140, 60, u"Вылечить!", FontKind::CureButtonFont),
         "QPushButton", "Вылечить!"},
        {Spec(8, ControlKind::StaticText, 10, 223, 110, 20, u"Идёт очистка..."), "QLabel",
         "Идёт очистка..."},
        {Spec(9, ControlKind::Picture, 85, 220, 220, 19), "QLabel", ""},
        {Spec(12, ControlKind::RichEdit, 10, 100, 290, 110), "QTextEdit", ""},
        {Spec(17, ControlKind::GroupFrame, 10, 100, 290, 40, u"Общие"), "QGroupBox", "Общие"},
    };
    for (const Case& c : cases) windows.CreateControl(c.spec);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        QWidget* widget = W(c.spec.id);
        ASSERT_NE(widget, nullptr);
        EXPECT_TRUE(windows.ControlExists(c.spec.id));
        EXPECT_STREQ(widget->metaObject()->className(), c.className);
        // A check box is as wide as its caption needs where the table's width is too little
        // for the face at hand.
        const int width = c.spec.kind == ControlKind::CheckBox
                              ? std::max(c.spec.width, widget->sizeHint().width())
                              : c.spec.width;
        EXPECT_EQ(widget->geometry(), QRect(c.spec.x, c.spec.y, width, c.spec.height));
        EXPECT_EQ(widget->parentWidget(), windows.WindowWidget(WindowId::Main));
        EXPECT_TRUE(widget->isVisibleTo(windows.WindowWidget(WindowId::Main)));
        EXPECT_EQ(windows.GetText(c.spec.id), Utf8ToUtf16(c.text));
    }
    QFont cure = W(7)->font();
    EXPECT_EQ(cure.family(), QStringLiteral("Calibri"));
    EXPECT_EQ(cure.pointSize(), 16);
    EXPECT_EQ(cure.weight(), QFont::Bold);
    EXPECT_TRUE(W(5)->font().families().contains(QApplication::font().family()));
    EXPECT_EQ(W(5)->font().pointSize(), 8);

    auto* list = qobject_cast<QListWidget*>(W(6));
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    auto* edit = qobject_cast<QTextEdit*>(W(12));
    EXPECT_TRUE(edit->isReadOnly());
    ControlSpec editable = Spec(10, ControlKind::RichEdit, 10, 10, 460, 280);
    editable.readOnly = false;
    windows.CreateControl(editable);
    EXPECT_FALSE(qobject_cast<QTextEdit*>(W(10))->isReadOnly());

    windows.SetControlText(7, u"Остановить!");
    EXPECT_EQ(qobject_cast<QPushButton*>(W(7))->text(), QStringLiteral("Остановить!"));
    windows.EnableControl(7, false);
    EXPECT_FALSE(W(7)->isEnabled());
    windows.EnableControl(7, true);
    EXPECT_TRUE(W(7)->isEnabled());
}

TEST_F(QtWindowSystemTest, AnIdInUseIsReplacedAndUnknownIdsDoNothing) {
    windows.CreateControl(Spec(11, ControlKind::Button, 10, 220, 290, 20, u"Открыть носитель"));
    QPointer<QWidget> first = W(11);
    windows.CreateControl(Spec(11, ControlKind::StaticText, 10, 100, 50, 20, u"второй"));
    EXPECT_TRUE(first.isNull() || first->isHidden());
    // The old widget is gone for good once the UI thread has waited for events again.
    windows.WaitEvent(10);
    EXPECT_TRUE(first.isNull());
    ASSERT_NE(W(11), nullptr);
    EXPECT_STREQ(W(11)->metaObject()->className(), "QLabel");
    EXPECT_EQ(windows.GetText(11), u"второй");

    windows.FreeControl(11);
    EXPECT_FALSE(windows.ControlExists(11));
    EXPECT_EQ(W(11), nullptr);
    // None of these may fail or create anything.
    windows.FreeControl(11);
    windows.EnableControl(11, true);
    windows.SetControlText(11, u"x");
    windows.SetChecked(11, true);
    windows.AppendText(11, u"x");
    windows.ClearText(11);
    windows.ListAppend(11, u"x");
    windows.ListRemove(11, 0);
    windows.SetPicture(11, Image{1, 1, {0xFF000000u}});
    windows.SetRichText(11, "{\\rtf1 x}");
    EXPECT_FALSE(windows.IsChecked(11));
    EXPECT_EQ(windows.ListCount(11), 0);
    EXPECT_EQ(windows.ListSelection(11), -1);
    EXPECT_EQ(windows.ListItem(11, 0), u"");
    EXPECT_EQ(windows.GetText(11), u"");
    EXPECT_FALSE(windows.ControlExists(11));
}

TEST_F(QtWindowSystemTest, CheckBoxClicksToggleAndRaiseEventsButSettingItDoesNot) {
    windows.CreateControl(Spec(5, ControlKind::CheckBox, 10, 6, 110, 20, u"Показывать HDD"));
    windows.SetChecked(5, true);
    EXPECT_TRUE(windows.IsChecked(5));
    EXPECT_EQ(windows.WaitEvent(20).kind, EventKind::None) << "set by the program, no event";

    for (bool expected : {false, true, false}) {
        QTest::mouseClick(W(5), Qt::LeftButton, {}, QPoint(8, 10));
        Event event = NextEvent();
        EXPECT_EQ(event.kind, EventKind::Control);
        EXPECT_EQ(event.id, 5);
        EXPECT_EQ(event.window, WindowId::Main);
        EXPECT_EQ(windows.IsChecked(5), expected);
    }
    // A disabled box cannot be toggled.
    windows.EnableControl(5, false);
    QTest::mouseClick(W(5), Qt::LeftButton, {}, QPoint(8, 10));
    EXPECT_EQ(windows.WaitEvent(20).kind, EventKind::None);
    EXPECT_FALSE(windows.IsChecked(5));
}

TEST_F(QtWindowSystemTest, ButtonClickAndKeyboard) {
    windows.CreateControl(Spec(13, ControlKind::Button, 230, 6, 70, 20, u"Помощь"));
    QTest::mouseClick(W(13), Qt::LeftButton);
    Event event = NextEvent();
    EXPECT_EQ(event.kind, EventKind::Control);
    EXPECT_EQ(event.id, 13);
    // Space presses the focused button.
    W(13)->setFocus();
    QTest::keyClick(W(13), Qt::Key_Space);
    event = NextEvent();
    EXPECT_EQ(event.kind, EventKind::Control);
    EXPECT_EQ(event.id, 13);
}

TEST_F(QtWindowSystemTest, ListSelectionByTheUserRaisesEventsOnly) {
    windows.CreateControl(Spec(6, ControlKind::ListBox, 10, 30, 140, 60));
    for (auto text : {u"FLASH - E:", u"Без названия - F:", u"DATA - G:"})
        windows.ListAppend(6, text);
    EXPECT_EQ(windows.ListCount(6), 3);
    EXPECT_EQ(windows.ListItem(6, 1), u"Без названия - F:");
    EXPECT_EQ(windows.ListItem(6, 3), u"");
    EXPECT_EQ(windows.ListSelection(6), -1);
    EXPECT_EQ(windows.WaitEvent(20).kind, EventKind::None);

    auto* list = qobject_cast<QListWidget*>(W(6));
    QRect second = list->visualItemRect(list->item(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    Event event = NextEvent();
    EXPECT_EQ(event.kind, EventKind::Control);
    EXPECT_EQ(event.id, 6);
    EXPECT_EQ(windows.ListSelection(6), 1);

    // The program removing an entry before the selected one keeps the selection on its entry.
    windows.ListRemove(6, 0);
    EXPECT_EQ(windows.ListSelection(6), 0);
    EXPECT_EQ(windows.ListItem(6, 0), u"Без названия - F:");
    // Removing the selected entry leaves no selection, and neither raises an event.
    windows.ListRemove(6, 0);
    EXPECT_EQ(windows.ListSelection(6), -1);
    EXPECT_EQ(windows.ListCount(6), 1);
    EXPECT_EQ(windows.WaitEvent(20).kind, EventKind::None);
    windows.ListRemove(6, 5);
    windows.ListRemove(6, -1);
    EXPECT_EQ(windows.ListCount(6), 1);
}

TEST_F(QtWindowSystemTest, CloseRequestsAreEventsAndCloseNothing) {
    QWidget* main = windows.WindowWidget(WindowId::Main);
    main->close();
    Event event = NextEvent();
    EXPECT_EQ(event.kind, EventKind::Close);
    EXPECT_EQ(event.window, WindowId::Main);
    EXPECT_TRUE(main->isVisible());

    ASSERT_TRUE(windows.OpenHistoryWindow(u"История изменений", 480, 300));
    QWidget* history = windows.WindowWidget(WindowId::History);
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->size(), QSize(480, 300));
    EXPECT_TRUE(history->windowFlags() & Qt::WindowStaysOnTopHint);
    ControlSpec text = Spec(10, ControlKind::RichEdit, 10, 10, 460, 280);
    text.readOnly = false;
    windows.CreateControl(text);
    EXPECT_EQ(W(10)->parentWidget(), history) << "new controls go into the history window";

    history->close();
    event = NextEvent();
    EXPECT_EQ(event.kind, EventKind::Close);
    EXPECT_EQ(event.window, WindowId::History);
    EXPECT_TRUE(history->isVisible());

    windows.CloseHistoryWindow();
    EXPECT_EQ(windows.WindowWidget(WindowId::History), nullptr);
    EXPECT_FALSE(windows.ControlExists(10)) << "its controls go with it";
    windows.CreateControl(Spec(13, ControlKind::Button, 230, 6, 70, 20, u"Помощь"));
    EXPECT_EQ(W(13)->parentWidget(), main);
}

TEST_F(QtWindowSystemTest, TimerTicksUntilStopped) {
    windows.StartTimer(1, 20);
    for (int i = 0; i < 3; ++i) {
        Event event = NextEvent();
        EXPECT_EQ(event.kind, EventKind::Timer);
        EXPECT_EQ(event.id, 1);
    }
    // Ticks do not pile up behind a loop that does not wait.
    std::this_thread::sleep_for(150ms);
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(windows.WaitEvent(0).kind, EventKind::Timer);
    windows.StopTimer(1);
    EXPECT_EQ(NextEvent(120ms).kind, EventKind::None);
    windows.StopTimer(7);  // a timer that never ran
}

TEST_F(QtWindowSystemTest, WaitEventReturnsWhenItsTimeRunsOut) {
    constexpr int kWaits = 20;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kWaits; ++i) EXPECT_EQ(windows.WaitEvent(10).kind, EventKind::None);
    auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, kWaits * 9ms) << "it does wait";
    EXPECT_LT(elapsed, kWaits * 100ms) << "and it returns";
    // An event already queued comes back at once.
    windows.CreateControl(Spec(16, ControlKind::Button, 160, 6, 70, 20, u"Опции"));
    QTest::mouseClick(W(16), Qt::LeftButton);
    EXPECT_EQ(windows.WaitEvent(0).kind, EventKind::Control);
}

// A worker's change waits for the UI thread, which carries it out inside its waits.
TEST_F(QtWindowSystemTest, WorkerCallsAreCarriedOutOnTheUiThread) {
    test::Watchdog watchdog(30s, "worker calls");
    windows.CreateControl(Spec(12, ControlKind::RichEdit, 10, 100, 290, 110));
    windows.CreateControl(Spec(6, ControlKind::ListBox, 10, 30, 140, 60));
    windows.CreateControl(Spec(9, ControlKind::Picture, 85, 220, 2, 1));
    windows.ListAppend(6, u"FLASH - E:");
    qobject_cast<QListWidget*>(W(6))->setCurrentRow(0);
    auto* edit = qobject_cast<QTextEdit*>(W(12));
    std::atomic<int> offThread{0};
    QObject::connect(edit->document(), &QTextDocument::contentsChanged, edit, [&] {
        if (QThread::currentThread() != QApplication::instance()->thread()) ++offThread;
    });

    std::atomic<bool> ended{false};
    std::u16string seen;
    int selection = -2;
    std::thread worker([&] {
        selection = windows.ListSelection(6);
        seen = windows.ListItem(6, selection);
        windows.ClearText(12);
        for (int i = 0; i < 50; ++i) windows.AppendText(12, i == 0 ? u"line" : u"\nline");
        windows.SetPicture(9, Image{2, 1, {0xFFFF0000u, 0x00000000u}});
        windows.Repaint();
        ended = true;
    });
    // First while the UI thread waits for events, then while it waits for the thread.
    for (int i = 0; i < 3; ++i) windows.WaitEvent(10);
    windows.PumpUntil([&] { return ended.load(); });
    worker.join();

    EXPECT_EQ(selection, 0);
    EXPECT_EQ(seen, u"FLASH - E:");
    EXPECT_EQ(offThread.load(), 0);
    std::u16string expected = u"line";
    for (int i = 1; i < 50; ++i) expected += u"\nline";
    EXPECT_EQ(windows.GetText(12), expected);
    EXPECT_EQ(W(9)->size(), QSize(2, 1));
}

TEST_F(QtWindowSystemTest, PictureShowsItsAlphaOverTheWindowFace) {
    windows.SetClientHeight(248);
    windows.CreateControl(Spec(9, ControlKind::Picture, 85, 220, 220, 19));
    // Opaque red, fully transparent, half-transparent blue, in a 3 x 1 image.
    Image image{3, 1, {0xFFFF0000u, 0x0000FF00u, 0x800000FFu}};
    windows.SetPicture(9, image);
    EXPECT_EQ(W(9)->size(), QSize(3, 1)) << "the control takes the picture's size";
    EXPECT_EQ(W(9)->pos(), QPoint(85, 220));

    QWidget* main = windows.WindowWidget(WindowId::Main);
    QImage shot = main->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const qreal scale = shot.width() / 310.0;
    auto at = [&](int x, int y) {
        return QColor(shot.pixel(static_cast<int>(x * scale), static_cast<int>(y * scale)));
    };
    QColor face = main->palette().color(QPalette::Window);
    EXPECT_EQ(at(85, 220), QColor(255, 0, 0));
    EXPECT_EQ(at(86, 220), face) << "transparent pixels show the window";
    QColor half = at(87, 220);
    EXPECT_NEAR(half.blue(), (255 + face.blue()) / 2, 3);
    EXPECT_NEAR(half.red(), face.red() / 2, 3);
    EXPECT_EQ(at(100, 230), face) << "outside the picture";

    // A broken image leaves the picture as it was.
    windows.SetPicture(9, Image{5, 5, {0xFF000000u}});
    EXPECT_EQ(W(9)->size(), QSize(3, 1));
}

TEST_F(QtWindowSystemTest, EditorTextAppendsAndClears) {
    windows.CreateControl(Spec(12, ControlKind::RichEdit, 10, 100, 290, 110));
    windows.AppendText(12, u"Начало лечения: 10:00:00");
    windows.AppendText(12, u"\r\nВторая");
    windows.AppendText(12, u"\n");
    windows.AppendText(12, u"\nКонец");
    EXPECT_EQ(windows.GetText(12), u"Начало лечения: 10:00:00\nВторая\n\nКонец");
    windows.ClearText(12);
    EXPECT_EQ(windows.GetText(12), u"");
    windows.SetRichText(12, "plain, not RTF");
    EXPECT_EQ(windows.GetText(12), u"plain, not RTF");
}

TEST_F(QtWindowSystemTest, RichTextShowsTheDocumentFormatted) {
    windows.CreateControl(Spec(14, ControlKind::RichEdit, 10, 100, 290, 260));
    const char* rtf =
        "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset204 Arial CYR;}}"
        "{\\colortbl ;\\red102\\green102\\blue102;}"
        "\\pard\\qc\\f1\\fs16 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2\\par"
        "\\cf1\\b Bold\\b0  plain\\par}";
    windows.SetRichText(14, rtf);
    EXPECT_EQ(windows.GetText(14).substr(0, 17), Utf8ToUtf16("Привет\nBold plain"));
    auto* edit = qobject_cast<QTextEdit*>(W(14));
    QTextBlock first = edit->document()->firstBlock();
    EXPECT_EQ(first.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    QTextCursor cursor(first.next());
    cursor.movePosition(QTextCursor::NextCharacter);
    EXPECT_EQ(cursor.charFormat().fontWeight(), QFont::Bold);
    EXPECT_EQ(cursor.charFormat().foreground().color(), QColor(102, 102, 102));
    EXPECT_DOUBLE_EQ(cursor.charFormat().fontPointSize(), 8.0);
}

// A descriptor with urgent TCP data signals POLLPRI as the mount table does on a change.
TEST_F(QtWindowSystemTest, DeviceChangesReachTheHookOncePerWindow) {
    int server = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(server, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(server, 1), 0);
    ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
    int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    int watched = ::accept(server, nullptr, nullptr);
    ASSERT_GE(watched, 0);

    int refreshes = 0;
    windows.WatchDeviceChanges(watched, [&] {
        ++refreshes;
        char urgent;
        (void)!::recv(watched, &urgent, 1, MSG_OOB);
        return std::vector<WindowMessage>{{WindowId::Main, 537, 0x8000, 0}};
    });
    std::vector<WindowMessage> seen;
    windows.SetMessageHook([&](const WindowMessage& m) { seen.push_back(m); });

    for (int i = 0; i < 20; ++i) windows.WaitEvent(10);
    EXPECT_EQ(refreshes, 0) << "quiet while nothing changes";

    ASSERT_EQ(::send(client, "!", 1, MSG_OOB), 1);
    for (int i = 0; i < 50 && seen.empty(); ++i) windows.WaitEvent(10);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].message, 537u);
    EXPECT_EQ(seen[0].wParam, 0x8000u);
    EXPECT_EQ(seen[0].window, WindowId::Main);
    EXPECT_EQ(refreshes, 1);

    // With the history window open the broadcast reaches both windows, also inside its loop.
    seen.clear();
    windows.OpenHistoryWindow(u"История изменений", 480, 300);
    ASSERT_EQ(::send(client, "!", 1, MSG_OOB), 1);
    for (int i = 0; i < 50 && seen.size() < 2; ++i) windows.WaitEvent(10);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].window, WindowId::Main);
    EXPECT_EQ(seen[1].window, WindowId::History);
    windows.CloseHistoryWindow();

    windows.WatchDeviceChanges(-1, {});
    ::close(client);
    ::close(watched);
    ::close(server);
}

}  // namespace
}  // namespace tarvalis
