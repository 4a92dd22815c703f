#pragma once
// The window framework's quads for a synthetic copy: the control colours and the quad table of
// sliders, arrows, scroll bar, button face, frame, burst and spinner that window tests draw with.
#include "support/gamecopy/EngineData.h"

namespace testsupport {

constexpr unsigned FACE = 0xFF2060D0, FRAME = 0xFFF0E6C8, TRACK = 0xFF404040, THUMB = 0xFFC0C0C0, KNOB = 0xFFFF8000,
                   ARROW = 0xFF20C040, ARROW_OFF = 0xFF808080;

inline gamecopy::QuadTableSpec windowQuadTable() {
  gamecopy::QuadTableSpec q;
  q.groups.resize(72);
  for (int g : {51, 52, 53, 55, 67, 69, 71}) q.groups[static_cast<size_t>(g)].visible = false;
  q.meshes.resize(140);
  for (auto& m : q.meshes) m.visible = false;
  auto mesh = [&](int id, int group, float w, float h, unsigned argb, int anchor = 9, bool visible = true) {
    auto& m = q.meshes[static_cast<size_t>(id)];
    m.group = group, m.layer = 2, m.w = w, m.h = h, m.argb = argb, m.anchor = anchor, m.visible = visible;
  };
  mesh(124, 53, 24, 24, KNOB, 0, false);
  mesh(129, 55, 40, 50, ARROW, 9, false);
  mesh(130, 55, 40, 50, ARROW, 9, false);
  mesh(131, 55, 40, 50, ARROW_OFF, 9, false);
  mesh(132, 55, 40, 50, ARROW_OFF, 9, false);
  mesh(133, 67, 16, 100, TRACK);
  mesh(134, 67, 16, 20, THUMB);
  mesh(136, 69, 180, 60, FACE);
  mesh(137, 71, 0, 0, FRAME);          // the frame, stretched by animations 18 and 19
  mesh(138, 51, 30, 30, 0xFFFFFFFF, 0);  // the burst
  mesh(139, 52, 40, 40, 0xFFFFFF00, 0);  // the spinner
  // The quad layer keeps player 11 for its fade: the table's animations from the twelfth on are
  // players one further, so players 16 to 19 are the table's 15 to 18.
  q.anims.resize(19);
  q.anims[15] = {{138, 4, {{0, 1.0f}, {300, 0.0f}}}};
  q.anims[16] = {{139, 5, {{0, 0.0f}, {1000, 360.0f}}}};
  q.anims[17] = {{137, 2, {{0, 0.0f}, {4096, 4096.0f}}}};
  q.anims[18] = {{137, 3, {{0, 0.0f}, {4096, 4096.0f}}}};
  return q;
}

}  // namespace testsupport
