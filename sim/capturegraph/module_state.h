// Module-wide state of the capture graph builder stand-in: the shared stand-in module's, and the
// record file of what it was asked.
#pragma once

#include <string>

#include "standin_module.h"

namespace qel::simcapgraph {

using qel::standin::AddModuleRef;
using qel::standin::ModuleRef;
using qel::standin::ReleaseModuleRef;

// "simcapgraph.record" in the prefix's simulated-world folder (never beside this DLL, which test
// groups in other prefixes load at the same time): one "key=value" line per call that the
// stand-in answers itself, for the tests to read.
std::wstring RecordFilePath();
void Record(const std::wstring& key, const std::wstring& value);

}  // namespace qel::simcapgraph
