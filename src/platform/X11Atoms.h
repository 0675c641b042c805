#pragma once

#include <QByteArray>

#include <xcb/xcb.h>

namespace kestrik::platform {

// The application's X11 connection, or null outside an X11 session.
xcb_connection_t *x11Connection();

// The atom named `name`, or XCB_ATOM_NONE.
xcb_atom_t internAtom(xcb_connection_t *connection, const QByteArray &name);

} // namespace kestrik::platform
