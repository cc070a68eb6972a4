// The shared state of one simulated device: the layout of its named section, and the object that
// creates or opens it and serialises access to it. The filter, tests and simcamctl all use this.
#pragma once

#include "sim_camera_ids.h"

#include <cstdint>
#include <string>

namespace qel::sim {

constexpr uint32_t kSimStateMagic = 0x4D414353;  // "SCAM"
constexpr uint32_t kSimStateVersion = 8;
constexpr uint32_t kSimBanks = 8;               // banks 0..7 are backed by memory
constexpr uint32_t kSimJournalSize = 4096;      // ring of the latest accesses
constexpr uint32_t kSimCallLogSize = 512;       // ring of the latest control calls
constexpr uint16_t BankSelectRegister = 0xD160;
constexpr uint32_t kAllRequests = 0xFFFFFFFFu;  // a fault count that never runs out

// One register-port request.
enum class SimPortOp : uint8_t {
  SetAddress = 1,  // SET while no address was pending: the address
  SetValue = 2,    // SET after an address: the value written to that register
  GetValue = 3,    // GET: the value of the addressed register
};

struct SimJournalEntry {
  uint32_t seq;      // 1, 2, ... since the state was created
  uint8_t op;        // SimPortOp
  uint8_t bank;      // the bank in effect for the access
  uint16_t address;  // the register (for SetAddress the address written)
  uint16_t value;    // value written or read
  uint16_t dataLength;  // bytes of the request's data buffer (extension unit; 0 for vendor ones)
  int32_t hresult;   // the request's result
  uint32_t process;  // process id of the caller
  uint32_t thread;   // thread id of the caller
};

enum class SimControlIface : uint8_t { ProcAmp = 1, CameraControl = 2 };
enum class SimControlOp : uint8_t { GetRange = 1, Get = 2, Set = 3 };

struct SimControlCall {
  uint32_t seq;
  uint8_t iface;  // SimControlIface
  uint8_t op;     // SimControlOp
  uint16_t property;
  int32_t value;
  int32_t flags;
  int32_t hresult;
};

struct SimControlValue {
  int32_t value;
  int32_t flags;  // 1 auto, 2 manual
};

// What one property offers, as a test may steer it: support, range, default, capabilities and
// power-on flags, and failures of its next calls. Kept across power cycles.
struct SimControlConfig {
  int32_t supported;  // 0: the property is absent (E_PROP_ID_UNSUPPORTED)
  int32_t min, max, step, def;
  int32_t caps;          // 1 auto, 2 manual, 3 both
  int32_t defaultFlags;  // flags at power-on
  uint32_t failGetRange, failGet, failSet;  // calls still to fail; kAllRequests: until cleared
  int32_t failHresult;                       // what a failing call returns
};

// Who has one of the device's pins connected. Like a UVC driver's pin, each serves one connection
// at a time across every process; a holder whose process has ended holds nothing (sim_pin_hold.h).
struct SimPinHolder {
  uint32_t pid;           // 0: free
  uint32_t reserved;
  uint64_t processStart;  // the holder's creation time (FILETIME): a reused pid is not the holder
  uint64_t token;         // the pin object of that process that holds it
  wchar_t program[64];    // the holder's program file name, for simcamctl
};
constexpr int kSimPinCapture = 0;
constexpr int kSimPinStill = 1;
constexpr int kSimPinCount = 2;

constexpr int kProcAmpCount = 10;       // VideoProcAmp_Brightness .. VideoProcAmp_Gain (enum order)
constexpr int kCameraControlCount = 7;  // CameraControl_Pan .. CameraControl_Focus

struct SimCameraState {
  uint32_t magic;
  uint32_t version;
  uint32_t size;
  uint32_t model;  // SimModel
  uint32_t vid, pid;
  uint32_t plugged;      // 0: behaves as unplugged
  uint32_t powerCycles;  // power cycles since the state was created
  // Faults.
  uint32_t mjpegFault;          // MjpegFault
  uint32_t mjpegFaultFrames;    // frames still to fault; kAllRequests: until cleared
  uint32_t registerFailures;    // register requests still to fail; kAllRequests: until cleared
  int32_t registerFailHresult;  // what a failing request returns
  // Register port.
  uint32_t portAddressPending;  // 1 after an address step, until the value step
  uint16_t portAddress;
  uint16_t reserved0;
  uint16_t registers[kSimBanks][65536];
  // Journal of register accesses.
  uint32_t journalCount;  // accesses ever journaled; entry i lives at i % kSimJournalSize
  SimJournalEntry journal[kSimJournalSize];
  // Controls and their call log.
  SimControlValue procAmp[kProcAmpCount];
  SimControlValue cameraControl[kCameraControlCount];
  uint32_t callCount;
  SimControlCall calls[kSimCallLogSize];
  // Streaming statistics.
  uint32_t frameCounter;     // the last frame counter put in a capture frame
  uint32_t stillCounter;     // the last still counter
  uint32_t stillTriggers;    // triggers accepted
  uint32_t framesDelivered;  // capture frames handed downstream
  uint32_t framesDropped;    // capture frames the pacing could not produce in time
  uint32_t filterInstances;  // filters currently bound to the device
  // Faults of still frames only, so that stills can fail while capture frames stay good.
  uint32_t stillFault;        // MjpegFault put into MJPEG stills
  uint32_t stillFaultFrames;  // stills still to spoil; kAllRequests: until cleared
  uint32_t stillsLost;        // triggered stills that never come, counted once no still is left to spoil;
                              // kAllRequests: until cleared
  // The register port's place in the topology, and a driver that offers no IKsControl at all.
  uint32_t extensionUnitNode;  // the node of the extension unit (1 at creation)
  uint32_t noKsControl;        // 1: the filter answers E_NOINTERFACE for IKsControl
  // What each property offers (ranges, defaults, capabilities, failures).
  SimControlConfig procAmpConfig[kProcAmpCount];
  SimControlConfig cameraControlConfig[kCameraControlCount];
  // Faults of value and read steps only (address steps pass), to test a port's value retries.
  uint32_t valueFailures;  // value or read requests still to fail; kAllRequests: until cleared
  // The configuration EEPROM behind bank 2's registers 0x204 (address) and 0x206 (data, one byte
  // per access, the address moving on after each); its size follows the type code in 0x409.
  uint32_t eepromAddress;
  uint8_t eeprom[32768];
  // The OV3640's focus firmware: a command written to sensor register 0x3F00 is taken at once (the
  // register then reads 0) unless the firmware is stuck (1), when the command stays there.
  uint32_t focusStuck;
  // The vendor driver's camera controls (zoom 0x860, pan 0x865, tilt 0x866, roll 0x867): each
  // control's value word, and its range word (read at id + 0xF0000: byte 0 current, 1 step,
  // 2 minimum, 3 maximum). A Set names a control id, and a second Set its new value.
  int32_t vendorControl[4];
  uint32_t vendorControlRange[4];
  uint32_t vendorControlPending;  // 1 after a Set that named a control
  uint32_t vendorControlId;
  uint32_t vendorControlWrites;   // values written, ever
  // Faults of read steps only (address and value steps pass), to test what a caller does with a
  // register it could not read.
  uint32_t readFailures;  // read requests still to fail; kAllRequests: until cleared
  // 1: the capture pin offers no IAMStreamControl, as some drivers' pins do not.
  uint32_t noStreamControl;
  // Faults of one register only: its value and read steps (in any bank) fail, every other
  // register answers, to test a sequence that must go on past one refused access.
  uint32_t refusedAddress;          // the register refused
  uint32_t refusedAddressFailures;  // its accesses still to fail; kAllRequests: until cleared
  // Times the device was unplugged: a filter bound before an unplug stays dead, as a real
  // driver's filter does once its device node has gone, even when the device comes back.
  uint32_t unplugCount;
  // 1: the topology lists another vendor's extension unit at node 0, before the register port's.
  uint32_t otherExtensionUnitFirst;
  // 1: the capture pin refuses every SetFormat, as a camera that cannot take a format does.
  uint32_t refuseFormats;
  // Who holds the state's lock (0 when nobody), so a wait that runs long can name the holder.
  uint32_t lockHolderPid;
  uint32_t lockHolderTid;
  // The connection holder of the capture pin and of the still pin.
  SimPinHolder pinHolders[kSimPinCount];
};

// Creates or opens a device's state. Copyable handles are not needed: one object per user.
class SimCameraDevice {
 public:
  SimCameraDevice() = default;
  ~SimCameraDevice();
  SimCameraDevice(const SimCameraDevice&) = delete;
  SimCameraDevice& operator=(const SimCameraDevice&) = delete;

  // Opens the state of devicePath, creating and initialising it (model from the PID unless
  // forceModel is given) when it does not exist yet.
  HRESULT Open(const std::wstring& devicePath, SimModel forceModel = SimModel(0));
  void Close();
  bool IsOpen() const { return state_ != nullptr; }

  SimCameraState* State() const { return state_; }
  const std::wstring& DevicePath() const { return path_; }
  const std::wstring& DeviceKey() const { return key_; }

  // The state's lock; held for every read-modify-write of the state. A wait that runs past
  // kSimLockReportMs says who holds the lock (on stderr and the debug output) and waits on.
  void Lock();
  void Unlock();

  // Power cycle: registers (presets, marker clear), port and control values back to power-on
  // values; powerCycles counts it. Control configs and faults stay as set.
  void PowerCycle();

 private:
  std::wstring path_, key_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  HANDLE mapping_ = nullptr;
  HANDLE mutex_ = nullptr;
  SimCameraState* state_ = nullptr;
  int lockDepth_ = 0;  // the lock is recursive; the holder is cleared at the outermost release
};

constexpr DWORD kSimLockReportMs = 10000;

class SimStateLock {
 public:
  explicit SimStateLock(SimCameraDevice* d) : d_(d) { d_->Lock(); }
  ~SimStateLock() { d_->Unlock(); }
  SimStateLock(const SimStateLock&) = delete;
  SimStateLock& operator=(const SimStateLock&) = delete;

 private:
  SimCameraDevice* d_;
};

// Power-on values of the controls (also used by PowerCycle), from the state's control configs.
void ResetControls(SimCameraState* s);
// The control configs a device is created with.
void ResetControlConfigs(SimCameraState* s);
// Registers and port at power-on: all zero but the presets (the marker 0xF433 clear).
void ResetRegisters(SimCameraState* s);
// The folder of the backing files: %ProgramData%\QelSim (created when missing).
std::wstring SimStateFolder();

}  // namespace qel::sim
