#include "platform/qt/qt_window_system.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QStringList>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <chrono>

#include "platform/qt/qt_text.h"
#include "platform/qt/qt_widgets.h"
#include "platform/qt/rich_text.h"

namespace tarvalis {

namespace {

constexpr int kGuiFontPoints = 8;
// How long a rewritten report must stay unchanged before assistive technology hears it.
constexpr int kReportSettleMs = 150;
// The margin the table keeps between a control and the window's right edge.
constexpr int kRightMargin = 10;

QFont FontOf(FontKind kind) {
    if (kind == FontKind::CureButtonFont) {
        // Where Calibri is missing, Qt's font matching picks the nearest face.
        return QFont(QStringLiteral("Calibri"), 16, QFont::Bold);
    }
    // The fixed pixel layout of the controls was made for the Windows GUI font, Tahoma at 8
    // points: a face of its width where there is one, else the desktop's own, at that size.
    // Wide faces at desktop sizes of 10 points cut the captions off.
    QFont font = QApplication::font();
    QStringList families{QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"),
                         QStringLiteral("Arimo"), QStringLiteral("Arial"),
                         QStringLiteral("DejaVu Sans Condensed")};
    families.append(font.families().isEmpty() ? QStringList{font.family()} : font.families());
    font.setFamilies(families);
    font.setPointSize(kGuiFontPoints);
    return font;
}

}  // namespace

QtWindowSystem::QtWindowSystem()
    : uiThread_(std::this_thread::get_id()),
      waker_(new QObject),
      inputGate_(std::make_unique<InputGate>(*this)) {
    static const bool installed = [] {
        QAccessible::installFactory(TopLevelAccessible);
        return true;
    }();
    (void)installed;
}

QtWindowSystem::~QtWindowSystem() {
    ServeCalls();
    deviceNotifier_.reset();
    timers_.clear();
    controls_.clear();
    held_.clear();
    history_.reset();
    main_.reset();
}

void QtWindowSystem::OnUi(const std::function<void()>& work) {
    if (std::this_thread::get_id() == uiThread_) {
        work();
        return;
    }
    Call call{work};
    {
        std::lock_guard lock(callMutex_);
        calls_.push_back(&call);
    }
    // Wakes the UI thread's event handling, wherever it waits.
    QMetaObject::invokeMethod(
        waker_.get(), [this] { ServeCalls(); }, Qt::QueuedConnection);
    std::unique_lock lock(callMutex_);
    callDone_.wait(lock, [&call] { return call.done; });
}

void QtWindowSystem::ServeCalls() {
    for (;;) {
        Call* call = nullptr;
        {
            std::lock_guard lock(callMutex_);
            if (calls_.empty()) return;
            call = calls_.front();
            calls_.pop_front();
        }
        call->work();
        {
            std::lock_guard lock(callMutex_);
            call->done = true;
        }
        callDone_.notify_all();
    }
}

void QtWindowSystem::PushEvent(const Event& event) {
    // Timer ticks do not pile up behind a busy loop, as WM_TIMER does not.
    if (event.kind == EventKind::Timer) {
        for (const Event& queued : events_) {
            if (queued.kind == EventKind::Timer && queued.id == event.id) return;
        }
    }
    events_.push_back(event);
    if (waiting_) waiting_->quit();
}

void QtWindowSystem::CloseRequested(WindowId window) {
    PushEvent({EventKind::Close, 0, window});
}

bool QtWindowSystem::OpenWindow(std::unique_ptr<TopLevelWindow>& window, WindowId id,
                                std::u16string_view title, int clientWidth, int clientHeight) {
    window = std::make_unique<TopLevelWindow>(*this, id);
    window->setWindowTitle(ToQString(title));
    window->setFixedSize(clientWidth, clientHeight);
    window->winId();  // the native window, for the gate and the window manager's hints
    if (QWindow* native = window->windowHandle()) {
        native->installEventFilter(inputGate_.get());
        // The history belongs to MainWindow, as an owned window does on Windows, so that a
        // window manager keeps it above its owner.
        if (id == WindowId::History && main_ && main_->windowHandle())
            native->setTransientParent(main_->windowHandle());
    }
    window->Centre();
    window->show();
    window->raise();
    window->activateWindow();
    return true;
}

bool QtWindowSystem::OpenMainWindow(std::u16string_view title, int clientWidth, int clientHeight) {
    bool ok = false;
    OnUi([&] { ok = OpenWindow(main_, WindowId::Main, title, clientWidth, clientHeight); });
    return ok;
}

bool QtWindowSystem::OpenHistoryWindow(std::u16string_view title, int clientWidth,
                                       int clientHeight) {
    bool ok = false;
    OnUi([&] {
        CloseHistoryWindow();
        ok = OpenWindow(history_, WindowId::History, title, clientWidth, clientHeight);
        // Modal: MainWindow's controls take no input while the history is open. Its close
        // box still reports a close request.
        if (ok && main_) main_->setEnabled(false);
    });
    return ok;
}

void QtWindowSystem::CloseHistoryWindow() {
    OnUi([&] {
        if (!history_) return;
        for (auto it = controls_.begin(); it != controls_.end();) {
            if (it->second.window == WindowId::History) {
                it->second.widget->deleteLater();
                it->second.widget->hide();
                it = controls_.erase(it);
            } else {
                ++it;
            }
        }
        if (main_) main_->setEnabled(true);
        // What was clicked while the modal window was up counts for nothing afterwards either;
        // input that came after the close request waits for MainWindow, as on Windows.
        events_.clear();
        QObject* native = history_->windowHandle();
        std::erase_if(held_, [native](const HeldInput& input) { return input.window == native; });
        const bool wasActive = history_->isActiveWindow();
        history_->hide();
        history_.release()->deleteLater();
        // As on Windows, the owner is active again when its owned window goes; otherwise the
        // window manager's choice of focus may leave keys going nowhere.
        if (wasActive && main_) main_->activateWindow();
    });
}

void QtWindowSystem::SetReducedFlickerErase(bool on) {
    // Qt paints every window through a back buffer, so nothing under a control is erased
    // while the window grows or shrinks; the flag is kept for what asks.
    OnUi([&] { reducedFlicker_ = on; });
}

TopLevelWindow* QtWindowSystem::CurrentWindow() const {
    return history_ ? history_.get() : main_.get();
}

QtWindowSystem::Control* QtWindowSystem::Find(int id) {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : &it->second;
}

void QtWindowSystem::CreateControl(const ControlSpec& spec) {
    OnUi([&] {
        FreeControl(spec.id);
        TopLevelWindow* parent = CurrentWindow();
        if (!parent) return;
        const int id = spec.id;
        const WindowId window = history_ ? WindowId::History : WindowId::Main;
        const QString caption = ToQString(spec.caption);
        QWidget* widget = nullptr;
        switch (spec.kind) {
            case ControlKind::CheckBox: {
                auto* box = new QCheckBox(caption, parent);
                QObject::connect(box, &QCheckBox::clicked, box, [this, id, window] {
                    PushEvent({EventKind::Control, id, window});
                });
                widget = box;
                break;
            }
            case ControlKind::ListBox: {
                auto* list = new DriveListWidget(parent);
                list->setSelectionMode(QAbstractItemView::SingleSelection);
                list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
                list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
                list->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
                QObject::connect(list, &QListWidget::itemSelectionChanged, list,
                                 [this, id, window] {
                                     if (!selfChange_) PushEvent({EventKind::Control, id, window});
                                 });
                widget = list;
                break;
            }
            case ControlKind::Button: {
                auto* button = new QPushButton(caption, parent);
                button->setAutoDefault(false);
                QObject::connect(button, &QPushButton::clicked, button, [this, id, window] {
                    PushEvent({EventKind::Control, id, window});
                });
                widget = button;
                break;
            }
            case ControlKind::GroupFrame: {
                auto* frame = new QGroupBox(caption, parent);
                // The caption on the top border line, as a Windows group box has it, so that
                // the check boxes placed for that look sit inside the frame.
                frame->setStyleSheet(QStringLiteral(
                    "QGroupBox { border: 1px solid palette(mid); border-radius: 2px;"
                    " margin-top: 6px; }"
                    "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
                    " left: 8px; padding: 0 2px; }"));
                widget = frame;
                break;
            }
            case ControlKind::StaticText: {
                auto* label = new QLabel(caption, parent);
                widget = label;
                break;
            }
            case ControlKind::Picture: {
                auto* picture = new QLabel(parent);
                picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                widget = picture;
                break;
            }
            case ControlKind::RichEdit: {
                auto* edit = new QTextEdit(parent);
                edit->setReadOnly(spec.readOnly);
                // A read-only box is a stop on the Tab walk that Tab also leaves.
                edit->setTabChangesFocus(spec.readOnly);
                edit->setFocusPolicy(Qt::StrongFocus);
                edit->setAcceptRichText(true);
                edit->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
                edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
                if (!caption.isEmpty()) edit->setPlainText(caption);
                widget = edit;
                break;
            }
        }
        if (!widget) return;
        widget->setFont(FontOf(spec.font));
        int width = spec.width;
        // The table's check box widths were made for Tahoma; another face may need more to show
        // the whole caption, which it gets up to the window's right margin.
        if (spec.kind == ControlKind::CheckBox)
            width = std::max(width, std::min(widget->sizeHint().width(),
                                             parent->width() - spec.x - kRightMargin));
        widget->setGeometry(spec.x, spec.y, width, spec.height);
        if (!spec.accessibleName.empty()) widget->setAccessibleName(ToQString(spec.accessibleName));
        // A frame stays behind the controls drawn inside it.
        if (spec.kind == ControlKind::GroupFrame) widget->lower();
        widget->show();
        // The first control that takes the keyboard gets it, as it would on activation had it
        // been there already.
        if (!parent->focusWidget() && (widget->focusPolicy() & Qt::TabFocus) != 0)
            widget->setFocus(Qt::OtherFocusReason);
        controls_[id] = Control{spec.kind, window, widget};
    });
}

void QtWindowSystem::FreeControl(int id) {
    OnUi([&] {
        auto it = controls_.find(id);
        if (it == controls_.end()) return;
        QWidget* widget = it->second.widget;
        controls_.erase(it);
        widget->hide();
        // Later, so that a signal of the widget under way finishes first.
        widget->deleteLater();
    });
}

bool QtWindowSystem::ControlExists(int id) {
    bool exists = false;
    OnUi([&] { exists = Find(id) != nullptr; });
    return exists;
}

void QtWindowSystem::EnableControl(int id, bool enabled) {
    OnUi([&] {
        if (Control* c = Find(id)) c->widget->setEnabled(enabled);
    });
}

void QtWindowSystem::SetControlText(int id, std::u16string_view text) {
    OnUi([&] {
        Control* c = Find(id);
        if (!c) return;
        const QString value = ToQString(text);
        if (auto* button = qobject_cast<QAbstractButton*>(c->widget))
            button->setText(value);
        else if (auto* label = qobject_cast<QLabel*>(c->widget))
            label->setText(value);
        else if (auto* frame = qobject_cast<QGroupBox*>(c->widget))
            frame->setTitle(value);
        else if (auto* edit = qobject_cast<QTextEdit*>(c->widget))
            edit->setPlainText(value);
    });
}

bool QtWindowSystem::IsChecked(int id) {
    bool checked = false;
    OnUi([&] {
        if (Control* c = Find(id)) {
            if (auto* box = qobject_cast<QCheckBox*>(c->widget)) checked = box->isChecked();
        }
    });
    return checked;
}

void QtWindowSystem::SetChecked(int id, bool checked) {
    OnUi([&] {
        if (Control* c = Find(id)) {
            if (auto* box = qobject_cast<QCheckBox*>(c->widget)) box->setChecked(checked);
        }
    });
}

int QtWindowSystem::ListCount(int id) {
    int count = 0;
    OnUi([&] {
        if (Control* c = Find(id)) {
            if (auto* list = qobject_cast<QListWidget*>(c->widget)) count = list->count();
        }
    });
    return count;
}

std::u16string QtWindowSystem::ListItem(int id, int index) {
    std::u16string text;
    OnUi([&] {
        if (Control* c = Find(id)) {
            if (auto* list = qobject_cast<QListWidget*>(c->widget)) {
                if (QListWidgetItem* item = list->item(index)) text = FromQString(item->text());
            }
        }
    });
    return text;
}

void QtWindowSystem::ListAppend(int id, std::u16string_view text) {
    OnUi([&] {
        if (Control* c = Find(id)) {
            if (auto* list = qobject_cast<QListWidget*>(c->widget)) {
                selfChange_ = true;
                list->addItem(ToQString(text));
                selfChange_ = false;
            }
        }
    });
}

void QtWindowSystem::ListRemove(int id, int index) {
    OnUi([&] {
        if (Control* c = Find(id)) {
            if (auto* list = qobject_cast<QListWidget*>(c->widget)) {
                if (index < 0 || index >= list->count()) return;
                selfChange_ = true;
                const bool wasSelected = list->item(index)->isSelected();
                delete list->takeItem(index);
                // A list box has no selection once its selected entry is gone; Qt's view would
                // move it on to the next entry.
                if (wasSelected) list->selectionModel()->clear();
                selfChange_ = false;
            }
        }
    });
}

int QtWindowSystem::ListSelection(int id) {
    int selection = -1;
    OnUi([&] {
        if (Control* c = Find(id)) {
            if (auto* list = qobject_cast<QListWidget*>(c->widget)) {
                const auto selected = list->selectedItems();
                if (!selected.isEmpty()) selection = list->row(selected.front());
            }
        }
    });
    return selection;
}

void QtWindowSystem::SetRichText(int id, std::string_view rtf) {
    OnUi([&] {
        if (Control* c = Find(id)) {
            if (auto* edit = qobject_cast<QTextEdit*>(c->widget)) {
                FillDocument(*edit->document(), rtf, edit->font());
                edit->moveCursor(QTextCursor::Start);
            }
        }
    });
}

void QtWindowSystem::ClearText(int id) {
    OnUi([&] {
        if (Control* c = Find(id)) {
            if (auto* edit = qobject_cast<QTextEdit*>(c->widget)) {
                HoldAccessibleText(*edit);
                // The document's own clear: the editor's clear() puts in a new caret and tells
                // it, a caret move for every rewrite that the hold cannot keep back. The caret
                // stays, and the appends carry it to the end as before.
                edit->document()->clear();
            }
        }
    });
}

// The report is cleared and written anew for every counted action: told as it happens, a
// screen reader would read each rewrite line by line. While a rewrite is under way the
// document's change signals (what the text's accessibility events come from; its layout and
// painting do not depend on them) stay blocked, and once the text has settled one update
// tells the new text.
void QtWindowSystem::HoldAccessibleText(QTextEdit& edit) {
    QTextDocument* document = edit.document();
    auto* settle = edit.findChild<QTimer*>(QStringLiteral("accessibleSettle"));
    if (!settle) {
        settle = new QTimer(&edit);
        settle->setObjectName(QStringLiteral("accessibleSettle"));
        settle->setSingleShot(true);
        edit.setProperty("accessibleText", edit.toPlainText());
        QObject::connect(settle, &QTimer::timeout, &edit, [&edit] {
            QTextDocument* held = edit.document();
            held->blockSignals(false);
            const QString before = edit.property("accessibleText").toString();
            const QString now = edit.toPlainText();
            edit.setProperty("accessibleText", now);
            if (before == now) return;
            QAccessibleTextUpdateEvent update(&edit, 0, before, now);
            QAccessible::updateAccessibility(&update);
        });
    }
    if (!settle->isActive()) edit.setProperty("accessibleText", edit.toPlainText());
    document->blockSignals(true);
    settle->start(kReportSettleMs);
}

void QtWindowSystem::AppendText(int id, std::u16string_view text) {
    OnUi([&] {
        Control* c = Find(id);
        if (!c) return;
        auto* edit = qobject_cast<QTextEdit*>(c->widget);
        if (!edit) return;
        QString value = ToQString(text);
        value.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // Appends to a report under rewrite are part of it.
        if (auto* settle = edit->findChild<QTimer*>(QStringLiteral("accessibleSettle"));
            settle && settle->isActive())
            settle->start(kReportSettleMs);
        QTextCursor cursor(edit->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(value);
        // Follow the end of the report, as the caret of an edit control does.
        edit->setTextCursor(cursor);
        edit->ensureCursorVisible();
    });
}

std::u16string QtWindowSystem::GetText(int id) {
    std::u16string text;
    OnUi([&] {
        Control* c = Find(id);
        if (!c) return;
        if (auto* edit = qobject_cast<QTextEdit*>(c->widget))
            text = FromQString(edit->toPlainText());
        else if (auto* button = qobject_cast<QAbstractButton*>(c->widget))
            text = FromQString(button->text());
        else if (auto* label = qobject_cast<QLabel*>(c->widget))
            text = FromQString(label->text());
        else if (auto* frame = qobject_cast<QGroupBox*>(c->widget))
            text = FromQString(frame->title());
    });
    return text;
}

void QtWindowSystem::SetPicture(int id, const Image& image) {
    OnUi([&] {
        Control* c = Find(id);
        if (!c) return;
        auto* picture = qobject_cast<QLabel*>(c->widget);
        if (!picture || image.empty() ||
            image.pixels.size() <
                static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
            return;
        // 0xAARRGGBB with straight alpha is exactly Qt's ARGB32; copy, as the frame may go.
        QImage view(reinterpret_cast<const uchar*>(image.pixels.data()), image.width, image.height,
                    image.width * 4, QImage::Format_ARGB32);
        picture->setPixmap(QPixmap::fromImage(view.copy()));
        picture->resize(image.width, image.height);
    });
}

int QtWindowSystem::ClientHeight() {
    int height = 0;
    OnUi([&] {
        if (main_) height = main_->height();
    });
    return height;
}

void QtWindowSystem::SetClientHeight(int height) {
    OnUi([&] {
        if (!main_) return;
        main_->setFixedSize(main_->width(), height);
        main_->KeepInWorkArea();
    });
}

void QtWindowSystem::Repaint() {
    OnUi([&] {
        if (main_) main_->repaint();
    });
}

void QtWindowSystem::StartTimer(int id, int periodMs) {
    OnUi([&] {
        auto& timer = timers_[id];
        if (!timer) {
            timer = std::make_unique<QTimer>();
            timer->setTimerType(Qt::PreciseTimer);
            QObject::connect(timer.get(), &QTimer::timeout, timer.get(), [this, id] {
                PushEvent({EventKind::Timer, id, WindowId::Main});
            });
        }
        timer->start(periodMs);
    });
}

void QtWindowSystem::StopTimer(int id) {
    OnUi([&] {
        auto it = timers_.find(id);
        if (it != timers_.end()) it->second->stop();
        // A tick already queued from the stopped timer is not handed out any more.
        std::erase_if(events_,
                      [id](const Event& e) { return e.kind == EventKind::Timer && e.id == id; });
    });
}

bool QtWindowSystem::HoldInput(QObject* window, QEvent* event) {
    if (replaying_) return false;
    // Through at once only while a wait is under way, has made no event and holds nothing
    // older: everything else waits its turn.
    if (takingInput_ && events_.empty() && held_.empty()) return false;
    held_.push_back({window, std::unique_ptr<QEvent>(event->clone())});
    return true;
}

void QtWindowSystem::ReplayHeldInput() {
    while (events_.empty() && !held_.empty()) {
        HeldInput input = std::move(held_.front());
        held_.pop_front();
        if (!input.window) continue;  // its window has gone
        replaying_ = true;
        QCoreApplication::sendEvent(input.window, input.event.get());
        replaying_ = false;
    }
}

bool QtWindowSystem::StillLive(const Event& event) {
    if (event.kind != EventKind::Control) return true;
    const Control* control = Find(event.id);
    // isEnabled() is false as well for a control of a disabled window.
    return control && control->widget->isEnabled();
}

Event QtWindowSystem::WaitEvent(int timeoutMs) {
    ServeCalls();
    for (TopLevelWindow* window : {main_.get(), history_.get()})
        if (window) window->CentreOnceFramed();
    ReplayHeldInput();
    if (events_.empty()) {
        QEventLoop loop;
        QTimer timeout;
        timeout.setSingleShot(true);
        timeout.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
        timeout.start(std::max(0, timeoutMs));
        QEventLoop* outer = waiting_;
        const bool outerTaking = takingInput_;
        waiting_ = &loop;
        takingInput_ = true;
        loop.exec();
        takingInput_ = outerTaking;
        waiting_ = outer;
        ServeCalls();
    }
    while (!events_.empty()) {
        Event event = events_.front();
        events_.pop_front();
        if (StillLive(event)) return event;
    }
    return {};
}

void QtWindowSystem::SetMessageHook(std::function<void(const WindowMessage&)> hook) {
    OnUi([&] { hook_ = std::move(hook); });
}

void QtWindowSystem::PumpUntil(const std::function<bool()>& done) {
    for (;;) {
        ServeCalls();
        if (done()) return;
        QEventLoop loop;
        // Calls queued from other threads are served inside this loop, through the waker.
        QTimer::singleShot(1, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

void QtWindowSystem::Pause(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void QtWindowSystem::DeliverMessage(const WindowMessage& message) {
    if (!hook_) return;
    // A broadcast reaches every top-level window of the program.
    for (WindowId window : {WindowId::Main, WindowId::History}) {
        if ((window == WindowId::Main ? main_ : history_) == nullptr) continue;
        WindowMessage copy = message;
        copy.window = window;
        hook_(copy);
    }
}

void QtWindowSystem::DeviceChangeSignalled() {
    if (!deviceRefresh_) return;
    for (const WindowMessage& message : deviceRefresh_()) DeliverMessage(message);
}

void QtWindowSystem::WatchDeviceChanges(int fd,
                                        std::function<std::vector<WindowMessage>()> refresh) {
    OnUi([&] {
        deviceNotifier_.reset();
        deviceRefresh_ = std::move(refresh);
        if (fd < 0) return;
        // The mount table is always readable; a change shows as an exceptional condition.
        deviceNotifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Exception);
        QObject::connect(deviceNotifier_.get(), &QSocketNotifier::activated, deviceNotifier_.get(),
                         [this] { DeviceChangeSignalled(); });
    });
}

QWidget* QtWindowSystem::ControlWidget(int id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : it->second.widget;
}

QWidget* QtWindowSystem::WindowWidget(WindowId window) const {
    return window == WindowId::Main ? main_.get() : history_.get();
}

}  // namespace tarvalis
