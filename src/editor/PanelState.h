#pragma once
// The editor's floating panels over the map view as they stood when last drawn, and the requests
// that open one of their popups in a later frame.
#include <imgui.h>

#include <array>
#include <string>
#include <vector>

namespace port::editor {

struct PanelState {
  // The level panel's fold, where panels ended this frame, a status text the user closed, the
  // top view's selected point and its depth drag.
  bool levelPanelOpen = true;
  float levelPanelBottom = 0, actionsBottom = 0;
  std::string statusHidden;
  ImVec2 topPoint{-1, -1};
  bool depthDrag = false, depthUndoPushed = false;
  float depthPressY = 0, depthPressZ = 0;
  // The inspector as it stood in the previous frame (left, top, right, bottom).
  float inspectorHeight = 0;
  std::array<float, 4> inspectorRect{};
  // The view bar's and the area bar's sizes as last drawn.
  ImVec2 viewBarSize{0, 0}, areaBarSize{0, 0};
  // This frame's panels drawn before the inspector (left, top, right, bottom), which it keeps clear of.
  std::vector<std::array<float, 4>> rects;
  // The surface chooser's request for this frame and where it opens.
  bool surfacePick = false;
  ImVec2 surfacePickAt{0, 0};
  // The cover popup asked for by a demo; an info popup a demo asked for, and the GUI frame it
  // opens at.
  bool coverRequest = false;
  std::string infoRequest;
  int infoRequestFrame = 0;
  // The palette groups the grid has opened by itself once.
  std::vector<int> groupsOpened;
};

}  // namespace port::editor
