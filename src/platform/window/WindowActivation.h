#pragma once

class QWidget;

// Makes a window the active one, with the keyboard focus, as the user expects when the box or
// dialog that was over it closes. Where no window manager runs, the X server alone decides,
// and it ignores a request stamped earlier than its last focus change (the closing box's
// own); so there the focus is set with the server's current time.
void ActivateWindow(QWidget* window);
