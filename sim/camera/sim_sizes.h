// The frame sizes of the simulated camera's models, platform-neutral so that the native tests of
// its picture and encoder go through the same list as its pins.
#pragma once

namespace qel::sim {

struct SimSize {
  int w, h;
};

inline constexpr SimSize kSim3MpSizes[] = {{160, 120},   {176, 144},   {320, 240},  {352, 288},
                                           {640, 480},   {800, 600},   {1024, 768}, {1280, 720},
                                           {1280, 1024}, {1600, 1200}, {2048, 1536}, {2592, 1944}};
inline constexpr SimSize kSimVgaSizes[] = {
    {160, 120}, {176, 144}, {320, 240}, {352, 288}, {640, 480}};
// The VGA sensor model's YUY2 sizes; its MJPEG format is 640x480.
inline constexpr SimSize kSimVgaSensorYuy2Sizes[] = {{160, 120}, {176, 144}, {320, 240},
                                                     {352, 288}, {640, 480}, {800, 600}};
inline constexpr SimSize kSimVgaSensorMjpgSize = {640, 480};
// The still pin's extra size, so still and preview lists differ.
inline constexpr SimSize kSimStillOnlySize = {3264, 2448};

}  // namespace qel::sim
