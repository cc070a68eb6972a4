// The device enumerator stand-in's module state is the shared stand-in module's.
#pragma once

#include "standin_module.h"

namespace qel::simdevenum {

using qel::standin::AddModuleRef;
using qel::standin::ModuleRef;
using qel::standin::ReleaseModuleRef;

}  // namespace qel::simdevenum
