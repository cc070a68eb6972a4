// String resources of the filter module that its code reads.
#pragma once

#define IDS_MODULE_FILE_NAME 108   // the module's own file name
#define IDS_REGISTER_FILE_PART 109 // name part of the register file
