#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <cstdint>
#include <optional>
#include <string>

struct xcb_connection_t;

namespace tarvalis::test {

// Where the X server itself has a top-level window: whether the window manager has framed it
// (reparented it into a frame that is mapped, and said so in _NET_FRAME_EXTENTS), and where
// the frame and the client are on the screen.
struct XPlacement {
    bool framed = false;
    QRect frame;    // the outermost ancestor below the root, in root coordinates
    QPoint client;  // the client's top-left, in root coordinates
    QMargins extents;
    std::string Describe() const;
};

// A connection of the test's own to the X server on $DISPLAY, apart from Qt's: what it reads is
// the server's state, not what Qt has taken in of it so far.
class XServer {
  public:
    XServer();
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool Connected() const { return connection_ != nullptr; }
    XPlacement Placement(std::uint32_t window);
    std::optional<QPoint> Pointer();  // on the root window

  private:
    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint32_t frameExtents_ = 0;
};

}  // namespace tarvalis::test
