#pragma once

#include "CString.h"

class CDialog;
class CEdit;
class CProgressCtrl;

// One data exchange in progress: which way the texts go, and for which dialog.
struct CDataExchange {
    bool m_bSaveAndValidate;  // true: controls to fields; false: fields to controls
    CDialog* m_pDlgWnd;
};

// Moves a text between a control and its field. Loading replaces the control's text only when
// the field differs from it or holds 256 bytes or more; a replaced text shows from its first
// line.
void DDX_Text(CDataExchange* pDX, int controlId, CString& value);
// Moves a check box's state between the box and its field: 0 off, 1 on.
void DDX_Check(CDataExchange* pDX, int controlId, int& value);
// Binds a control object to the dialog's control, unless it is bound already.
void DDX_Control(CDataExchange* pDX, int controlId, CEdit& control);
void DDX_Control(CDataExchange* pDX, int controlId, CProgressCtrl& control);
