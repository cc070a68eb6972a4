// String resources of the filter module that its code reads.
#pragma once

#define IDS_MODULE_FILE_NAME 108   // the module's own file name
#define IDS_REGISTER_FILE_PART 109 // name part of the register file
#define IDD_SCOPE_WINDOW 106       // the hidden device-change and resume watcher
