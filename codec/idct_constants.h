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

// The row pass's constants as pmaddwd pairs for (x0, x2), (x4, x6), (x1, x3), (x5, x7): the four
// even and the four odd sums of one row, shared by the SIMD kernels.
struct alignas(16) IdctRowPairs {
  int16_t even02[8], even46[8], odd13[8], odd57[8];
};

constexpr IdctRowPairs MakeIdctRowPairs(const int32_t* c) {
  const int16_t c4 = static_cast<int16_t>(c[0]), c2 = static_cast<int16_t>(c[1]),
                c6 = static_cast<int16_t>(c[2]), c1 = static_cast<int16_t>(c[3]),
                c3 = static_cast<int16_t>(c[4]), c5 = static_cast<int16_t>(c[5]),
                c7 = static_cast<int16_t>(c[6]);
  return IdctRowPairs{
      {c4, c2, c4, c6, c4, static_cast<int16_t>(-c6), c4, static_cast<int16_t>(-c2)},
      {c4, c6, static_cast<int16_t>(-c4), static_cast<int16_t>(-c2), static_cast<int16_t>(-c4), c2,
       c4, static_cast<int16_t>(-c6)},
      {c1, c3, c3, static_cast<int16_t>(-c7), c5, static_cast<int16_t>(-c1), c7,
       static_cast<int16_t>(-c5)},
      {c5, c7, static_cast<int16_t>(-c1), static_cast<int16_t>(-c5), c7, c3, c3,
       static_cast<int16_t>(-c1)},
  };
}

// Per row of the block, in row order.
alignas(16) constexpr IdctRowPairs kIdctRowPairs[8] = {
    MakeIdctRowPairs(kIdctRowConstants[0]), MakeIdctRowPairs(kIdctRowConstants[1]),
    MakeIdctRowPairs(kIdctRowConstants[2]), MakeIdctRowPairs(kIdctRowConstants[3]),
    MakeIdctRowPairs(kIdctRowConstants[0]), MakeIdctRowPairs(kIdctRowConstants[3]),
    MakeIdctRowPairs(kIdctRowConstants[2]), MakeIdctRowPairs(kIdctRowConstants[1])};
