/*
 * Supplies the pages' default environment, backed by the process's physical-camera object g_pVD,
 * and lets tests install another. The camera calls do nothing while g_pVD is null.
 */
#include "page_environment.h"

#include "module_state.h"
#include "page_library_path.h"
#include "video_device.h"

namespace tandro {
namespace {

class ModuleEnvironment final : public PageEnvironment {
 public:
  DeviceControls* Controls() override { return g_pVD ? &g_pVD->controls : nullptr; }
  StoredControlValues& Stored() override { return ProcessStoredControlValues(); }
  void LoadStoredOnce() override {
    // loaded_ is set only when a camera object exists, so a page activated before one appears
    // still loads later.
    if (loaded_ || !g_pVD) return;
    loaded_ = true;
    g_pVD->LoadStoredValues();
  }
  void Save(ControlGroup group) override {
    if (!g_pVD) return;
    if (group == ControlGroup::ProcAmp)
      g_pVD->SaveProcAmpValues();
    else
      g_pVD->SaveCameraControlValues();
  }
  std::wstring LibraryPath() override { return PropertyPageLibraryPath(); }
  void SetCaptureInterval(size_t index, int64_t interval) override {
    if (g_pVD) g_pVD->SetCaptureFormatInterval(index, interval);
  }

 private:
  bool loaded_ = false;
};

PageEnvironment* g_environment = nullptr;

}  // namespace

PageEnvironment& CurrentPageEnvironment() {
  // A test's environment is used instead until SetPageEnvironment(nullptr).
  static ModuleEnvironment own;
  return g_environment ? *g_environment : own;
}

void SetPageEnvironment(PageEnvironment* environment) { g_environment = environment; }

}  // namespace tandro
