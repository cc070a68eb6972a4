// IKsTopologyInfo, through which a kernel-streaming capture filter lists its topology nodes (the
// UVC extension unit among them). mingw-w64 lacks vidcap.h, so the interface is declared here from
// its published method order; the camera filters of the simulated world answer it too.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <ks.h>

// {720D4AC0-7533-11D0-A5D6-28DB04C10000}
inline constexpr IID kIID_IKsTopologyInfo = {
    0x720d4ac0, 0x7533, 0x11d0, {0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00}};

// The node type of a device-specific unit: a UVC extension unit's node.
// {941C7AC0-C559-11D0-8A2B-00A0C9255AC1}
inline constexpr GUID kKsNodeTypeDevSpecific = {
    0x941c7ac0, 0xc559, 0x11d0, {0x8a, 0x2b, 0x00, 0xa0, 0xc9, 0x25, 0x5a, 0xc1}};
// The node type of a UVC processing unit (the image controls).
// {DFF229E5-F70F-11D0-B917-00A0C9223196}
inline constexpr GUID kKsNodeTypeVideoProcessing = {
    0xdff229e5, 0xf70f, 0x11d0, {0xb9, 0x17, 0x00, 0xa0, 0xc9, 0x22, 0x31, 0x96}};

struct IKsTopologyInfo : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_NumCategories(DWORD* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Category(DWORD index, GUID* category) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NumConnections(DWORD* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ConnectionInfo(DWORD index,
                                                       KSTOPOLOGY_CONNECTION* connection) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NodeName(DWORD node, WCHAR* name, DWORD bufferSize,
                                                 DWORD* nameLength) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NumNodes(DWORD* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_NodeType(DWORD node, GUID* type) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateNodeInstance(DWORD node, REFIID iid, void** object) = 0;
};
