/*
 * Answers two questions about the X11 display: which top-level window lies under a point, and
 * whether a compositing manager runs. Both ask the server afresh on each call and wait for its
 * replies, so the answer describes a moment that may already have passed. Replies are held in
 * owning pointers, which frees them on every early return and loop step.
 */
#include "platform/X11Windows.h"

#include "platform/X11Atoms.h"

#include <cstdlib>
#include <memory>

namespace kestrik::platform::X11Windows {

namespace {

template<class Reply>
using ReplyPointer = std::unique_ptr<Reply, decltype(&std::free)>;

// xcb allocates replies with malloc, so free is the deleter; a null reply stays null and is tested
// by the caller.
template<class Reply>
ReplyPointer<Reply> owned(Reply *reply)
{
    return ReplyPointer<Reply>(reply, &std::free);
}

} // namespace

std::optional<TopLevel> topLevelAt(QPoint devicePoint, const QSet<std::uint32_t> &excluded)
{
    xcb_connection_t *connection = x11Connection();
    if (connection == nullptr) {
        return std::nullopt;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const auto tree = owned(xcb_query_tree_reply(connection, xcb_query_tree(connection, screen->root), nullptr));
    if (!tree) {
        return std::nullopt;
    }
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    // Only direct children of the root are walked, so an excluded id has an effect only if it
    // names one of those.
    const int count = xcb_query_tree_children_length(tree.get());
    // The children come in stacking order, bottom first.
    for (int i = count - 1; i >= 0; --i) {
        const xcb_window_t child = children[i];
        if (excluded.contains(child)) {
            continue;
        }
        const auto attributes = owned(
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, child), nullptr));
        // A window may be destroyed after the tree was read; its missing reply just skips it.
        // Input-only windows draw nothing, so they are passed over too.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE
            || attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY) {
            continue;
        }
        const auto geometry = owned(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, child), nullptr));
        if (!geometry) {
            continue;
        }
        // X reports the size without the border but the position with it: width 100 and border 2
        // give a frame 104 wide.
        const QRect frame(geometry->x, geometry->y, geometry->width + 2 * geometry->border_width,
                          geometry->height + 2 * geometry->border_width);
        if (frame.contains(devicePoint)) {
            return TopLevel{child, frame};
        }
    }
    return std::nullopt;
}

bool hasCompositingManager()
{
    xcb_connection_t *connection = x11Connection();
    if (connection == nullptr) {
        return false;
    }
    const xcb_atom_t selection = internAtom(connection, QByteArrayLiteral("_NET_WM_CM_S0"));
    if (selection == XCB_ATOM_NONE) {
        return false;
    }
    const auto owner =
        owned(xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr));
    // A running compositing manager owns this selection, so having an owner is the whole test.
    return owner && owner->owner != XCB_NONE;
}

} // namespace kestrik::platform::X11Windows
