// Resource ids of Setup.exe.
#pragma once

#define IDD_QELSETUP_DIALOG 102
#define IDR_MAINFRAME 129
