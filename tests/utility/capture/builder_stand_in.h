// Puts the capture graph builder stand-in (simcapgraph.dll beside the test) in place of Wine's
// builder for one test program, and gives the builder's key back as it was at the end: the other
// tests of the prefix build their graphs with Wine's own builder.
#pragma once

#include <windows.h>

#include <string>

namespace capture_test {

// The default value of CLSID_CaptureGraphBuilder2's InprocServer32 key.
std::wstring BuilderServer();

class BuilderStandIn {
 public:
  BuilderStandIn();
  ~BuilderStandIn();
  BuilderStandIn(const BuilderStandIn&) = delete;
  BuilderStandIn& operator=(const BuilderStandIn&) = delete;

  bool ok() const { return m_ok; }
  // The stand-in's record file; cleared by ClearRecord.
  std::wstring RecordPath() const;
  std::string Record() const;
  void ClearRecord() const;

 private:
  HMODULE m_dll = nullptr;
  bool m_wasInstalled = false;
  bool m_ok = false;
};

}  // namespace capture_test
