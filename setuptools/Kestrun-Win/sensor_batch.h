// "-sensor": the camera model's register batch file, written to the first listed camera.
#pragma once

#include <string>

// "_3M" for sensor 1 (the 3 MP camera), "_VGA" for sensor 0 (the VGA camera), empty otherwise.
std::wstring BatchNamePart(int sensorNumber);

// Finds the batch file by its name part in the own folder and writes it, through QELUtility, to
// the first camera in the library's order whose VID and PID are a pair of the INI's lists.
// Nothing at all happens for an unknown sensor number (the result is true). False, with the reason
// traced, when no file of the name part lies in the folder (folders of that name do not count; the
// library is then not touched), when no camera matched ("No device") and when the library refused
// the batch file.
bool SensorBatch(int sensorNumber, const std::wstring& ownFolder);
