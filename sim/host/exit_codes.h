// The sample host's exit codes.
#pragma once

namespace simhost {

enum ExitCode : int {
  kExitOk = 0,
  kExitUsage = 1,
  kExitNoDevice = 2,      // no device of that name, or it could not be bound
  kExitNoFormat = 3,      // no capture pin configuration or no such format
  kExitConnect = 4,       // the graph could not be built
  kExitRun = 5,           // the graph would not run, or reported an error while running
  kExitNoFrames = 6,      // it ran but no frame arrived
  kExitSave = 7,          // the frame file could not be written
  kExitSystem = 8,        // COM or a DirectShow object could not be created
};

}  // namespace simhost
