// Resource identifiers of simcamera.dll.
#pragma once

#define IDD_SIM_CAMERA_PAGE 200
#define IDC_SIM_PAGE_OBJECT 201
#define IDC_SIM_PAGE_FORMAT 202
