// The identity of the filter build: the 3 MP camera build by default, the VGA camera build when
// QEL_TANDRO_VGA is defined. The names below are the chosen table's entries, so the code reads the
// same in both builds and both modules can be registered side by side.
#pragma once

#include "identity_3mp.h"
#include "identity_vga.h"

namespace tandro {

#ifndef QEL_TANDRO_VGA
inline constexpr const BuildIdentity& kIdentity = kIdentity3Mp;
#else
inline constexpr const BuildIdentity& kIdentity = kIdentityVga;
#endif

inline constexpr bool kVgaBuild = kIdentity.vga;
inline constexpr bool kHasStillPinSupport = !kVgaBuild;
inline constexpr const wchar_t* kFilterName = kIdentity.filterName;
inline constexpr const wchar_t* kModuleFileName = kIdentity.moduleFileName;
inline constexpr const wchar_t* kRegisterFilePart = kIdentity.registerFilePart;
inline constexpr const CLSID& CLSID_Tandro = kIdentity.filter;
inline constexpr const CLSID& CLSID_FilterPropertyPage = kIdentity.filterPropertyPage;
inline constexpr const CLSID& CLSID_PinPropertyPage = kIdentity.pinPropertyPage;
inline constexpr const CLSID& CLSID_EffectPropertyPage = kIdentity.effectPropertyPage;
inline constexpr const CLSID& CLSID_SnapshotPropertyPage = kIdentity.snapshotPropertyPage;
inline constexpr const CLSID& CLSID_ProcAmpPropertyPage = kIdentity.procAmpPropertyPage;
inline constexpr const CLSID& CLSID_CameraControlPropertyPage = kIdentity.cameraControlPropertyPage;
inline constexpr const CLSID& CLSID_GrabRenderer = kIdentity.grabRenderer;
inline constexpr const CLSID& CLSID_GrabRendererStill = kIdentity.grabRendererStill;
inline constexpr const CLSID& CLSID_ImageRenderer = kIdentity.imageRenderer;

}  // namespace tandro
