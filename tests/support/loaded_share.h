// How many frames a test may ask of a stream: a loaded machine (other test groups and builds
// beside the tests) has been seen to keep half of a camera's nominal rate, and a stream's first
// frame waits for the graph to start, so a test asks for half the nominal frames of the time the
// stream actually ran.
#pragma once

// fps: the format's nominal rate; seconds: the capture's length; firstFrameSeconds: when its first
// frame came, counted from the start of that length.
inline long LoadedMachineFrames(double fps, double seconds, double firstFrameSeconds = 0) {
  const double ran = seconds - (firstFrameSeconds > 0 ? firstFrameSeconds : 0);
  return ran > 0 ? static_cast<long>(fps * ran / 2) : 0;
}
