// The panels that follow the tool and the selection: the palette, the area, the inspector's
// window, the surface chip and the surface chooser; the palette grid and selecting in an area.
#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "editor/DocOps.h"
#include "editor/EditorApp.h"
#include "editor/EditorIcons.h"
#include "ui/LauncherLook.h"
#include "ui/Widgets.h"

namespace port::editor {

namespace {

float units(int32_t fixed) { return static_cast<float>(fixed) / 65536.0f; }

ImTextureRef textureRef(SDL_Texture* t) { return ImTextureRef(static_cast<ImTextureID>(reinterpret_cast<intptr_t>(t))); }

float overlap(ImVec2 a0, ImVec2 a1, ImVec2 b0, ImVec2 b1) {
  const float w = std::min(a1.x, b1.x) - std::max(a0.x, b0.x);
  const float h = std::min(a1.y, b1.y) - std::max(a0.y, b0.y);
  return w > 0 && h > 0 ? w * h : 0;
}

const char* const kGroupNames[9][2] = {
    {"Buildings — tops with a roof", "Дома — верх с крышей"},
    {"Buildings — corners and ends", "Дома — углы и торцы"},
    {"Buildings — sections and floors", "Дома — секции и этажи"},
    {"Flat walls and signs", "Плоские стены и вывески"},
    {"Roofs, ledges, railings", "Крыши, карнизы, перила"},
    {"Frames, cranes, scaffolds", "Каркасы, краны, леса"},
    {"Props", "Мелочи"},
    {"Background", "Фон"},
    {"Other", "Прочее"},
};

}  // namespace

ImVec2 inspectorCorner(ImVec2 boxMin, ImVec2 boxMax, ImVec2 canvasPos, ImVec2 canvasSize, float w, float h,
                       float bottomRoom, float s) {
  const float g = 14 * s, m = 16 * s;
  const float x0 = canvasPos.x + m, x1 = std::max(x0, canvasPos.x + canvasSize.x - m - w);
  const float y0 = canvasPos.y + m, y1 = std::max(y0, canvasPos.y + canvasSize.y - m - h - bottomRoom);
  const float midX = (boxMin.x + boxMax.x - w) / 2, midY = (boxMin.y + boxMax.y - h) / 2;
  const ImVec2 candidates[4] = {{midX, boxMin.y - g - h}, {midX, boxMax.y + g}, {boxMax.x + g, midY}, {boxMin.x - g - w, midY}};
  ImVec2 best{0, 0};
  float bestOverlap = 0;
  for (int i = 0; i < 4; ++i) {
    const ImVec2 c(std::clamp(candidates[i].x, x0, x1), std::clamp(candidates[i].y, y0, y1));
    const float o = overlap(c, ImVec2(c.x + w, c.y + h), boxMin, boxMax);
    if (i == 0 || o < bestOverlap - 1) {
      best = c;
      bestOverlap = o;
    }
  }
  return best;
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

const char* pieceGroupName(int group) {
  group = std::clamp(group, 0, 8);
  return tr(kGroupNames[group][0], kGroupNames[group][1]);
}

void setSurface(Shape& shape, int piece) { shape.material = (piece << 8) | (shape.material & 0xff); }

int Editor::pieceTiles(std::vector<std::pair<int, int>> const& pieces, int selected) {
  const float s = uiScale;
  const float side = std::max((ImGui::GetContentRegionAvail().x - 8 * s) / 2, 16 * s);
  int result = -1;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (size_t i = 0; i < pieces.size(); ++i) {
    const int id = pieces[i].second;
    if (i % 2 == 1) ImGui::SameLine(0, 8 * s);
    ImGui::PushID(id);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    if (ImGui::InvisibleButton("##piece", ImVec2(side, side))) result = id;
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopID();
    if (!ImGui::IsItemVisible()) continue;
    const ImVec2 q(p.x + side, p.y + side);
    dl->AddRectFilled(p, q, hovered ? 0xff514137 : 0xff241d19, 14 * s);
    if (id == selected) dl->AddRect(p, q, 0xffee5169, 14 * s, 0, 2 * s);
    char label[48];
    std::snprintf(label, sizeof label, "%d  ×%d", id, pieces[i].first);
    const ImVec2 ls = ImGui::CalcTextSize(label);
    SDL_Texture* texture = nullptr;
    ImVec2 size{0, 0};
    if (pieceTexture(id, &texture, &size) && size.x > 0 && size.y > 0) {
      const float bw = side - 16 * s, bh = side - 16 * s - ls.y - 4 * s;
      const float k = std::min(bw / size.x, bh / size.y);
      if (k > 0) {
        const ImVec2 a(p.x + (side - size.x * k) / 2, p.y + 8 * s + (bh - size.y * k) / 2);
        dl->AddImage(textureRef(texture), a, ImVec2(a.x + size.x * k, a.y + size.y * k));
      }
    }
    dl->AddText(ImVec2(p.x + (side - ls.x) / 2, q.y - 8 * s - ls.y), id == selected ? 0xffffffff : 0xffbcb2b0, label);
  }
  return result;
}

int Editor::pieceGrid(int selected, bool surfacesOnly) {
  std::vector<std::pair<int, int>> pairs;
  for (auto const& [id, use] : paletteUse) {
    if (surfacesOnly) {
      auto face = pieceFaces.find(id);
      if (face == pieceFaces.end() || !face->second.hasFront) continue;
    }
    pairs.emplace_back(use.first, id);
  }
  std::sort(pairs.begin(), pairs.end(),
            [](auto const& a, auto const& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
  if (selected < 0) selected = pieceId;
  if (pieceGroups.empty()) return pieceTiles(pairs, selected);
  std::vector<std::pair<int, int>> byGroup[9];
  for (auto const& pr : pairs) {
    auto g = pieceGroups.find(pr.second);
    const int group = g == pieceGroups.end() ? 8 : std::clamp(g->second, 0, 8);
    byGroup[group].push_back(pr);
  }
  int result = -1;
  for (int g = 0; g < 9; ++g) {
    if (byGroup[g].empty()) continue;
    const bool holdsSelected = std::any_of(byGroup[g].begin(), byGroup[g].end(), [&](auto const& pr) { return pr.second == selected; });
    if (holdsSelected && std::find(groupsOpened.begin(), groupsOpened.end(), g) == groupsOpened.end()) {
      groupsOpened.push_back(g);
      ImGui::SetNextItemOpen(true);
    }
    char label[96];
    std::snprintf(label, sizeof label, "%s · %zu##group%d", pieceGroupName(g), byGroup[g].size(), g);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8 * uiScale, ImGui::GetStyle().FramePadding.y));
    const bool open = ImGui::CollapsingHeader(label);
    ImGui::PopStyleVar();
    if (!open) continue;
    ImGui::PushID(g);
    const int clicked = pieceTiles(byGroup[g], selected);
    ImGui::PopID();
    if (clicked >= 0) result = clicked;
  }
  return result;
}

void Editor::selectInArea() {
  const float ax0 = std::min(area[0], area[2]), ax1 = std::max(area[0], area[2]);
  const float ay0 = std::min(area[1], area[3]), ay1 = std::max(area[1], area[3]);
  auto inside = [&](float x, float y) { return x >= ax0 && x <= ax1 && y >= ay0 && y <= ay1; };
  auto insideFix = [&](int32_t x, int32_t y) { return inside(units(x), units(y)); };
  const Map& m = doc.map;
  std::vector<Sel> found;
  if (showShapes)
    for (size_t i = 0; i < m.shapes.size(); ++i) {
      const Shape& sh = m.shapes[i];
      if (insideFix(sh.minX, sh.minY) && insideFix(sh.maxX, sh.maxY)) found.push_back(Sel{1, static_cast<int32_t>(i)});
    }
  if (showGraphics)
    for (size_t l = 0; l < m.layers.size(); ++l)
      for (size_t c = 0; c < m.layers[l].columns.size(); ++c)
        for (size_t k = 0; k < m.layers[l].columns[c].sections.size(); ++k) {
          const auto& nodes = m.layers[l].columns[c].sections[k].nodes;
          for (size_t n = 0; n < nodes.size(); ++n) {
            const Node& node = nodes[n];
            const float x = units(node.x), y = units(node.y);
            bool in = false;
            auto box = pieceBoxes.find(node.piece);
            if (box != pieceBoxes.end()) {
              const auto& b = box->second;
              const float lo = node.flipped ? x - b[3] : x + b[0], hi = node.flipped ? x - b[0] : x + b[3];
              in = inside(lo, y + b[1]) && inside(hi, y + b[4]);
            } else {
              in = inside(x, y);
            }
            if (in)
              found.push_back(Sel{2, static_cast<int32_t>(n), 0, static_cast<int32_t>(l), static_cast<int32_t>(c),
                                  static_cast<int32_t>(k)});
          }
        }
  if (showObjects) {
    for (size_t i = 0; i < m.starts.size(); ++i)
      if (insideFix(m.starts[i].x, m.starts[i].y)) found.push_back(Sel{4, static_cast<int32_t>(i)});
    for (size_t i = 0; i < m.objects.size(); ++i)
      if (insideFix(m.objects[i].x, m.objects[i].y)) found.push_back(Sel{3, static_cast<int32_t>(i)});
    const std::vector<Sound>* lists[3] = {&m.ambientSounds, &m.oneShotSounds, &m.musicCues};
    for (int l = 0; l < 3; ++l)
      for (size_t i = 0; i < lists[l]->size(); ++i)
        if (insideFix((*lists[l])[i].x, (*lists[l])[i].y)) found.push_back(Sel{7, static_cast<int32_t>(i), l});
    for (size_t i = 0; i < m.zipLines.size(); ++i) {
      const auto& z = m.zipLines[i];
      if (insideFix(z[0], z[1]) && insideFix(z[2], z[3])) {
        found.push_back(Sel{8, static_cast<int32_t>(i)});
        found.push_back(Sel{9, static_cast<int32_t>(i)});
      }
    }
    for (size_t i = 0; i < m.finishes.size(); ++i) {
      const auto& f = m.finishes[i];
      if (insideFix(f[0], f[1]) && inside(units(f[0]) + units(f[2]), units(f[1]) + units(f[3])))
        found.push_back(Sel{5, static_cast<int32_t>(i)});
    }
    for (size_t i = 0; i < m.checkpoints.size(); ++i) {
      const Checkpoint& cp = m.checkpoints[i];
      if (insideFix(cp.minX, cp.minY) && insideFix(cp.maxX, cp.maxY)) found.push_back(Sel{6, static_cast<int32_t>(i)});
    }
  }
  areaShown = false;
  if (found.empty()) {
    doc.status = tr("nothing is wholly inside the area", "в области ничего нет целиком");
    return;
  }
  sel = found[0];
  group.assign(found.begin() + 1, found.end());
  lastSel = sel;
}

std::string Editor::coverText(Shape const& shape) const {
  const float bx0 = units(shape.minX), bx1 = units(shape.maxX), by0 = units(shape.minY), by1 = units(shape.maxY);
  std::vector<int> ids;
  for (const Layer& layer : doc.map.layers)
    for (const Column& column : layer.columns)
      for (const Section& section : column.sections)
        for (const Node& node : section.nodes) {
          auto box = pieceBoxes.find(node.piece);
          if (box == pieceBoxes.end()) continue;
          const auto& b = box->second;
          const float x = units(node.x), y = units(node.y);
          const float lo = node.flipped ? x - b[3] : x + b[0], hi = node.flipped ? x - b[0] : x + b[3];
          const float ox = std::min(hi, bx1) - std::max(lo, bx0), oy = std::min(y + b[4], by1) - std::max(y + b[1], by0);
          if (ox > 0.01f && oy > 0.01f && std::find(ids.begin(), ids.end(), node.piece) == ids.end()) ids.push_back(node.piece);
        }
  if (ids.empty()) return tr("No palette piece is over it.", "Куски палитры на неё не заходят.");
  std::string text = tr("Covered by pieces: ", "Закрыта кусками: ");
  for (size_t i = 0; i < ids.size() && i < 4; ++i) {
    if (i > 0) text += ", ";
    text += std::to_string(ids[i]);
  }
  if (ids.size() > 4) text += tr(" and ", " и ещё ") + std::to_string(ids.size() - 4) + (s_ru ? "" : " more");
  return text + ".";
}

void Editor::palettePanel() {
  if (tool != 10) return;
  const float s = uiScale;
  const float top = 12 * s + std::max(levelPanelBottom, canvasPos.y + 16 * s);
  const float height = (canvasPos.y + canvasSize.y - 16 * s) - 64 * s - top;
  if (height < 140 * s) return;
  beginFloat("##pieces", ImVec2(canvasPos.x + 16 * s, top), ImVec2(0, 0), 324 * s, 14, height, false);
  platform::panelTouchScroll(uiScale);
  ImGui::PushFont(qmui::GetFonts().bold, 0);
  ImGui::TextUnformatted(tr("Palette pieces", "Куски палитры"));
  ImGui::PopFont();
  const std::string line = std::string(tr("chapter ", "глава ")) + chapterTitle(doc.palette) +
                           tr(" · pick a piece, then click the map", " · выберите кусок, потом щелчок по полю");
  caption(line.c_str());
  if (piecesPid != 0) previewProgress(ImGui::GetContentRegionAvail().x / s);
  const int picked = pieceGrid(-1, false);
  if (picked >= 0) pieceId = picked;
  ImGui::PopStyleVar();
  ImGui::End();
}

void Editor::areaPanel() {
  if (!areaShown || areaDrag) return;
  const float s = uiScale;
  const float x0 = std::min(area[0], area[2]), x1 = std::max(area[0], area[2]);
  const float y0 = std::min(area[1], area[3]), y1 = std::max(area[1], area[3]);
  const float ty = toScreen(0, y1).y, by = toScreen(0, y0).y, mx = toScreen((x0 + x1) / 2, 0).x;
  const bool above = ty - 60 * s > canvasPos.y + 16 * s;
  beginFloat("##area", above ? ImVec2(mx, ty - 12 * s) : ImVec2(mx, by + 12 * s), ImVec2(0.5f, above ? 1.0f : 0.0f), 0, 8,
             0, false);
  ImGui::AlignTextToFramePadding();
  ImGui::Text("%.2f × %.2f", x1 - x0, y1 - y0);
  ImGui::SameLine();
  // Filling and removing tiles and the area shot come with the area tools' own operations; until
  // then their buttons stand disabled.
  ImGui::BeginDisabled(true);
  qmui::Button(tr("Fill with selected", "Заполнить выбранным"), qmui::ButtonKind::Secondary);
  ImGui::EndDisabled();
  if (!touchSeen && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", tr("copies of the selected block or piece, at their size",
                               "копии выбранной коробки или куска — шагом их размера"));
  ImGui::SameLine();
  ImGui::BeginDisabled(true);
  qmui::Button(tr("Remove tiles", "Удалить тайлы"), qmui::ButtonKind::Secondary);
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (qmui::Button(tr("Select all inside", "Выделить всё внутри"), qmui::ButtonKind::Secondary)) selectInArea();
  if (!touchSeen && ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", tr("blocks, ramps, pieces and objects wholly inside — to drag as a group",
                               "коробки, рампы, куски и объекты целиком в области — тянуть группой"));
  ImGui::SameLine();
  ImGui::BeginDisabled(true);
  qmui::Button(tr("As in the game", "Как в игре"), qmui::ButtonKind::Secondary);
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (iconButton("##clear", icons().close, ImGui::GetFrameHeight(), 0xffbcb2b0, 0, tr("Clear the area", "Снять область")))
    areaShown = false;
  if (areaPid != 0) caption(tr("the game is drawing the area…", "игра рисует область…"));
  ImGui::PopStyleVar();
  ImGui::End();
}

void Editor::inspectorPanel() {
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
  if (showTop && showGraphics && doc.open && canvasSize.x >= 232 * s && canvasSize.y >= 360 * s)
    room = 120 * s + std::max(viewBarSize.y + 12 * s, 56 * s) + 12 * s;
  const ImVec2 corner = inspectorCorner(boxMin, boxMax, canvasPos, canvasSize, 312 * s, inspectorHeight, room, s);
  const ImGuiIO& io = ImGui::GetIO();
  const bool through = io.KeyCtrl && !io.WantTextInput;
  if (through) ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 0.25f);
  beginFloat("##inspector", corner, ImVec2(0, 0), 312 * s, 14, 0, through);
  inspectorBody();
  const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
  inspectorHeight = size.y;
  inspectorRect = {pos.x, pos.y, pos.x + size.x, pos.y + size.y};
  ImGui::PopStyleVar();
  ImGui::End();
  if (through) ImGui::PopStyleVar();
}

void Editor::surfaceChip() {
  if (sel.kind != 1 || !selValid(doc.map, sel) || !group.empty() || dragArmed || resizeEdges != 0 || areaDrag ||
      paletteUse.empty())
    return;
  Shape& shape = doc.map.shapes[static_cast<size_t>(sel.index)];
  if (shape.strip != 0) return;
  const float s = uiScale;
  const float c = (touchSeen ? 44 : 32) * s, n = c + 2 * 3 * s;
  const ImVec2 lt = toScreen(units(shape.minX), units(shape.maxY)), rb = toScreen(units(shape.maxX), units(shape.minY));
  ImVec2 at;
  if (!chipCorner({lt.x, lt.y, rb.x, rb.y}, shape.type, n, canvasPos, canvasSize, inspectorRect, s, &at)) return;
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
    if (!touchSeen && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tip);
  } else {
    clicked = iconButton("##surface", icons().piece, c, 0xffd9d9d9, 0xff312721, tip);
  }
  if (clicked) {
    surfacePick = true;
    surfacePickAt = ImVec2(at.x, at.y + n + 6 * s);
  }
  ImGui::PopStyleVar();
  ImGui::End();
}

void Editor::surfaceChooser() {
  const float s = uiScale;
  if (surfacePick) {
    surfacePick = false;
    ImGui::OpenPopup("##surface");
    const ImVec2 far(canvasPos.x + canvasSize.x - 300 * s, canvasPos.y + canvasSize.y - 520 * s);
    ImGui::SetNextWindowPos(ImVec2(std::max(std::min(surfacePickAt.x, far.x), canvasPos.x),
                                   std::max(std::min(surfacePickAt.y, far.y), canvasPos.y)));
  }
  ImGui::SetNextWindowSizeConstraints(ImVec2(300 * s, 0), ImVec2(300 * s, 520 * s));
  if (!ImGui::BeginPopup("##surface")) return;
  if (sel.kind != 1 || !selValid(doc.map, sel)) {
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
  if (piecesPid != 0) {
    caption(tr("The chapter's piece previews are still being made — the tiles show up by themselves when they are ready.",
               "Картинки кусков этой главы ещё рисуются — плитки появятся сами, когда будут готовы."));
    previewProgress(ImGui::GetContentRegionAvail().x / s);
  } else {
    bool any = false;
    for (auto const& [id, use] : paletteUse) {
      auto f = pieceFaces.find(id);
      if (f != pieceFaces.end() && f->second.hasFront) any = true;
    }
    if (!any)
      caption(pieceFaces.empty()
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
