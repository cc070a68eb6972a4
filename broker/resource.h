// Resource ids of QELRegistryTool.exe.
#pragma once

#define IDD_QELREGISTRYTOOL_DIALOG 102
#define IDS_QELREGISTRYTOOL_CAPTION 102
#define IDC_EXPORT_REG 1000
#define IDC_IMPORT_REG 1001
#define IDC_DEL_REG 1002
