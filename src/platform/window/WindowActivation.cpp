/*
 * Brings a visible window to the front through the toolkit, then, on X without a window manager,
 * also gives it the keyboard focus directly. The toolkit's request goes first in every case; the
 * direct one follows only when the root window names no window manager's check window.
 */
#include "WindowActivation.h"

#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>
#include <cstdlib>
#include <memory>

namespace {

// Whether a window manager says it runs: the root window names its check window.
bool WindowManagerRuns(xcb_connection_t* connection, xcb_window_t root) {
    static constexpr char kCheck[] = "_NET_SUPPORTING_WM_CHECK";
    // The 1 asks only for an atom that already exists, so the query creates nothing, and a name
    // nobody has registered comes back as none. The length leaves out the closing zero byte. xcb
    // allocates replies with malloc, hence free as the deleter.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof kCheck - 1, kCheck),
                              nullptr),
        &std::free);
    if (atom == nullptr || atom->atom == XCB_ATOM_NONE) {
        return false;
    }
    // Reads at most one 32-bit unit, a single window id: the value length is 4 bytes when the
    // property is set and 0 when it is absent.
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> property(
        xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1),
            nullptr),
        &std::free);
    return property != nullptr && xcb_get_property_value_length(property.get()) > 0;
}

void FocusWithoutWindowManager(QWidget* window) {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr) {
        return;  // not on X
    }
    xcb_connection_t* connection = x11->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (screen == nullptr || WindowManagerRuns(connection, screen->root)) {
        return;  // the window manager hands the focus on
    }
    // The server refuses the focus to a window that is not viewable, which is why ActivateWindow
    // turns hidden ones away first. Should this window go later, the focus reverts to its parent.
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT,
                        static_cast<xcb_window_t>(window->winId()), XCB_CURRENT_TIME);
    // xcb keeps requests in a buffer; without the flush this one could wait there until something
    // else is sent.
    xcb_flush(connection);
}

}  // namespace

void ActivateWindow(QWidget* window) {
    if (window == nullptr || !window->isVisible()) {
        return;
    }
    window->activateWindow();
    FocusWithoutWindowManager(window);
}
