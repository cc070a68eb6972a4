// Resource ids of Nodbox.exe.
#pragma once

// Numeric ids that bind Nodbox.exe's code to its dialog, strings, icons and three buttons.
#define IDD_NODBOX_DIALOG 102
#define IDS_NO_ADMIN 102
#define IDS_NO_DEVICE 103
#define IDR_MAINFRAME 128
#define IDI_MESSAGE 129
#define IDC_DEVICE_MESSAGE 1000
#define IDC_PRIVILEGE 1001
#define IDC_EXIT 1002
