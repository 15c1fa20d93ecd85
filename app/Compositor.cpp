/*
 * Finds out from the running platform whether see-through windows will work. The platform name
 * settles Wayland; on X11 it takes two round trips to the server, one for the atom and one for the
 * owner of its selection.
 */
#include "app/Compositor.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

/// The screen number of the display name ("host:display.screen"), 0 when it names none.
int screenOfDisplayName(const char* displayName)
{
    if (!displayName)
        return 0;
    const std::string name(displayName);
    const auto colon = name.rfind(':');
    // The search starts at the last colon, so dots in a host name do not count: "my.host:1.2"
    // gives 2 and ":0" gives 0.
    const auto dot = name.find('.', colon == std::string::npos ? 0 : colon);
    return dot == std::string::npos ? 0 : std::atoi(name.c_str() + dot + 1);
}

bool x11CompositorRuns(xcb_connection_t* connection)
{
    const std::string atomName = "_NET_WM_CM_S" + std::to_string(screenOfDisplayName(std::getenv("DISPLAY")));
    // The 1 asks only for an existing atom: if no client ever made it, the reply is none and
    // nothing is created.
    const xcb_intern_atom_cookie_t atomCookie =
        xcb_intern_atom(connection, 1, static_cast<uint16_t>(atomName.size()), atomName.c_str());
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, atomCookie, nullptr), &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return false;
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr),
        &std::free);
    return owner && owner->owner != XCB_WINDOW_NONE;
}

} // namespace

bool compositorRuns()
{
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return true;
    if (auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        if (xcb_connection_t* connection = x11->connection())
            return x11CompositorRuns(connection);
    }
    return false;
}
