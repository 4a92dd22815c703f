#pragma once
// The editor's pictograms: line icons on a 24 x 24 grid, parsed once for the whole process.
#include <string>

#include "ui/Icon.h"

namespace port::editor {

struct Icons {
  qmui::Icon select, hand, area, block, rampMinusX, rampPlusX, bag, checkpoint, zipLine, music, piece, close,
      undo, trash, chevronUp, chevronDown, info, swingBar;
};

// Built on the first call.
const Icons& icons();
// The markup of one icon: each path's data as <path d="…"/>, one after another.
std::string iconMarkup(std::initializer_list<const char*> paths);

}  // namespace port::editor
