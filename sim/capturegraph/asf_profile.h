// The Windows Media profile objects of the ASF writer stand-in (Wine's profile manager is a stub):
// a profile of streams, each stream's settings and media type, read and written through the
// interfaces the system's code uses on Windows.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "asf_interfaces.h"
#include "com_ptr.h"
#include "com_unknown.h"

namespace qel::simcapgraph {

class WmStreamConfig final
    : public qel::dshow::ComObject<IWMStreamConfig, qel::utility::IWMVideoMediaProps> {
 public:
  WmStreamConfig(const GUID& type, WORD number, DWORD bitrate);

  // IWMStreamConfig
  STDMETHODIMP GetStreamType(GUID* type) override;
  STDMETHODIMP GetStreamNumber(WORD* number) override;
  STDMETHODIMP SetStreamNumber(WORD number) override;
  STDMETHODIMP GetStreamName(WCHAR* name, WORD* length) override;
  STDMETHODIMP SetStreamName(LPCWSTR_WMSDK_TYPE_SAFE name) override;
  STDMETHODIMP GetConnectionName(WCHAR* name, WORD* length) override;
  STDMETHODIMP SetConnectionName(LPCWSTR_WMSDK_TYPE_SAFE name) override;
  STDMETHODIMP GetBitrate(DWORD* bitrate) override;
  STDMETHODIMP SetBitrate(DWORD bitrate) override;
  STDMETHODIMP GetBufferWindow(DWORD* ms) override;
  STDMETHODIMP SetBufferWindow(DWORD ms) override;
  // IWMMediaProps / IWMVideoMediaProps
  STDMETHODIMP GetType(GUID* type) override { return GetStreamType(type); }
  STDMETHODIMP GetMediaType(WM_MEDIA_TYPE* type, DWORD* bytes) override;
  STDMETHODIMP SetMediaType(WM_MEDIA_TYPE* type) override;
  STDMETHODIMP GetMaxKeyFrameSpacing(LONGLONG* time) override;
  STDMETHODIMP SetMaxKeyFrameSpacing(LONGLONG time) override;
  STDMETHODIMP GetQuality(DWORD* quality) override;
  STDMETHODIMP SetQuality(DWORD quality) override;

  // The media type's fields and format block.
  WM_MEDIA_TYPE Type() const;
  const std::vector<BYTE>& Format() const { return m_format; }
  // A copy of any stream configuration, read through its interfaces.
  static HRESULT CopyOf(IWMStreamConfig* source, qel::dshow::ComPtr<WmStreamConfig>* out);

 private:
  ~WmStreamConfig() override = default;
  IUnknown* QueryMore(REFIID riid) override;  // IWMMediaProps

  GUID m_type;
  WORD m_number;
  DWORD m_bitrate;
  DWORD m_bufferWindow = 3000;
  std::wstring m_name, m_connection;
  WM_MEDIA_TYPE m_mt{};  // pbFormat unused: the block is m_format
  std::vector<BYTE> m_format;
  LONGLONG m_keySpacing = 80000000;
  DWORD m_quality = 0;
};

class WmProfile final : public qel::dshow::ComObject<IWMProfile> {
 public:
  // The writer's own profile before any configuration: an audio stream (number 1) and a video
  // stream (number 2, 320x240), as Windows's writer starts with one of each.
  static qel::dshow::ComPtr<WmProfile> Default();
  // A copy of any profile, read through its interfaces.
  static HRESULT CopyOf(IWMProfile* source, qel::dshow::ComPtr<WmProfile>* out);
  WmProfile() = default;

  const std::vector<qel::dshow::ComPtr<WmStreamConfig>>& Streams() const { return m_streams; }

  STDMETHODIMP GetVersion(WMT_VERSION* version) override;
  STDMETHODIMP GetName(WCHAR* name, DWORD* length) override;
  STDMETHODIMP SetName(const WCHAR* name) override;
  STDMETHODIMP GetDescription(WCHAR* text, DWORD* length) override;
  STDMETHODIMP SetDescription(const WCHAR* text) override;
  STDMETHODIMP GetStreamCount(DWORD* count) override;
  STDMETHODIMP GetStream(DWORD index, IWMStreamConfig** config) override;
  STDMETHODIMP GetStreamByNumber(WORD number, IWMStreamConfig** config) override;
  STDMETHODIMP RemoveStream(IWMStreamConfig* config) override;
  STDMETHODIMP RemoveStreamByNumber(WORD number) override;
  STDMETHODIMP AddStream(IWMStreamConfig* config) override;
  STDMETHODIMP ReconfigStream(IWMStreamConfig* config) override;
  STDMETHODIMP CreateNewStream(REFGUID type, IWMStreamConfig** config) override;
  STDMETHODIMP GetMutualExclusionCount(DWORD* count) override;
  STDMETHODIMP GetMutualExclusion(DWORD, IWMMutualExclusion**) override { return E_NOTIMPL; }
  STDMETHODIMP RemoveMutualExclusion(IWMMutualExclusion*) override { return E_NOTIMPL; }
  STDMETHODIMP AddMutualExclusion(IWMMutualExclusion*) override { return E_NOTIMPL; }
  STDMETHODIMP CreateNewMutualExclusion(IWMMutualExclusion**) override { return E_NOTIMPL; }

 private:
  ~WmProfile() override = default;
  int IndexOf(WORD number) const;

  std::wstring m_name = L"Simulated ASF writer profile", m_description;
  std::vector<qel::dshow::ComPtr<WmStreamConfig>> m_streams;
};

}  // namespace qel::simcapgraph
