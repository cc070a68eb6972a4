// The pixel tests' guarded buffer is the shared one.
#pragma once

#include "../support/guarded_buffer.h"
