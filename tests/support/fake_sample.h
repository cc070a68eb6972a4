// A media sample for tests: a buffer, times and flags, and a visible reference count.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <vector>

#include "com_unknown.h"

class FakeSample final : public qel::dshow::ScopedComObject<IMediaSample> {
 public:
  explicit FakeSample(size_t size) : m_data(size) {}

  // The pointer is into m_data, which is sized once in the constructor and never resized, so it
  // stays valid for the sample's life.
  STDMETHODIMP GetPointer(BYTE** p) override {
    *p = m_data.data();
    return S_OK;
  }
  STDMETHODIMP_(long) GetSize() override { return static_cast<long>(m_data.size()); }
  // GetTime fails with VFW_E_SAMPLE_TIME_NOT_SET until a SetTime call gets both pointers. A later
  // SetTime with either pointer null, e.g. SetTime(&s, nullptr), makes it fail again.
  STDMETHODIMP GetTime(REFERENCE_TIME* s, REFERENCE_TIME* e) override {
    if (!m_timed) return VFW_E_SAMPLE_TIME_NOT_SET;
    *s = m_start;
    *e = m_stop;
    return S_OK;
  }
  STDMETHODIMP SetTime(REFERENCE_TIME* s, REFERENCE_TIME* e) override {
    m_timed = s && e;
    if (m_timed) {
      m_start = *s;
      m_stop = *e;
    }
    return S_OK;
  }
  STDMETHODIMP IsSyncPoint() override { return m_sync ? S_OK : S_FALSE; }
  STDMETHODIMP SetSyncPoint(BOOL b) override {
    m_sync = b;
    return S_OK;
  }
  // Preroll and discontinuity always read as false, and their setters accept the value without
  // storing it.
  STDMETHODIMP IsPreroll() override { return S_FALSE; }
  STDMETHODIMP SetPreroll(BOOL) override { return S_OK; }
  // The length starts at 0 and is stored as given, without comparing it to GetSize.
  STDMETHODIMP_(long) GetActualDataLength() override { return m_actual; }
  STDMETHODIMP SetActualDataLength(long n) override {
    m_actual = n;
    return S_OK;
  }
  // Reports no media type: the out pointer is nulled and S_FALSE returned. SetMediaType accepts a
  // type without storing it.
  STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** mt) override {
    *mt = nullptr;
    return S_FALSE;
  }
  STDMETHODIMP SetMediaType(AM_MEDIA_TYPE*) override { return S_OK; }
  STDMETHODIMP IsDiscontinuity() override { return S_FALSE; }
  STDMETHODIMP SetDiscontinuity(BOOL) override { return S_OK; }
  // Always succeeds, giving 0 and 0 until SetMediaTime got both pointers. Unlike SetTime, a null
  // pointer there keeps the previous values.
  STDMETHODIMP GetMediaTime(LONGLONG* s, LONGLONG* e) override {
    *s = m_mediaStart;
    *e = m_mediaStop;
    return S_OK;
  }
  STDMETHODIMP SetMediaTime(LONGLONG* s, LONGLONG* e) override {
    if (s && e) {
      m_mediaStart = *s;
      m_mediaStop = *e;
    }
    return S_OK;
  }

 private:
  std::vector<BYTE> m_data;
  long m_actual = 0;
  bool m_timed = false, m_sync = false;
  REFERENCE_TIME m_start = 0, m_stop = 0;
  LONGLONG m_mediaStart = 0, m_mediaStop = 0;
};
