// Resource ids of QELServiceWrapper.exe.
#pragma once

#define IDD_QELSERVICEWRAPPER_DIALOG 102
#define IDC_STATIC_TEXT 1000
