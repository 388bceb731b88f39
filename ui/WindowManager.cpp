/*
 * Answers from the Qt platform name whether a window manager is present. On xcb it opens a
 * short-lived connection of its own, reads the check window from the root window and then has that
 * window confirm itself; Wayland needs no query. Nothing is cached, so a manager that starts or
 * ends later changes the next answer.
 */
#include "WindowManager.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

// The window named by `window`'s _NET_SUPPORTING_WM_CHECK, or none.
xcb_window_t checkWindowOf(xcb_connection_t *c, xcb_atom_t check, xcb_window_t window)
{
    const xcb_get_property_cookie_t cookie = xcb_get_property(c, 0, window, check, XCB_ATOM_WINDOW, 0, 1);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(xcb_get_property_reply(c, cookie, nullptr),
                                                                         &std::free);
    // A window that no longer exists gives an error and thus a null reply. The type, format and
    // length checks ensure that a whole 32-bit id is there to read.
    if (!reply || reply->type != XCB_ATOM_WINDOW || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return XCB_WINDOW_NONE;
    return *static_cast<xcb_window_t *>(xcb_get_property_value(reply.get()));
}

// A manager that ended may leave its root property behind: only a check
// window that still exists and names itself counts.
bool x11WindowManagerRuns()
{
    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(nullptr, &screenNumber);
    // xcb_connect returns an object even when it fails, and that object must be disconnected too,
    // so the holder comes before the error check.
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> hold(c, &xcb_disconnect);
    if (!c || xcb_connection_has_error(c))
        return false;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // The display string selects the screen: ":0.1" gives 1, so the iterator steps once to reach
    // the second root.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem)
        return false;
    static const char name[] = "_NET_SUPPORTING_WM_CHECK";
    // The 1 means only-if-exists: the server creates no atom, and a missing one shows that no
    // manager has set the property.
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 1, sizeof name - 1, name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(xcb_intern_atom_reply(c, cookie, nullptr),
                                                                       &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return false;
    const xcb_window_t check = checkWindowOf(c, atom->atom, it.data->root);
    return check != XCB_WINDOW_NONE && checkWindowOf(c, atom->atom, check) == check;
}

} // namespace

bool windowManagerRuns()
{
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb"))
        return x11WindowManagerRuns();
    return platform.startsWith(QLatin1String("wayland"));
}
