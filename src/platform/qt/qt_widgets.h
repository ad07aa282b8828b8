#pragma once

#include <QListWidget>
#include <QMargins>
#include <QObject>
#include <QWidget>

#include "platform/window_system.h"

class QAccessibleInterface;
class QCloseEvent;
class QEvent;
class QKeyEvent;
class QString;

namespace tarvalis {

class QtWindowSystem;

// A list box as Windows has it for the keyboard: with nothing selected, the first arrow key
// selects the item under the caret. Qt's list gives the first item the caret, unselected, when
// it takes the focus, and with one entry an arrow then has nowhere to move: the stick could
// not be picked without the mouse.
class DriveListWidget final : public QListWidget {
  public:
    using QListWidget::QListWidget;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// A top-level window: fixed client size, title and close box only, kept on top. A close
// request becomes an event; the program decides whether the window goes.
class TopLevelWindow : public QWidget {
  public:
    TopLevelWindow(QtWindowSystem& owner, WindowId id);

    // Centres the window with its frame; until a window manager has framed it, the frame is
    // the client area, and the window is centred again once when the frame shows up.
    void Centre();

    // Looked at on every wait until the frame has come: only the first framing moves the
    // window, which afterwards keeps its place as its height changes.
    void CentreOnceFramed();

    WindowId Id() const { return id_; }

    // A panel that slides open must not take the window below the screen's work area: it
    // moves up just enough, never above the area's top.
    void KeepInWorkArea();

  protected:
    void closeEvent(QCloseEvent* event) override;
    // Escape closes the history as its close box does; MainWindow has no cancel, so there it
    // does nothing.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // The frame as the window manager last said it. The native window reads it again whenever
    // _NET_FRAME_EXTENTS changes; the widget's frameGeometry() keeps what it found at the last
    // move or resize, which is no frame at all when the window manager framed the window after
    // that, and stays so until the window next moves.
    QMargins FrameMargins() const;

    QtWindowSystem& owner_;
    WindowId id_;
    bool framed_ = false;
};

// A top-level window is a frame (the history a dialog) to assistive technology, not the
// filler that a plain widget would be: the factory to install with QAccessible.
QAccessibleInterface* TopLevelAccessible(const QString&, QObject* object);

// Installed on the native window of each top-level window, where input arrives before Qt
// picks the widget under the pointer or with the focus.
class InputGate : public QObject {
  public:
    explicit InputGate(QtWindowSystem& owner) : owner_(owner) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QtWindowSystem& owner_;
};

}  // namespace tarvalis
