// The palette grid: the palette's pieces as picture tiles, most used first, under their group
// headings.
#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "editor/EditorApp.h"
#include "ui/Widgets.h"

namespace port::editor {

namespace {

ImTextureRef tileTexture(SDL_Texture* t) { return ImTextureRef(static_cast<ImTextureID>(reinterpret_cast<intptr_t>(t))); }

}  // namespace

const char* pieceGroupName(int group) {
  switch (group) {
    case 0: return tr("Buildings — tops with a roof", "Дома — верх с крышей");
    case 1: return tr("Buildings — corners and ends", "Дома — углы и торцы");
    case 2: return tr("Buildings — sections and floors", "Дома — секции и этажи");
    case 3: return tr("Flat walls and signs", "Плоские стены и вывески");
    case 4: return tr("Roofs, ledges, railings", "Крыши, карнизы, перила");
    case 5: return tr("Frames, cranes, scaffolds", "Каркасы, краны, леса");
    case 6: return tr("Props", "Мелочи");
    case 7: return tr("Background", "Фон");
    default: return tr("Other", "Прочее");
  }
}

std::vector<std::pair<int, int>> paletteOrder(const std::map<int, std::pair<int, uint8_t>>& use,
                                              const std::map<int, Editor::PieceFace>& faces, bool surfacesOnly) {
  std::vector<std::pair<int, int>> pairs;
  for (const auto& [piece, entry] : use) {
    if (surfacesOnly) {
      auto face = faces.find(piece);
      if (face == faces.end() || !face->second.hasFront) continue;
    }
    pairs.emplace_back(entry.first, piece);
  }
  std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  return pairs;
}

int Editor::pieceTiles(const std::vector<std::pair<int, int>>& pieces, int selected) {
  const float s = uiScale;
  const float side = std::max((ImGui::GetContentRegionAvail().x - 8 * s) / 2, 1.0f);
  int clicked = -1;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const auto [count, piece] = pieces[i];
    if (i % 2 == 1) ImGui::SameLine(0, 8 * s);
    ImGui::PushID(piece);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    if (ImGui::InvisibleButton("##piece", ImVec2(side, side))) clicked = piece;
    if (ImGui::IsItemVisible()) {
      ImDrawList* dl = ImGui::GetWindowDrawList();
      const ImVec2 q(p.x + side, p.y + side);
      dl->AddRectFilled(p, q, qmui::Packed(ImGui::IsItemHovered() ? 0xff514137 : 0xff241d19, 1), 14 * s);
      if (piece == selected) dl->AddRect(p, q, qmui::Packed(0xffee5169, 1), 14 * s, 0, 2 * s);
      char label[48];
      std::snprintf(label, sizeof label, "%d  ×%d", piece, count);
      const ImVec2 text = ImGui::CalcTextSize(label);
      SDL_Texture* texture = nullptr;
      ImVec2 size{0, 0};
      if (pieceTexture(piece, &texture, &size) && size.x > 0 && size.y > 0) {
        const float boxW = side - 16 * s, boxH = side - 16 * s - text.y - 4 * s;
        if (boxW > 0 && boxH > 0) {
          const float k = std::min(boxW / size.x, boxH / size.y);
          const ImVec2 a(p.x + (side - size.x * k) / 2, p.y + 8 * s + (boxH - size.y * k) / 2);
          dl->AddImage(tileTexture(texture), a, ImVec2(a.x + size.x * k, a.y + size.y * k));
        }
      }
      dl->AddText(ImVec2(p.x + (side - text.x) / 2, q.y - 8 * s - text.y), piece == selected ? 0xffffffff : 0xffbcb2b0, label);
    }
    ImGui::PopID();
  }
  return clicked;
}

int Editor::pieceGrid(int selected, bool surfacesOnly) {
  const std::vector<std::pair<int, int>> pairs = paletteOrder(paletteUse, pieces.faces, surfacesOnly);
  if (selected < 0) selected = pieceId;
  if (pieces.groups.empty()) return pieceTiles(pairs, selected);
  std::vector<std::pair<int, int>> groups[9];
  for (const auto& pair : pairs) {
    auto g = pieces.groups.find(pair.second);
    const int group = g == pieces.groups.end() || g->second < 0 || g->second > 8 ? 8 : g->second;
    groups[group].push_back(pair);
  }
  int clicked = -1;
  for (int g = 0; g < 9; ++g) {
    if (groups[g].empty()) continue;
    char label[160];
    std::snprintf(label, sizeof label, "%s · %zu##group%d", pieceGroupName(g), groups[g].size(), g);
    const bool holds = std::any_of(groups[g].begin(), groups[g].end(), [&](const auto& p) { return p.second == selected; });
    if (holds) ImGui::SetNextItemOpen(true, ImGuiCond_Once);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8 * uiScale, ImGui::GetStyle().FramePadding.y));
    const bool open = ImGui::CollapsingHeader(label);
    ImGui::PopStyleVar();
    if (!open) continue;
    ImGui::PushID(g);
    const int got = pieceTiles(groups[g], selected);
    ImGui::PopID();
    if (got >= 0) clicked = got;
  }
  return clicked;
}

}  // namespace port::editor
