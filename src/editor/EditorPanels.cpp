// The panels that follow the tool and the selection: the palette, the area, the inspector's
// window, the surface chip and the surface chooser; the palette grid and selecting in an area.
#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "editor/DocOps.h"
#include "editor/EditorApp.h"
#include "editor/EditorIcons.h"
#include "editor/MapUnits.h"
#include "ui/LauncherLook.h"
#include "ui/Widgets.h"

namespace port::editor {

namespace {

ImTextureRef textureRef(SDL_Texture* t) { return ImTextureRef(static_cast<ImTextureID>(reinterpret_cast<intptr_t>(t))); }

float overlap(ImVec2 a0, ImVec2 a1, ImVec2 b0, ImVec2 b1) {
  const float w = std::min(a1.x, b1.x) - std::max(a0.x, b0.x);
  const float h = std::min(a1.y, b1.y) - std::max(a0.y, b0.y);
  return w > 0 && h > 0 ? w * h : 0;
}

}  // namespace

ImVec2 inspectorCorner(ImVec2 boxMin, ImVec2 boxMax, ImVec2 canvasPos, ImVec2 canvasSize, float w, float h,
                       float bottomRoom, float s, std::vector<std::array<float, 4>> const& panels) {
  const float g = 14 * s, m = 16 * s;
  const float x0 = canvasPos.x + m, x1 = std::max(x0, canvasPos.x + canvasSize.x - m - w);
  const float y0 = canvasPos.y + m, y1 = std::max(y0, canvasPos.y + canvasSize.y - m - h - bottomRoom);
  const float midX = (boxMin.x + boxMax.x - w) / 2, midY = (boxMin.y + boxMax.y - h) / 2;
  std::vector<ImVec2> candidates = {{midX, boxMin.y - g - h}, {midX, boxMax.y + g}, {boxMax.x + g, midY}, {boxMin.x - g - w, midY}};
  for (size_t i = 0; i < 4; ++i)
    for (auto const& p : panels) {
      candidates.push_back({p[2] + g, candidates[i].y});
      candidates.push_back({p[0] - g - w, candidates[i].y});
      candidates.push_back({candidates[i].x, p[3] + g});
      candidates.push_back({candidates[i].x, p[1] - g - h});
    }
  ImVec2 best{0, 0};
  float bestOverlap = 0;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const ImVec2 c(std::clamp(candidates[i].x, x0, x1), std::clamp(candidates[i].y, y0, y1));
    const ImVec2 e(c.x + w, c.y + h);
    float o = overlap(c, e, boxMin, boxMax);
    for (auto const& p : panels) o += overlap(c, e, ImVec2(p[0], p[1]), ImVec2(p[2], p[3]));
    // What would have to scroll out of sight below the view counts as covered too.
    o += std::max(0.0f, e.y - (canvasPos.y + canvasSize.y - m - bottomRoom)) * w;
    if (i == 0 || o < bestOverlap - 1) {
      best = c;
      bestOverlap = o;
    }
  }
  return best;
}

void Editor::notePanel() {
  const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
  panels.rects.push_back({pos.x, pos.y, pos.x + size.x, pos.y + size.y});
}

bool chipCorner(std::array<float, 4> const& r, int type, float n, ImVec2 canvasPos, ImVec2 canvasSize,
                std::array<float, 4> const& inspector, float s, ImVec2* out) {
  const float left = r[0], top = r[1], right = r[2], bottom = r[3];
  ImVec2 p = type == 0 && right - left > 3 * n && bottom - top > 2 * n ? ImVec2(right - 14 * s - n, top + 14 * s)
                                                                         : ImVec2(right + 12 * s, top);
  if (p.x < canvasPos.x || p.y < canvasPos.y || p.x + n > canvasPos.x + canvasSize.x || p.y + n > canvasPos.y + canvasSize.y)
    return false;
  if (overlap(p, ImVec2(p.x + n, p.y + n), ImVec2(inspector[0], inspector[1]), ImVec2(inspector[2], inspector[3])) > 0)
    return false;
  *out = p;
  return true;
}

void setSurface(Shape& shape, int piece) { shape.material = (piece << 8) | (shape.material & 0xff); }

void Editor::palettePanel() {
  if (tool != 10) return;
  const float s = uiScale;
  const float top = 12 * s + std::max(panels.levelPanelBottom, view.canvasPos.y + 16 * s);
  const float height = (view.canvasPos.y + view.canvasSize.y - 16 * s) - 64 * s - top;
  if (height < 140 * s) return;
  beginFloat("##pieces", ImVec2(view.canvasPos.x + 16 * s, top), ImVec2(0, 0), 324 * s, 14, height, false);
  platform::panelTouchScroll(uiScale);
  ImGui::PushFont(qmui::GetFonts().bold, 0);
  ImGui::TextUnformatted(tr("Palette pieces", "Куски палитры"));
  ImGui::PopFont();
  const std::string line = std::string(tr("chapter ", "глава ")) + chapterTitle(doc.palette) +
                           tr(" · pick a piece, then click the map", " · выберите кусок, потом щелчок по полю");
  caption(line.c_str());
  if (pieces.jobPid != 0) previewProgress(ImGui::GetContentRegionAvail().x / s);
  const int picked = pieceGrid(-1, false);
  if (picked >= 0) pieceId = picked;
  notePanel();
  ImGui::PopStyleVar();
  ImGui::End();
}

void Editor::areaPanel() {
  if (!areaShown || areaDrag) return;
  const float s = uiScale;
  const float x0 = std::min(area[0], area[2]), x1 = std::max(area[0], area[2]);
  const float y0 = std::min(area[1], area[3]), y1 = std::max(area[1], area[3]);
  const float ty = view.toScreen(0, y1).y, by = view.toScreen(0, y0).y, mx = view.toScreen((x0 + x1) / 2, 0).x;
  // Above the area, else below it; moved aside where it would cover the inspector (as placed last
  // frame: the inspector does not move for the bar), and kept inside the view.
  const ImVec2 bar = panels.areaBarSize;
  const float left = view.canvasPos.x + 16 * s,
              right = std::max(left, view.canvasPos.x + view.canvasSize.x - 16 * s - bar.x);
  const float top = view.canvasPos.y + 16 * s,
              bottom = std::max(top, view.canvasPos.y + view.canvasSize.y - 16 * s - bar.y);
  std::vector<ImVec2> places;
  for (float y : {ty - 12 * s - bar.y, by + 12 * s, panels.inspectorRect[1] - 12 * s - bar.y,
                  panels.inspectorRect[3] + 12 * s}) {
    places.push_back({mx - bar.x / 2, y});
    places.push_back({panels.inspectorRect[0] - 12 * s - bar.x, y});
    places.push_back({panels.inspectorRect[2] + 12 * s, y});
  }
  ImVec2 at = places.front();
  float least = FLT_MAX;
  for (ImVec2 p : places) {
    p = ImVec2(std::clamp(p.x, left, right), std::clamp(p.y, top, bottom));
    const float o =
        overlap(p, ImVec2(p.x + bar.x, p.y + bar.y), ImVec2(panels.inspectorRect[0], panels.inspectorRect[1]),
                ImVec2(panels.inspectorRect[2], panels.inspectorRect[3]));
    if (o < least - 1) {
      least = o;
      at = p;
    }
  }
  beginFloat("##area", at, ImVec2(0, 0), 0, 8, 0, false);
  ImGui::AlignTextToFramePadding();
  ImGui::Text("%.2f × %.2f", x1 - x0, y1 - y0);
  ImGui::SameLine();
  const bool fillable = sel.kind == Kind::shape || sel.kind == Kind::piece;  // a shape or a piece
  ImGui::BeginDisabled(!fillable);
  if (qmui::Button(tr("Fill with selected", "Заполнить выбранным"), qmui::ButtonKind::Secondary)) fillArea();
  ImGui::EndDisabled();
  if (!gesture.touchSeen && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", tr("copies of the selected block or piece, at their size",
                               "копии выбранной коробки или куска — шагом их размера"));
  ImGui::SameLine();
  if (qmui::Button(tr("Remove tiles", "Удалить тайлы"), qmui::ButtonKind::Secondary)) clearArea();
  ImGui::SameLine();
  if (qmui::Button(tr("Select all inside", "Выделить всё внутри"), qmui::ButtonKind::Secondary)) selectInArea();
  if (!gesture.touchSeen && ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", tr("blocks, ramps, pieces and objects wholly inside — to drag as a group",
                               "коробки, рампы, куски и объекты целиком в области — тянуть группой"));
  ImGui::SameLine();
  ImGui::BeginDisabled(areaPid != 0);
  if (qmui::Button(tr("As in the game", "Как в игре"), qmui::ButtonKind::Secondary)) previewArea();
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (iconButton("##clear", icons().close, ImGui::GetFrameHeight(), 0xffbcb2b0, 0, tr("Clear the area", "Снять область")))
    areaShown = false;
  if (areaPid != 0) caption(tr("the game is drawing the area…", "игра рисует область…"));
  panels.areaBarSize = ImGui::GetWindowSize();
  ImGui::PopStyleVar();
  ImGui::End();
}

void Editor::inspectorPanel() {
  panels.inspectorRect = {};
  if (!selValid(doc.map, sel)) return;
  const float s = uiScale;
  ImVec2 boxMin, boxMax;
  if (!boundsOf(sel, &boxMin, &boxMax)) return;
  for (Sel const& e : selection()) {
    ImVec2 a, b;
    if (!boundsOf(e, &a, &b)) continue;
    boxMin = ImVec2(std::min(boxMin.x, a.x), std::min(boxMin.y, a.y));
    boxMax = ImVec2(std::max(boxMax.x, b.x), std::max(boxMax.y, b.y));
  }
  float room = 0;
  if (showTop && showGraphics && doc.open && view.canvasSize.x >= 232 * s && view.canvasSize.y >= 360 * s)
    room = 120 * s + std::max(panels.viewBarSize.y + 12 * s, 56 * s) + 12 * s;
  const ImVec2 corner = inspectorCorner(boxMin, boxMax, view.canvasPos, view.canvasSize, 312 * s,
                                        panels.inspectorHeight, room, s, panels.rects);
  const ImGuiIO& io = ImGui::GetIO();
  const bool through = io.KeyCtrl && !io.WantTextInput;
  if (through) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 0.25f);
  // Taller than the view leaves it: the rest scrolls.
  const float tallest = std::max(view.canvasPos.y + view.canvasSize.y - 16 * s - room - corner.y, 120 * s);
  beginFloat("##inspector", corner, ImVec2(0, 0), 312 * s, 14, 0, through, panels.inspectorHeight > tallest ? tallest : 0);
  inspectorBody();
  const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
  // Placed by the height its contents want, not the one the view cut them to.
  panels.inspectorHeight = std::max(
      size.y, ImGui::GetCurrentWindow()->ContentSize.y + 2 * ImGui::GetCurrentWindow()->WindowPadding.y);
  panels.inspectorRect = {pos.x, pos.y, pos.x + size.x, pos.y + size.y};
  ImGui::PopStyleVar();
  ImGui::End();
  if (through) ImGui::PopStyleVar();
}

void Editor::surfaceChip() {
  if (sel.kind != Kind::shape || !selValid(doc.map, sel) || !group.empty() || gesture.dragArmed ||
      gesture.resizeEdges != 0 || areaDrag || paletteUse.empty())
    return;
  Shape& shape = doc.map.shapes[static_cast<size_t>(sel.index)];
  if (shape.strip != 0) return;
  const float s = uiScale;
  const float c = (gesture.touchSeen ? 44 : 32) * s, n = c + 2 * 3 * s;
  const ImVec2 lt = view.toScreen(units(shape.minX), units(shape.maxY)),
               rb = view.toScreen(units(shape.maxX), units(shape.minY));
  ImVec2 at;
  if (!chipCorner({lt.x, lt.y, rb.x, rb.y}, shape.type, n, view.canvasPos, view.canvasSize,
                  panels.inspectorRect, s, &at))
    return;
  beginFloat("##surfacechip", at, ImVec2(0, 0), 0, 3, 0, false);
  const char* tip = tr("Surface — a palette piece over the whole shape", "Поверхность — кусок палитры на всю форму");
  SDL_Texture* texture = nullptr;
  ImVec2 size;
  bool clicked = false;
  if (shape.material > 255 && frontTexture(shape.material >> 8, &texture, &size)) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    clicked = ImGui::InvisibleButton("##surface", ImVec2(c, c));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (ImGui::IsItemHovered()) dl->AddRectFilled(p, ImVec2(p.x + c, p.y + c), 0xff514137, 6 * s);
    dl->AddImageRounded(textureRef(texture), ImVec2(p.x + 2 * s, p.y + 2 * s), ImVec2(p.x + c - 2 * s, p.y + c - 2 * s),
                        ImVec2(0, 0), ImVec2(1, 1), 0xffffffff, 5 * s);
    if (!gesture.touchSeen && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tip);
  } else {
    clicked = iconButton("##surface", icons().piece, c, 0xffd9d9d9, 0xff312721, tip);
  }
  if (clicked) {
    panels.surfacePick = true;
    panels.surfacePickAt = ImVec2(at.x, at.y + n + 6 * s);
  }
  ImGui::PopStyleVar();
  ImGui::End();
}

void Editor::surfaceChooser() {
  const float s = uiScale;
  if (panels.surfacePick) {
    panels.surfacePick = false;
    ImGui::OpenPopup("##surface");
    const ImVec2 far(view.canvasPos.x + view.canvasSize.x - 300 * s, view.canvasPos.y + view.canvasSize.y - 520 * s);
    ImGui::SetNextWindowPos(ImVec2(std::max(std::min(panels.surfacePickAt.x, far.x), view.canvasPos.x),
                                   std::max(std::min(panels.surfacePickAt.y, far.y), view.canvasPos.y)));
  }
  ImGui::SetNextWindowSizeConstraints(ImVec2(300 * s, 0), ImVec2(300 * s, 520 * s));
  if (!ImGui::BeginPopup("##surface")) return;
  if (sel.kind != Kind::shape || !selValid(doc.map, sel)) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  Shape& shape = doc.map.shapes[static_cast<size_t>(sel.index)];
  ImGui::PushFont(qmui::GetFonts().bold, 0);
  ImGui::TextUnformatted(tr("Surface", "Поверхность"));
  ImGui::PopFont();
  caption(tr("The piece's facade is repeated over the whole front, its roof over the top (a ramp's slope), cut at the "
             "edges. Buildings and facades with a flat roof fit.",
             "Фасад куска ляжет копиями на всю лицевую сторону, его крыша — по верху (у рампы — по скосу), по краям "
             "копии обрезаются. Подойдут дома и фасады с плоской крышей."));
  if (pieces.jobPid != 0) {
    caption(tr("The chapter's piece previews are still being made — the tiles show up by themselves when they are ready.",
               "Картинки кусков этой главы ещё рисуются — плитки появятся сами, когда будут готовы."));
    previewProgress(ImGui::GetContentRegionAvail().x / s);
  } else {
    bool any = false;
    for (auto const& [id, use] : paletteUse) {
      auto f = pieces.faces.find(id);
      if (f != pieces.faces.end() && f->second.hasFront) any = true;
    }
    if (!any)
      caption(pieces.faces.empty()
                  ? tr("The piece previews were not finished — open the level again and they are made anew.",
                       "Картинки кусков нарисованы не до конца — откройте уровень заново, и они нарисуются снова.")
                  : tr("No piece of this chapter has a facade: none of them makes a surface.",
                       "У кусков этой главы нет фасада: поверхность из них не сложить."));
  }
  if (shape.material > 255 &&
      qmui::Button(tr("No surface", "Без поверхности"), qmui::ButtonKind::Secondary, ImVec2(-FLT_MIN, 0))) {
    pushUndo(&doc);
    setSurface(doc.map.shapes[static_cast<size_t>(sel.index)], 0);
    ImGui::CloseCurrentPopup();
  }
  const int picked = pieceGrid(shape.material >> 8, true);
  if (picked >= 0 && picked <= 8388607) {
    pushUndo(&doc);
    setSurface(doc.map.shapes[static_cast<size_t>(sel.index)], picked);
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

}  // namespace port::editor
