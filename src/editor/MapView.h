#pragma once
// The editor's map view as a camera: the map point at its middle, its scale and the rectangle it
// fills on screen, and the mapping between map units and screen pixels (map y grows upwards).
#include <imgui.h>

namespace port::editor {

struct MapView {
  ImVec2 center{0, 0};
  // Screen pixels per map unit.
  float zoom = 4;
  // Written by the map view every frame.
  ImVec2 canvasPos{0, 0}, canvasSize{0, 0};

  ImVec2 toScreen(float x, float y) const;
  ImVec2 toMap(ImVec2 screen) const;
};

}  // namespace port::editor
