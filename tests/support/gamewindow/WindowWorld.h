#pragma once
// The game engine over a synthetic copy, drawing on a calibrated frame: for tests that draw
// windows and read their pixels back.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/AppEngine.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "support/gamecopy/GameCopy.h"
#include "support/gamewindow/CalibratedFrame.h"

namespace testsupport {

struct WindowWorld : CalibratedFrame {
  gamecopy::TempDir tmp;
  midp::ReferenceCountedPointer<AppEngine> engine;
  int en = 0, ru = 1;

  // The copy is the shared game data plus what addFiles puts in (strings, fonts, quads...); then
  // the engine with its texts and quads, and GL.
  bool open(const std::function<void(gamecopy::GameCopy&)>& addFiles);
};

}  // namespace testsupport
