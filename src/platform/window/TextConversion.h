#pragma once

#include "CString.h"

#include <QString>

// Texts move between the program's byte strings and the widgets in the locale's encoding.
// Line breaks come out of a widget as the platform's line break, and non-breaking spaces and
// every other character exactly as typed.
QString ToWidgetText(const CString& text);
CString FromWidgetText(const QString& text);
