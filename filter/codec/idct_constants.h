// Constants of the inverse DCT, shared by the SIMD kernel and its reference.
#pragma once

#include <cstdint>

// Row pass: (c4, c2, c6, c1, c3, c5, c7) for rows 0/4, 1/7, 2/6, 3/5.
constexpr int32_t kIdctRowConstants[4][7] = {
    {16384, 21407, 8867, 22725, 19266, 12873, 4520},
    {22725, 29692, 12299, 31521, 26722, 17855, 6270},
    {21407, 27969, 11585, 29692, 25172, 16819, 5906},
    {19266, 25172, 10426, 26722, 22654, 15137, 5315},
};
constexpr int32_t kIdctRowGroup[8] = {0, 1, 2, 3, 0, 3, 2, 1};

// Column pass: tan(pi/16), tan(2pi/16), tan(3pi/16) - 1 and cos(pi/4) - 1, scaled by 2^16.
constexpr int16_t kIdctT1 = 13036;
constexpr int16_t kIdctT2 = 27146;
constexpr int16_t kIdctT3 = -21746;
constexpr int16_t kIdctK4 = -19195;
