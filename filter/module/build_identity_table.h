// What tells one filter build from the other: every identifier, name and resource number that
// differs, as one table per build (identity_3mp.h, identity_vga.h). build_identity.h picks the
// build's table at compile time; a test compares the two tables.
#pragma once

#include <windows.h>

#include <cstdint>

#include "broker_contract.h"

namespace tandro {

struct BuildIdentity {
  bool vga;  // the VGA camera's build: one YUY2 pin, sensor set-up and settings through registers
  const wchar_t* filterName;
  const wchar_t* moduleFileName;    // also string resource 108
  const wchar_t* registerFilePart;  // string resource 109
  CLSID filter;
  CLSID filterPropertyPage, pinPropertyPage, effectPropertyPage, snapshotPropertyPage;
  CLSID procAmpPropertyPage, cameraControlPropertyPage;
  CLSID grabRenderer, grabRendererStill, imageRenderer;
  IID filterEffects, deviceName, snapshotControl, pinSettings;
  // What the ProcAmp and camera-control pages ask of the object they are connected to.
  IID procAmpPageInterface, cameraControlPageInterface;
  // The build's slots at the broker.
  PipeCommand loadCommand, saveCommand;
  // Dialog and string resources of the two control pages.
  int procAmpDialog, cameraControlDialog;
  UINT procAmpTitle, cameraControlTitle;
  // Text of the first-frame trace line.
  const wchar_t* firstFrameTrace;
};

}  // namespace tandro
