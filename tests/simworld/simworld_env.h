// The environment every simworld test program runs in: COM initialised, the device enumerator
// stand-in installed and the probe virtual camera registered, all undone at the end.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "stand_in_install.h"

namespace simworld {

class SimWorldEnvironment : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;
  static StandInInstall* StandIn();

 private:
  bool m_comInit = false;
  HMODULE m_probe = nullptr;
};

}  // namespace simworld
