// String resources of the filter module that its code reads.
#pragma once

#define IDS_MODULE_FILE_NAME 108   // the module's own file name
#define IDS_REGISTER_FILE_PART 109 // name part of the register file
#define IDD_SCOPE_WINDOW 106       // the hidden device-change and resume watcher

// The property pages' dialogs (in one language) and their tab titles (in many).
#ifndef QEL_TANDRO_VGA
#define IDD_PROCAMP_PAGE 108
#define IDD_CAMERACONTROL_PAGE 109
#define IDS_PROCAMP_TITLE 111
#define IDS_CAMERACONTROL_TITLE 112
#else
#define IDD_PROCAMP_PAGE 121
#define IDD_CAMERACONTROL_PAGE 122
#define IDS_PROCAMP_TITLE 113
#define IDS_CAMERACONTROL_TITLE 123
// Further register file name parts: the 320x240 and 160x120 files.
#define IDS_QVGA_FILE_PART 111
#define IDS_QQVGA_FILE_PART 112
#endif
#define IDS_FILTER_TITLE 104
#define IDS_EFFECT_TITLE 105
#define IDS_PIN_TITLE 106
#define IDS_SNAPSHOT_TITLE 107
#define IDD_PIN_PAGE 102
#define IDD_FILTER_PAGE 101
#define IDD_EFFECT_PAGE 103
#define IDD_SNAPSHOT_PAGE 107
#define IDC_DEVICE_NAME 1004
#define IDC_DEVICE_PROPERTIES 1003
#define IDC_MIRROR 1008
#define IDC_FLIP 1009
#define IDC_RED_GAIN 1012
#define IDC_GREEN_GAIN 1013
#define IDC_BLUE_GAIN 1014
#define IDC_WHITE_BALANCE 1015
#define IDC_SNAPSHOT 1005
#define IDC_OPEN_PICTURES 1006
#define IDC_MAX_SNAPSHOT 1007
#define IDC_STILL_SNAPSHOT 1028
#define IDC_RESIZE_NONE 1023
#define IDC_RESIZE_12M 1027
