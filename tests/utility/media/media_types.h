// Video media types and samples for driving the renderer and the still capture directly.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fake_sample.h"
#include "media_type.h"

namespace media_test {

enum class Subtype { kYuy2, kRgb24, kMjpg, kI420 };

inline qel::dshow::MediaType VideoType(Subtype subtype, LONG width, LONG height) {
  qel::dshow::MediaType mt;
  switch (subtype) {
    case Subtype::kYuy2:
      qel::dshow::BuildVideoInfoType(&mt, width, height, 16, qel::dshow::MakeFourcc('Y', 'U', 'Y', '2'), 333333);
      break;
    case Subtype::kRgb24:
      qel::dshow::BuildVideoInfoType(&mt, width, height, 24, BI_RGB, 333333);
      break;
    case Subtype::kMjpg:
      qel::dshow::BuildVideoInfoType(&mt, width, height, 24, qel::dshow::MakeFourcc('M', 'J', 'P', 'G'), 333333);
      break;
    case Subtype::kI420:
      qel::dshow::BuildVideoInfoType(&mt, width, height, 12, qel::dshow::MakeFourcc('I', '4', '2', '0'), 333333);
      break;
  }
  return mt;
}

// A sample holding the bytes, its actual length the byte count.
inline std::unique_ptr<FakeSample> NewSample(const std::vector<uint8_t>& bytes, size_t length) {
  auto sample = std::make_unique<FakeSample>(bytes.size());
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  std::memcpy(data, bytes.data(), bytes.size());
  sample->SetActualDataLength(static_cast<long>(length));
  return sample;
}

}  // namespace media_test
