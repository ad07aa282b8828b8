#include "x_server.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

namespace tarvalis::test {
namespace {

template <class Reply>
using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

template <class Reply>
Owned<Reply> Own(Reply* reply) {
    return Owned<Reply>(reply, &std::free);
}

}  // namespace

std::string XPlacement::Describe() const {
    std::ostringstream out;
    out << (framed ? "framed" : "not framed") << ", frame " << frame.x() << "," << frame.y() << " "
        << frame.width() << "x" << frame.height() << ", client at " << client.x() << ","
        << client.y() << ", extents " << extents.left() << " " << extents.right() << " "
        << extents.top() << " " << extents.bottom();
    return out.str();
}

XServer::XServer() {
    int screenNumber = 0;
    connection_ = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection_)) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    root_ = screens.data->root;
    const char name[] = "_NET_FRAME_EXTENTS";
    auto atom = Own(xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, sizeof name - 1, name), nullptr));
    if (atom) frameExtents_ = atom->atom;
}

XServer::~XServer() {
    if (connection_) xcb_disconnect(connection_);
}

XPlacement XServer::Placement(std::uint32_t window) {
    XPlacement placement;
    if (!connection_) return placement;
    // The frame is the ancestor whose parent is the root; a window not yet reparented is its own.
    xcb_window_t top = window;
    for (;;) {
        auto tree =
            Own(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, top), nullptr));
        if (!tree) return placement;  // gone
        if (tree->parent == root_ || tree->parent == XCB_WINDOW_NONE) break;
        top = tree->parent;
    }
    auto geometry =
        Own(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, top), nullptr));
    auto attributes = Own(xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, top), nullptr));
    auto client = Own(xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr));
    if (!geometry || !attributes || !client) return placement;
    const int border = geometry->border_width;
    placement.frame = QRect(geometry->x, geometry->y, geometry->width + 2 * border,
                            geometry->height + 2 * border);
    placement.client = QPoint(client->dst_x, client->dst_y);

    bool extentsSet = false;
    if (frameExtents_ != 0) {
        auto property = Own(xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, window, frameExtents_, XCB_ATOM_CARDINAL, 0, 4),
            nullptr));
        if (property && property->format == 32 &&
            xcb_get_property_value_length(property.get()) ==
                4 * static_cast<int>(sizeof(std::uint32_t))) {
            std::uint32_t v[4];  // left, right, top, bottom
            std::memcpy(v, xcb_get_property_value(property.get()), sizeof v);
            placement.extents = QMargins(static_cast<int>(v[0]), static_cast<int>(v[2]),
                                         static_cast<int>(v[1]), static_cast<int>(v[3]));
            extentsSet = true;
        }
    }
    placement.framed = top != window && attributes->map_state == XCB_MAP_STATE_VIEWABLE &&
                       extentsSet && placement.extents.top() > 0;
    return placement;
}

std::optional<QPoint> XServer::Pointer() {
    if (!connection_) return std::nullopt;
    auto pointer =
        Own(xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr));
    if (!pointer) return std::nullopt;
    return QPoint(pointer->root_x, pointer->root_y);
}

}  // namespace tarvalis::test
