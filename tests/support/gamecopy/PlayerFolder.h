// One player folder for a whole test program, fixed before anything asks for it:
//   testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/gamecopy/GameCopy.h"

namespace gamecopy {

class PlayerFolder : public testing::Environment {
 public:
  void SetUp() override { ::setenv("OSTREL_DATA", (dir_.path() + "/data").c_str(), 1); }

 private:
  TempDir dir_;
};

}  // namespace gamecopy
