/*
 * Writes a register batch file to a camera for the -sensor option. The sensor number picks a name
 * part, the batch file is found by it, and the INI lists decide which connected cameras qualify.
 * The library writes the file to the first camera that matches. The library's device object is
 * created before the device calls and destroyed after them on every path that reaches it.
 */
#include "sensor_batch.h"

#include "camera_list.h"
#include "file_search.h"
#include "qel_utility.h"
#include "trace_log.h"

std::wstring BatchNamePart(int sensorNumber) {
  switch (sensorNumber) {
    case 1:
      return L"_3M";
    case 0:
      return L"_VGA";
    default:
      return {};
  }
}

bool SensorBatch(int sensorNumber, const std::wstring& ownFolder) {
  const std::wstring namePart = BatchNamePart(sensorNumber);
  // An unknown sensor number counts as success with no work, so it never makes the program exit
  // with 1.
  if (namePart.empty()) return true;
  const std::wstring batchFile = FindFileContaining(ownFolder, namePart);
  if (batchFile.empty()) {
    TraceLog(L"Kestrun-Win: no batch file with %ls in its name in %ls", namePart.c_str(),
             ownFolder.c_str());
    return false;
  }
  const CameraIdLists lists = ReadCameraIdLists(ownFolder + L"QELRegistryTool.ini");

  QEL_CreateDeviceObject();
  const int32_t count = QEL_HowManyQELDevices();
  bool matched = false;
  int32_t result = 0;
  // The loop ends at the first listed camera whether or not the write succeeds, so a refused write
  // is not tried on a later camera.
  for (int32_t index = 0; index < count && !matched; ++index) {
    int32_t vid = 0;
    int32_t pid = 0;
    // A camera whose ids cannot be read, meaning a nonzero return, is skipped.
    if (QEL_GetVIDPIDByIdx(&vid, &pid, index) != 0) continue;
    if (!IsListedCamera(vid, pid, lists)) continue;
    result = QEL_KestrunFileByIdx(batchFile.c_str(), index);
    matched = true;
  }
  if (!matched) TraceLog(L"No device");
  if (matched && result != 0)
    TraceLog(L"Kestrun-Win: QELUtility did not apply %ls (result %d)", batchFile.c_str(),
             static_cast<int>(result));
  QEL_DestoryDeviceObject();
  return matched && result == 0;
}
