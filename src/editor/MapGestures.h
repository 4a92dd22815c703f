#pragma once
// What the pointer and the fingers are doing on the editor's map view between frames.
#include <imgui.h>

#include <cstdint>
#include <map>

namespace port::editor {

struct MapGestures {
  // Fingers now on a touch screen (screen points by finger id), and whether any finger event
  // has arrived since the editor started.
  std::map<int64_t, ImVec2> touches;
  bool touchSeen = false;
  // The drag of the selection (armed by a press on it; its undo snapshot taken once it moves),
  // a resize by the box's edges (1 left, 2 right, 4 bottom, 8 top) and the long press.
  bool dragArmed = false, dragUndo = false;
  ImVec2 dragLast{0, 0};
  int resizeEdges = 0;
  bool holdFired = false;
  // The two-finger gesture: the map point under the fingers' middle, and zoom and distance as
  // it began.
  bool pinchActive = false, pinchUsed = false;
  ImVec2 pinchAnchor{0, 0};
  float pinchZoom = 0, pinchDistance = 0;
};

}  // namespace port::editor
