// Resource ids of Kestrun-Win.exe.
#pragma once

#define IDD_KESTRUNWIN_DIALOG 102
