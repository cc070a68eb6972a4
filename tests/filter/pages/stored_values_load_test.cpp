// The load before a page first shows the remembered values: the INI's values fill only what this
// process does not know yet, a group the INI holds nothing of stays unknown, and a load that did
// not happen copies nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "stored_controls.h"

namespace tandro::test {
namespace {

class LoadStoredValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::fill(std::begin(block.TandroProcAmp), std::end(block.TandroProcAmp), 5);
    std::fill(std::begin(block.TandroCameraControl), std::end(block.TandroCameraControl), -3);
  }
  int Load() {
    return LoadStoredValues(stored, &block, [this](PipeCommand c) {
      commands.push_back(c);
      return loadWorks ? 1 : 0;
    });
  }

  QELRegistryToolParam block = {};
  StoredControlValues stored;
  std::vector<PipeCommand> commands;
  bool loadWorks = true;
};

TEST_F(LoadStoredValuesTest, FillsOnlyTheUnknownSlotsOfBothGroups) {
  stored.procAmp[kBrightness] = 12;
  block.TandroProcAmp[kContrast] = VALUE_NOT_STORED;
  EXPECT_EQ(Load(), kProcAmpValueCount - 2 + kCameraControlValueCount);
  EXPECT_EQ(commands, std::vector<PipeCommand>{CMD_LOAD_TANDRO});
  EXPECT_EQ(stored.procAmp[kBrightness], 12) << "this process's value wins";
  EXPECT_EQ(stored.procAmp[kContrast], VALUE_NOT_STORED) << "nothing stored there either";
  EXPECT_EQ(stored.procAmp[kSaturation], 5);
  EXPECT_EQ(stored.cameraControl[kExposure], -3);
}

TEST_F(LoadStoredValuesTest, AGroupTheIniHoldsNothingOfStaysUnknown) {
  std::fill(std::begin(block.TandroProcAmp), std::end(block.TandroProcAmp), 0);
  EXPECT_EQ(Load(), kCameraControlValueCount);
  for (int32_t v : stored.procAmp) EXPECT_EQ(v, VALUE_NOT_STORED) << "no zeros to save later";
}

TEST_F(LoadStoredValuesTest, NoLoadNoCopy) {
  loadWorks = false;
  EXPECT_EQ(Load(), 0);
  for (int32_t v : stored.cameraControl) EXPECT_EQ(v, VALUE_NOT_STORED);
  commands.clear();
  EXPECT_EQ(LoadStoredValues(stored, nullptr, [this](PipeCommand c) {
              commands.push_back(c);
              return 1;
            }),
            0);
  EXPECT_TRUE(commands.empty()) << "no block, no broker command";
}

}  // namespace
}  // namespace tandro::test
