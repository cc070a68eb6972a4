// One simworld environment per test program.
#include "simworld_env.h"

static const auto* const g_simWorldEnv =
    ::testing::AddGlobalTestEnvironment(new simworld::SimWorldEnvironment);
