// The user's remembered image and camera settings (the fifteen values the broker keeps in its INI
// file under the camera's section), the two settings that live in registers, and the transfers
// between the remembered values, the camera and the shared parameter block.
#pragma once

#include <cstdint>
#include <functional>

#include "broker_contract.h"
#include "device_controls.h"

namespace tandro {

// Slots in the block's order (ProcAmpSlot, CameraControlSlot). VALUE_NOT_STORED in a slot means
// "nothing known": nothing was loaded into it or set through it in this process, so a save keeps
// what the INI holds there and a restore applies nothing for it.
struct StoredControlValues {
  StoredControlValues();
  int32_t procAmp[kProcAmpValueCount];
  int32_t cameraControl[kCameraControlValueCount];
};

// A build's slots at the broker: its load and save commands and its two groups in the block.
struct BrokerSlots {
  PipeCommand load, save;
  int32_t (QELRegistryToolParam::*procAmp)[kProcAmpValueCount];
  int32_t (QELRegistryToolParam::*cameraControl)[kCameraControlValueCount];
};
inline constexpr BrokerSlots kTandroSlots = {CMD_LOAD_TANDRO, CMD_SAVE_TANDRO,
                                             &QELRegistryToolParam::TandroProcAmp,
                                             &QELRegistryToolParam::TandroCameraControl};
inline constexpr BrokerSlots kTandro2Slots = {CMD_LOAD_TANDRO2, CMD_SAVE_TANDRO2,
                                              &QELRegistryToolParam::Tandro2ProcAmp,
                                              &QELRegistryToolParam::Tandro2CameraControl};

// The process's remembered values, shared by every filter object of the module.
StoredControlValues& ProcessStoredControlValues();

// Sends one command to the broker and waits for it: 1 when it ran (SendPipeCommand).
using PipeSender = std::function<int(PipeCommand)>;
int DefaultPipeSender(PipeCommand command);

// Register-backed settings of the 3 MP camera, on the source's register port. Each holds the port
// lock across its bank selects and accesses and leaves the bank as its last access set it. A
// register that cannot be read is not written back. Results 0, except the getters': a register a
// getter cannot read gives that output no value (power line 0, low light kLowLightNoValue, both
// outside their ranges: the page shows no state and its Default sends nothing for it) and makes
// its result 1. A stored value is still reported as current.
constexpr int32_t kLowLightNoValue = -1;
int32_t GetPowerLineFrequency(IBaseFilter* source, const StoredControlValues& stored, int32_t* min,
                              int32_t* max, int32_t* step, int32_t* def, int32_t* current,
                              int32_t* flags);
int32_t SetPowerLineFrequency(IBaseFilter* source, StoredControlValues& stored, int32_t value);
int32_t GetLowLightCompensation(IBaseFilter* source, const StoredControlValues& stored,
                                int32_t* min, int32_t* max, int32_t* step, int32_t* def,
                                int32_t* current, int32_t* flags);
int32_t SetLowLightCompensation(IBaseFilter* source, StoredControlValues& stored, int32_t value);

// The restores have the broker load the camera's stored values into the block, copy the group
// into `stored` and apply it to the camera bound in `controls`, in the order that makes each value
// go out with its stored flags. A group whose first value is VALUE_NOT_STORED or whose values are
// all 0 is copied and not applied; a slot holding VALUE_NOT_STORED is never applied. A null block
// (not mapped) does nothing at all. Results: the number of camera operations sent.
int RestoreProcAmpValues(DeviceControls& controls, StoredControlValues& stored,
                         QELRegistryToolParam* block, const PipeSender& send = DefaultPipeSender);
int RestoreCameraControlValues(DeviceControls& controls, StoredControlValues& stored,
                               QELRegistryToolParam* block,
                               const PipeSender& send = DefaultPipeSender);

// Before a page first shows the values: has the broker load the INI's values into the block and
// copies both groups into `stored` where a slot knows nothing yet, so the page shows the user's
// values and a later save never turns unknown slots into zeros. Nothing goes to the camera. A
// group whose values are all 0 (the INI holds none) is not copied. Results: the number of slots
// copied; 0 when the block is not mapped or the load fails.
int LoadStoredValues(StoredControlValues& stored, QELRegistryToolParam* block,
                     const PipeSender& send = DefaultPipeSender,
                     const BrokerSlots& slots = kTandroSlots);

// The saves have the broker load the INI's values into the block first, put the group's known
// slots over them and have the broker store the block. So the other group is stored as the INI
// holds it, and a slot this process never knew keeps the INI's value. Nothing is sent when the
// block is not mapped or the load fails. Results: 1 when the broker ran the save, 0 otherwise.
int SaveProcAmpValues(const StoredControlValues& stored, QELRegistryToolParam* block,
                      const PipeSender& send = DefaultPipeSender,
                      const BrokerSlots& slots = kTandroSlots);
int SaveCameraControlValues(const StoredControlValues& stored, QELRegistryToolParam* block,
                            const PipeSender& send = DefaultPipeSender,
                            const BrokerSlots& slots = kTandroSlots);

}  // namespace tandro
