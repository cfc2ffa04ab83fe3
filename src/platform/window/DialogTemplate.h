#pragma once

#include "CString.h"

#include <vector>

// A dialog described as data, the way its resource holds it: the controls in template order
// (which is also the tab order), each with its kind, number, text, place and size in dialog
// units, and the styles that change how it looks or behaves. CDialog builds the widgets from it.

// A check box turns itself on and off at a click or at Space, as an automatic check box does.
enum class ControlKind { Static, Edit, PushButton, GroupBox, ProgressBar, CheckBox };

// Styles that matter to the program; a control has the ones its template names.
enum ControlStyle : unsigned {
    kStyleNone = 0,
    kStyleTabStop = 1u << 0,
    kStyleBorder = 1u << 1,
    kStyleReadOnly = 1u << 3,
    kStyleVScroll = 1u << 4,
    kStyleClientEdge = 1u << 5,      // a sunken border around the control
    kStyleStaticEdge = 1u << 6,      // a thinner sunken border outside the control's own frame
    kStyleCenter = 1u << 8,          // text centred horizontally
    kStyleIcon = 1u << 9,            // a static control showing the picture its text names
    kStyleDefaultButton = 1u << 10,  // the button that Enter presses when no button has the focus
};

inline constexpr int kNoControlId = -1;

struct ControlTemplate {
    ControlKind kind;
    int id;
    CString text;
    int x, y, width, height;  // dialog units from the client area's top-left corner
    unsigned styles;
    // A caption (a static text, a group box's title) names for a screen reader the control it
    // stands for, given here by number: a caption need not come just before its control in
    // template order, and the control after it may be another one.
    int labelFor = kNoControlId;
    // What a screen reader calls a control that no caption names.
    CString accessibleName = {};
};

struct MenuItemTemplate {
    CString text;
    int commandId;
};

struct MenuTemplate {
    int id;
    CString title;  // the one pop-up menu of the bar
    std::vector<MenuItemTemplate> items;
};

struct DialogTemplate {
    int id;
    CString caption;
    int width, height;         // of the client area, in dialog units
    const MenuTemplate* menu;  // nullptr for a dialog without a menu bar
    std::vector<ControlTemplate> controls;
};
