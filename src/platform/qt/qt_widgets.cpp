#include "platform/qt/qt_widgets.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QWindow>
#include <algorithm>

#include "platform/qt/qt_window_system.h"

namespace tarvalis {

namespace {

bool IsUserInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
            return true;
        default:
            return false;
    }
}

}  // namespace

void DriveListWidget::keyPressEvent(QKeyEvent* event) {
    const bool arrow = event->key() == Qt::Key_Down || event->key() == Qt::Key_Up;
    if (arrow && event->modifiers() == Qt::NoModifier && count() > 0 && selectedItems().isEmpty()) {
        setCurrentRow(currentRow() >= 0 ? currentRow() : 0, QItemSelectionModel::ClearAndSelect);
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

TopLevelWindow::TopLevelWindow(QtWindowSystem& owner, WindowId id)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                           Qt::WindowStaysOnTopHint),
      owner_(owner),
      id_(id) {
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
}

void TopLevelWindow::Centre() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QMargins margins = FrameMargins();
    const QSize frame = size().grownBy(margins);
    framed_ = !margins.isNull();
    // The client's place, not move(): move() takes the frame from the widget's own record.
    setGeometry(QRect(QPoint(area.x() + (area.width() - frame.width()) / 2 + margins.left(),
                             area.y() + (area.height() - frame.height()) / 2 + margins.top()),
                      size()));
}

void TopLevelWindow::CentreOnceFramed() {
    if (!framed_ && isVisible() && !FrameMargins().isNull()) Centre();
}

void TopLevelWindow::KeepInWorkArea() {
    QScreen* on = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    if (!on) return;
    const QRect area = on->availableGeometry();
    const QRect frame = frameGeometry();
    if (frame.bottom() <= area.bottom()) return;
    const int top = std::max(area.top(), frame.top() - (frame.bottom() - area.bottom()));
    if (top < frame.top()) move(frame.left(), top);
}

void TopLevelWindow::closeEvent(QCloseEvent* event) {
    event->ignore();
    owner_.CloseRequested(id_);
}

void TopLevelWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        if (id_ == WindowId::History) owner_.CloseRequested(id_);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

QMargins TopLevelWindow::FrameMargins() const {
    const QWindow* native = windowHandle();
    return native ? native->frameMargins() : QMargins();
}

QAccessibleInterface* TopLevelAccessible(const QString&, QObject* object) {
    auto* window = dynamic_cast<TopLevelWindow*>(object);
    if (!window) return nullptr;
    return new QAccessibleWidget(
        window, window->Id() == WindowId::History ? QAccessible::Dialog : QAccessible::Window);
}

bool InputGate::eventFilter(QObject* watched, QEvent* event) {
    return IsUserInput(event->type()) && owner_.HoldInput(watched, event);
}

}  // namespace tarvalis
