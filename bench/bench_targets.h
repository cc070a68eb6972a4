// The ratio (peer time / our time) a benchmark variant is to reach: the ratio table marks each of
// its cases as meeting the target or not. Call while registering the benchmarks.
#pragma once

#include <string>

// `groupVariant` is "<group>/<variant>", as in the benchmark names.
void SetRatioTarget(const std::string& groupVariant, double target);
