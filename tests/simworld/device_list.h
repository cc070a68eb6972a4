// What the System Device Enumerator lists for a category, read the way applications read it.
#pragma once

#include <windows.h>
#include <strmif.h>
#include "com_ptr.h"

#include <string>
#include <vector>

namespace simworld {

struct ListedDevice {
  std::wstring friendlyName;
  std::wstring clsid;
  std::wstring devicePath;   // empty when the bag has none
  std::wstring displayName;
  qel::dshow::ComPtr<IMoniker> moniker;
};

// Through CoCreateInstance(CLSID_SystemDeviceEnum): whatever the prefix has registered.
std::vector<ListedDevice> ListCategory(REFCLSID category, DWORD flags = 0);
// Through Wine's own devenum.dll, bypassing the registration.
std::vector<ListedDevice> ListCategoryWine(REFCLSID category);

const ListedDevice* FindByName(const std::vector<ListedDevice>& list, const std::wstring& name);
std::wstring BagString(IMoniker* moniker, const wchar_t* name, HRESULT* hr = nullptr);

}  // namespace simworld
