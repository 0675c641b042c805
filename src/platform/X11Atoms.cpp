/*
 * Gives the other X11 code its connection, borrowed from Qt and not to be closed by callers, and
 * looks up atoms with a blocking round trip per call, without a cache.
 */
#include "platform/X11Atoms.h"

#include <QGuiApplication>

#include <cstdint>
#include <cstdlib>

namespace kestrik::platform {

xcb_connection_t *x11Connection()
{
    auto *x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_atom_t internAtom(xcb_connection_t *connection, const QByteArray &name)
{
    // The 0 lets the server create a missing atom.
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.constData()), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

} // namespace kestrik::platform
