#pragma once

// Resource numbers: dialog templates, controls, menu commands, the icon and the menu. The
// standard commands (OK, Cancel, help) are the window layer's, in StandardCommands.h.

// Dialog templates.
inline constexpr int IDD_MAIN = 102;
inline constexpr int IDD_ABOUTBOX = 131;
inline constexpr int IDD_QUESTIONS = 132;

// The icon and the menu.
inline constexpr int IDR_MAINFRAME = 128;
inline constexpr int IDR_MAINMENU = 130;

// Controls of the main window.
inline constexpr int IDC_REPLACE_TEXT = 1002;
inline constexpr int IDC_FIND_TEXT = 1003;
inline constexpr int IDC_START = 1004;
inline constexpr int IDC_PROGRESS = 1005;
inline constexpr int IDC_LOG = 1007;
inline constexpr int IDC_REPLACE_FIRST = 1017;
inline constexpr int IDC_MODE_LABEL = 1018;
inline constexpr int IDC_REPLACE_ALL = 1019;
// How the text to find is matched.
inline constexpr int IDC_PATTERN = 1020;
inline constexpr int IDC_IGNORE_CASE = 1021;
inline constexpr int IDC_WHOLE_WORD = 1022;
inline constexpr int IDC_ANY_LINE_BREAKS = 1023;

// Controls of the About window.
inline constexpr int IDC_WEB_LINK = 1008;
inline constexpr int IDC_MAIL_LINK = 1009;
inline constexpr int IDC_DESCRIPTION = 1010;

// Controls of the questions-and-answers window.
inline constexpr int IDC_ANSWER = 1011;
inline constexpr int IDC_TOPIC_HOWTO = 1012;
inline constexpr int IDC_TOPIC_FILELIST = 1013;
inline constexpr int IDC_TOPIC_SHORTCOMINGS = 1014;
inline constexpr int IDC_TOPIC_STATUS = 1015;

// Menu commands.
inline constexpr int ID_HELP_ABOUT = 32772;
inline constexpr int ID_HELP_QUESTIONS = 32773;
