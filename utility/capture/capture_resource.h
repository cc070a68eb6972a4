// Resource identifiers of the capture confirmation dialog (QELUtility.rc).
#pragma once

#define IDD_PRESS_OK 102
#define IDC_PRESS_OK_TEXT 1001
#define IDS_PRESS_OK_TEXT 114
#define IDS_PRESS_OK_CAPTION 115
#define IDS_PRESS_OK_BUTTON 116
