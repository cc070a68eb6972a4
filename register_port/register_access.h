// The camera controller's registers, reached through the UVC extension unit of the physical
// capture filter: a two-step port (a SET with the address, then a SET with the value or a GET of
// the value) of one 16-bit little-endian word. Every access holds the register port's named lock
// (register_port_mutex.h) across its steps; a caller that selects a bank first holds a
// RegisterPortLock of its own across the bank select and its accesses.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <ks.h>
#include <ksproxy.h>

#include <cstdint>
#include <string>

#include "com_ptr.h"

namespace tandro {

// {46394292-0CD1-4AE3-8783-3133F9EAAA3B}: the controller's extension-unit property set.
inline constexpr GUID kRegisterPropertySet = {
    0x46394292, 0x0cd1, 0x4ae3, {0x87, 0x83, 0x31, 0x33, 0xf9, 0xea, 0xaa, 0x3b}};
constexpr ULONG kRegisterControlId = 1;
// The controller's extension unit is node 1 of every camera of this family. The topology is not
// searched for it: a camera may list another vendor's extension unit first.
constexpr ULONG kDefaultRegisterNode = 1;

// Written before other registers to choose the bank the following addresses refer to; reached
// in every bank. Bank 0: controller registers 0xF0xx..0xF6xx; 1: 0xD0xx..0xD6xx; 2: 0x2xx, 0x6xx;
// 3: the image sensor.
constexpr uint16_t BankSelectRegister = 0xD160;
constexpr int kRegisterTries = 10;          // tries per step
constexpr DWORD kRegisterRetrySleepMs = 5;  // after each failed try

// One source filter's register port, resolved once: its IKsControl and the extension unit's node.
class RegisterPort {
 public:
  // Null source: Status() is E_FAIL. No IKsControl: Status() is that QueryInterface's result.
  explicit RegisterPort(IBaseFilter* source);

  HRESULT Status() const { return status_; }
  ULONG Node() const { return node_; }

  // A failing step is tried kRegisterTries times with kRegisterRetrySleepMs after each failure;
  // the result is the last request's. Write skips the value step when the address step failed;
  // each retry of a value or read step sends the address again first.
  // Read sets *value to the register, or to 0xFFFF when a step failed throughout; it leaves
  // *value as it is when the port could not be reached at all (Status() failed, lock not taken).
  HRESULT Write(uint16_t address, uint16_t value);
  HRESULT Read(uint16_t address, uint16_t* value);
  HRESULT SelectBank(uint16_t bank) { return Write(BankSelectRegister, bank); }

 private:
  HRESULT Request(ULONG flags, uint16_t* word);
  HRESULT Access(ULONG valueFlags, uint16_t address, uint16_t* word);

  qel::dshow::ComPtr<IKsControl> control_;
  ULONG node_ = kDefaultRegisterNode;
  HRESULT status_ = E_FAIL;
};

// One access on the source filter's port. E_FAIL at once without a source.
HRESULT WriteRegister(IBaseFilter* source, uint16_t address, uint16_t value);
HRESULT ReadRegister(IBaseFilter* source, uint16_t address, uint16_t* value);

// The register file is written once per camera power-up: marker register 0xF433 (bank 0) holds
// the build's marker value from then on until the camera loses power.
constexpr uint16_t kRegisterFileMarker = 0xF433;
constexpr uint16_t kRegisterFileMarker3Mp = 1;

// Writes the register file at path unless the camera's marker shows it already applied.
// *registerFileApplied: 1 when this call wrote the file and the marker, 0 when the marker showed
// it applied; left as it was when the call failed. Results: S_FALSE when path names no file (a
// folder, or nothing); S_OK when applied or already applied; otherwise the failure that ended the
// call: E_FAIL without a source, the QueryInterface result without IKsControl, or the result of
// the bank, marker or line access that failed all its tries (the rest of the file and the marker
// are then not written, so the next call writes the file again). Holds the port lock throughout.
HRESULT ApplyRegisterFile(IBaseFilter* source, const std::wstring& path,
                          int32_t* registerFileApplied,
                          uint16_t markerValue = kRegisterFileMarker3Mp);

}  // namespace tandro
