// The entropy bit reader against a plain model of the unstuffed stream: whatever mix of refills
// and skips runs, the bits it hands out are the stream's, then 1-bits from a marker or the end.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "jpeg_bit_reader.h"
#include "jpeg_test_support.h"

namespace {

using jpegtest::GuardedBuffer;

// The bits a reader of `data` must hand out: bytes up to the first 0xFF that is not followed by
// 0x00 (or the end), 0xFF 0x00 read as 0xFF; `padding` 1-bits after that.
std::vector<int> StreamBits(const std::vector<uint8_t>& data, size_t padding) {
  std::vector<int> bits;
  for (size_t i = 0; i < data.size(); ++i) {
    const uint8_t byte = data[i];
    if (byte == 0xFF) {
      if (i + 1 >= data.size() || data[i + 1] != 0x00) break;
      ++i;
    }
    for (int b = 7; b >= 0; --b) bits.push_back((byte >> b) & 1);
  }
  bits.insert(bits.end(), padding, 1);
  return bits;
}

enum class Refill { kFillBelow32, kTopUp, kMixed };

// Data of some length with 0xFF 0x00 pairs, and maybe a marker, at random places, some dense and
// some far apart (so the quick eight-byte refill runs between them).
std::vector<uint8_t> RandomData(std::mt19937& rng) {
  std::vector<uint8_t> data(rng() % 160);
  const uint32_t spacing = 4u << (rng() % 5);
  for (auto& b : data) {
    const uint32_t r = rng() % spacing;
    b = r == 0 ? 0xFF : r == 1 ? 0x00 : static_cast<uint8_t>(rng() % 255);
  }
  for (size_t i = 0; i + 1 < data.size(); ++i) {
    if (data[i] == 0xFF) data[i + 1] = (rng() % 8 == 0) ? 0xD0 : 0x00;
  }
  return data;
}

TEST(JpegBitReader, HandsOutTheUnstuffedStreamWhateverTheRefills) {
  const struct {
    const char* name;
    Refill refill;
  } cases[] = {
      {"fill below 32 bits", Refill::kFillBelow32},
      {"top up before every read", Refill::kTopUp},
      {"both in turn", Refill::kMixed},
  };
  for (const auto& c : cases) {
    std::mt19937 rng(17);
    for (int n = 0; n < 4000; ++n) {
      const std::vector<uint8_t> data = RandomData(rng);
      GuardedBuffer input(data);
      const std::vector<int> expected = StreamBits(data, 4096);
      JpegBitReader br{0, 0, false, input.data(), input.data() + input.size()};
      size_t position = 0;
      while (position < data.size() * 8 + 200) {
        const bool topUp =
            c.refill == Refill::kTopUp || (c.refill == Refill::kMixed && (rng() & 1) != 0);
        if (topUp) {
          br.TopUp();
          ASSERT_GE(br.count, 56) << c.name << ", data " << n;
        } else if (br.count < 32) {
          br.Fill();
          ASSERT_GE(br.count, 56) << c.name << ", data " << n;
        }
        ASSERT_LE(br.count, 64) << c.name << ", data " << n;
        // Some rounds take nothing, so one refill can meet the full buffer another left.
        const int32_t take = static_cast<int32_t>(rng() % 17);
        if (take == 0) continue;
        uint32_t want = 0;
        for (int32_t i = 0; i < take; ++i) want = want << 1 | expected[position + i];
        ASSERT_EQ(want, br.Peek(take)) << c.name << ", data " << n << ", bit " << position;
        br.Skip(take);
        position += take;
      }
    }
  }
}

}  // namespace
