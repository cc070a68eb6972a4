// String resources of the filter module that its code reads.
#pragma once

#define IDS_MODULE_FILE_NAME 108   // the module's own file name
#define IDS_REGISTER_FILE_PART 109 // name part of the register file
#define IDD_SCOPE_WINDOW 106       // the hidden device-change and resume watcher

// The property pages' dialogs (in one language) and their tab titles (in many).
#define IDD_PROCAMP_PAGE 108
#define IDD_CAMERACONTROL_PAGE 109
#define IDS_FILTER_TITLE 104
#define IDS_EFFECT_TITLE 105
#define IDS_PIN_TITLE 106
#define IDS_SNAPSHOT_TITLE 107
#define IDS_PROCAMP_TITLE 111
#define IDS_CAMERACONTROL_TITLE 112
#define IDD_PIN_PAGE 102
