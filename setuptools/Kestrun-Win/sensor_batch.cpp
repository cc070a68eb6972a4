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
  if (namePart.empty()) return true;
  const std::wstring batchFile = FindFileContaining(ownFolder, namePart);
  if (batchFile.empty()) return true;
  const CameraIdLists lists = ReadCameraIdLists(ownFolder + L"QELRegistryTool.ini");

  QEL_CreateDeviceObject();
  const int32_t count = QEL_HowManyQELDevices();
  bool written = false;
  for (int32_t index = 0; index < count && !written; ++index) {
    int32_t vid = 0;
    int32_t pid = 0;
    if (QEL_GetVIDPIDByIdx(&vid, &pid, index) != 0) continue;
    if (!IsListedCamera(vid, pid, lists)) continue;
    QEL_KestrunFileByIdx(batchFile.c_str(), index);
    written = true;
  }
  if (!written) TraceLog(L"No device");
  QEL_DestoryDeviceObject();
  return written;
}
