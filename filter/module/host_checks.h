// Host programs for which the filter behaves differently.
#pragma once

#include <string>

// The host program's file name, lower-cased (ASCII), without its folder.
std::wstring HostProgramName();

// Hosts that get only 320x240 YUY2.
bool IsRestrictedHost();
// Hosts that keep a single filter object: a new one breaks the earlier one's connection.
bool IsReattachHost();
