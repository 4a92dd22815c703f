// The panels over the map view: the top view with its depth drag, the level panel, the actions,
// the status line and the view bar.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "editor/DocOps.h"
#include "editor/EditorApp.h"
#include "editor/EditorIcons.h"
#include "editor/MapUnits.h"
#include "platform/levels/LevelFile.h"
#include "ui/Widgets.h"

namespace port::editor {

namespace {

const char* originText(const std::string& origin, const std::string& palette) {
  if (origin == "uploaded") return tr("uploaded — a new version from the game", "выложен — новая версия по кнопке в игре");
  if (origin == "online") return tr("downloaded", "скачан");
  if (origin == "empty") return tr("from scratch — can be uploaded", "с нуля — можно выложить");
  if (isArena(palette)) return tr("an arena copy — stays on this PC", "копия арены — только у себя");
  return tr("a chapter copy — stays on this PC", "копия главы — только у себя");
}

}  // namespace

int timeLimitIndex(int32_t timeLimit) {
  for (int i = 0; i < 3; ++i)
    if (timeLimit == platform::kBagTimeLimits[i]) return i;
  return 0;
}

bool supportsOn(Doc const& doc) { return doc.supports == "visible" || (doc.supports.empty() && doc.origin != "chapter"); }

std::string Editor::zoomText() const {
  return std::to_string(static_cast<int>(std::lround(view.zoom * 100 / (8 * uiScale)))) + "%";
}

void Editor::beginFloat(const char* id, ImVec2 pos, ImVec2 pivot, float width, float pad, float height, bool passThrough,
                        float maxHeight) {
  const float s = uiScale;
  ImGui::SetNextWindowPos(pos, ImGuiCond_Always, pivot);
  const float most = maxHeight > 0 ? maxHeight : FLT_MAX;
  if (height > 0) ImGui::SetNextWindowSize(ImVec2(width, height));
  else if (width > 0) ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, most));
  else if (maxHeight > 0) ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, most));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 18 * s);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(pad * s, pad * s));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, qmui::Color(0xff312721, 0.97f));
  ImGui::PushStyleColor(ImGuiCol_Border, qmui::Color(0xff40332c));
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                           ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                           ImGuiWindowFlags_NoFocusOnAppearing;
  if (height <= 0) flags |= ImGuiWindowFlags_AlwaysAutoResize | (maxHeight > 0 ? 0 : ImGuiWindowFlags_NoScrollbar);
  if (passThrough) flags |= ImGuiWindowFlags_NoMouseInputs | ImGuiWindowFlags_NoNav;
  ImGui::Begin(id, nullptr, flags);
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8 * s, 8 * s));
}

void Editor::caption(const char* text) {
  ImGui::PushFont(nullptr, 13 * uiScale);
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

void Editor::overlays() {
  panels.rects.clear();
  topView();
  levelPanel();
  actionsPanel();
  statusPanel();
  palettePanel();
  areaPanel();
  inspectorPanel();
  surfaceChip();
  surfaceChooser();
  viewBar();
}

void Editor::topView() {
  const float s = uiScale;
  panels.topPoint = ImVec2(-1, -1);
  if (!showTop || !showGraphics || !doc.open || view.canvasSize.x < 232 * s || view.canvasSize.y < 360 * s) return;
  const float left = view.canvasPos.x + 16 * s + (tool == 10 ? 336 * s : 0);
  const float width = view.canvasPos.x + view.canvasSize.x - 16 * s - left;
  if (width < 200 * s) return;
  const float height = 120 * s;
  const float bottom = view.canvasPos.y + view.canvasSize.y - 16 * s - std::max(panels.viewBarSize.y + 12 * s, 56 * s);
  ImGui::SetNextWindowPos(ImVec2(left, bottom), ImGuiCond_Always, ImVec2(0, 1));
  ImGui::SetNextWindowSize(ImVec2(width, height));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 12 * s);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, qmui::Color(0xff312721, 0.92f));
  ImGui::PushStyleColor(ImGuiCol_Border, qmui::Color(0xff40332c));
  ImGui::Begin("##depth", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoCollapse |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing);
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);
  const ImVec2 w0 = ImGui::GetWindowPos();
  ImGui::InvisibleButton("##depthfield", ImVec2(width, height));
  const bool hovered = ImGui::IsItemHovered();
  const bool held = ImGui::IsItemActive();
  const bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  DepthRows rows;
  rows.y0 = w0.y + 6 * s;
  rows.y1 = w0.y + height - 6 * s;
  rows.height = (rows.y1 - rows.y0) / 32;
  rows.x0 = w0.x;
  rows.x1 = w0.x + width;
  dl->PushClipRect(w0, ImVec2(rows.x1, w0.y + height), true);
  dl->AddRectFilled(ImVec2(rows.x0, rows.at(17)), ImVec2(rows.x1, rows.at(27)),
                    qmui::Packed(0xffee5169, 0.07f));
  dl->AddLine(ImVec2(rows.x0, rows.at(26)), ImVec2(rows.x1, rows.at(26)), qmui::Packed(0xffee5169, 0.55f), 1);
  if (showShapes) drawDepthShapes(dl, rows);
  std::vector<DepthItem> items = depthItems(rows);
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  const DepthItem* hover = drawDepthItems(dl, items, hovered ? &mouse : nullptr);
  drawDepthLabels(dl, rows);
  dl->PopClipRect();
  depthDrag(hover, held, clicked, mouse, rows.height);
  ImGui::End();
}

// The solid shapes' band, each one a faint layer: overlapping layers are summed up into one
// rectangle per run of equal depth, so that thousands of them cost what their outline does.
void Editor::drawDepthShapes(ImDrawList* dl, DepthRows const& rows) const {
  std::vector<std::pair<float, int>> edges;
  for (const Shape& sh : doc.map.shapes) {
    if (sh.strip != 0) continue;
    const float a = view.toScreen(units(sh.minX), 0).x, b = view.toScreen(units(sh.maxX), 0).x;
    if (b < rows.x0 || a > rows.x1 || !(a < b)) continue;
    edges.push_back({std::max(a, rows.x0 - 1), 1});
    edges.push_back({std::min(b, rows.x1 + 1), -1});
  }
  std::sort(edges.begin(), edges.end());
  int depth = 0;
  for (size_t i = 0; i + 1 < edges.size(); ++i) {
    depth += edges[i].second;
    if (depth <= 0 || !(edges[i].first < edges[i + 1].first)) continue;
    const float alpha = 1 - std::pow(1 - 0x1a / 255.0f, static_cast<float>(depth));
    dl->AddRectFilled(ImVec2(edges[i].first, rows.at(17)), ImVec2(edges[i + 1].first, rows.at(27)),
                      (static_cast<ImU32>(std::lround(alpha * 255)) << 24) | 0xd7cdc8u);
  }
}

// The pieces in view as boxes of their depth, far ones first.
std::vector<Editor::DepthItem> Editor::depthItems(DepthRows const& rows) const {
  std::vector<DepthItem> items;
  const Map& m = doc.map;
  for (size_t l = 0; l < m.layers.size(); ++l)
    for (size_t c = 0; c < m.layers[l].columns.size(); ++c)
      for (size_t k = 0; k < m.layers[l].columns[c].sections.size(); ++k) {
        const auto& nodes = m.layers[l].columns[c].sections[k].nodes;
        for (size_t n = 0; n < nodes.size(); ++n) {
          const Node& node = nodes[n];
          auto box = pieces.boxes.find(node.piece);
          if (box == pieces.boxes.end()) continue;
          float b[6] = {};
          nodeBox(node, b);
          const float a = view.toScreen(units(node.x) + b[0], 0).x, e = view.toScreen(units(node.x) + b[3], 0).x;
          if (e < rows.x0 || a > rows.x1) continue;
          const float z = units(node.z);
          items.push_back({z + (b[2] + b[5]) / 2,
                           z + b[5] < 0   ? 1
                           : z + b[2] > 0 ? 3
                                          : 2,
                           a, rows.of(z + b[2]), e, rows.of(z + b[5]),
                           Sel{Kind::piece, static_cast<int32_t>(n), 0, static_cast<int32_t>(l),
                               static_cast<int32_t>(c), static_cast<int32_t>(k)}});
        }
      }
  std::stable_sort(items.begin(), items.end(),
                   [](DepthItem const& a, DepthItem const& b) { return a.midDepth < b.midDepth; });
  return items;
}

// Draws the boxes, the selected one outlined (its middle is where the map view's line points);
// the box under mouse (none when null), or null.
const Editor::DepthItem* Editor::drawDepthItems(ImDrawList* dl, std::vector<DepthItem> const& items,
                                                const ImVec2* mouse) {
  const DepthItem* hover = nullptr;
  for (DepthItem const& it : items) {
    const bool selected = it.ref == sel;
    const float alpha = selected ? 0.45f : 0.22f;
    const unsigned colour = it.side == 3 ? 0xff51c4ffu : it.side == 1 ? 0xffb4a096u : 0xffee5169u;
    dl->AddRectFilled(ImVec2(it.left, it.top), ImVec2(it.right, it.bottom), qmui::Packed(colour, alpha));
    if (selected) {
      dl->AddRect(ImVec2(it.left, it.top), ImVec2(it.right, it.bottom), 0xffffffff, 0, 0, 2);
      panels.topPoint = ImVec2((it.left + it.right) / 2, (it.top + it.bottom) / 2);
    } else {
      dl->AddRect(ImVec2(it.left, it.top), ImVec2(it.right, it.bottom),
                  it.side == 1 ? 0xb2b4a096u : qmui::Packed(colour, 0.7f));
    }
    if (mouse != nullptr && mouse->x >= it.left && mouse->x <= it.right && mouse->y >= it.top - 2 &&
        mouse->y <= it.bottom + 2)
      hover = &it;
  }
  return hover;
}

// The bands' names along the right edge and the view's own at the top left.
void Editor::drawDepthLabels(ImDrawList* dl, DepthRows const& rows) const {
  const float s = uiScale;
  ImGui::PushFont(nullptr, 13 * s);
  auto rightText = [&](const char* text, float centreY) {
    const ImVec2 size = ImGui::CalcTextSize(text);
    dl->AddText(ImVec2(rows.x1 - 10 * s - size.x, centreY - size.y / 2), 0xffbcb2b0, text);
  };
  rightText(tr("back", "фон"), (rows.y0 + rows.at(17)) / 2);
  rightText(tr("run line", "линия бега"), rows.at(22));
  rightText(tr("front", "перед"), (rows.at(27) + rows.y1) / 2);
  dl->AddText(
      ImVec2(rows.x0 + 10 * s, rows.y0), 0xffbcb2b0,
      tr("top view · drag a piece to change its depth", "вид сверху · тяните кусок, чтобы менять глубину"));
  ImGui::PopFont();
}

// The depth drag: a press on a box selects its piece, a drag moves its depth by quarters (one undo
// step for the whole drag).
void Editor::depthDrag(const DepthItem* hover, bool held, bool clicked, ImVec2 mouse, float rowHeight) {
  auto nodeOf = [&](Sel const& r) -> Node& {
    return doc.map.layers[static_cast<size_t>(r.layer)]
        .columns[static_cast<size_t>(r.column)]
        .sections[static_cast<size_t>(r.section)]
        .nodes[static_cast<size_t>(r.index)];
  };
  if (hover != nullptr && !held)
    ImGui::SetTooltip("%s %d · z %.2f", tr("piece", "кусок"), nodeOf(hover->ref).piece, units(nodeOf(hover->ref).z));
  if (clicked) {
    panels.depthDrag = false;
    if (hover != nullptr) {
      sel = hover->ref;
      panels.depthDrag = true;
      panels.depthPressY = mouse.y;
      panels.depthPressZ = units(nodeOf(hover->ref).z);
      panels.depthUndoPushed = false;
    }
  }
  if (held && panels.depthDrag && sel.kind == Kind::piece && selValid(doc.map, sel)) {
    const float z = std::round(((mouse.y - panels.depthPressY) / rowHeight + panels.depthPressZ) * 4) / 4;
    Node& node = nodeOf(sel);
    if (std::fabs(z - units(node.z)) > 0.0001f) {
      if (!panels.depthUndoPushed) {
        pushUndo(&doc);
        panels.depthUndoPushed = true;
      }
      nodeOf(sel).z = toFix(z);
    }
    if (hover != nullptr) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
  }
  if (!held) panels.depthDrag = false;
}

void Editor::levelPanel() {
  const float s = uiScale;
  beginFloat("##level", ImVec2(view.canvasPos.x + 16 * s, view.canvasPos.y + 16 * s), ImVec2(0, 0), 288 * s, 16, 0, false);
  const qmui::Fonts& fonts = qmui::GetFonts();
  ImGui::PushFont(fonts.bold, 18 * s);
  ImGui::TextUnformatted(doc.id.c_str());
  ImGui::PopFont();
  ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 28 * s);
  if (iconButton("##fold", panels.levelPanelOpen ? icons().chevronUp : icons().chevronDown, 28 * s, 0xffbcb2b0, 0,
                 panels.levelPanelOpen ? tr("Collapse", "Свернуть") : tr("Expand", "Развернуть")))
    panels.levelPanelOpen = !panels.levelPanelOpen;
  if (panels.levelPanelOpen) {
    const std::string origin =
        std::string(tr("in place of: ", "на месте: ")) + baseTitle(doc.palette) + " · " + originText(doc.origin, doc.palette);
    caption(origin.c_str());
    auto field = [&](const char* label, const char* id, std::string* value) {
      ImGui::PushFont(nullptr, 13 * s);
      ImGui::TextDisabled("%s", label);
      ImGui::PopFont();
      char buffer[256];
      std::snprintf(buffer, sizeof buffer, "%s", value->c_str());
      ImGui::SetNextItemWidth(-1);
      if (ImGui::InputText(id, buffer, sizeof buffer)) *value = buffer;
    };
    field(tr("Name", "Название"), "##name", &doc.name);
    field(tr("Author", "Автор"), "##author", &doc.author);
    ImGui::PushFont(nullptr, 13 * s);
    ImGui::TextDisabled("%s", tr("Mode", "Режим"));
    ImGui::PopFont();
    const bool arena = isArena(doc.palette);
    const char* modes[] = {tr("Race", "Гонка"), tr("Bag collection", "Сбор сумок")};
    int mode = doc.bags ? 1 : 0;
    ImGui::BeginDisabled(arena);
    if (qmui::Segmented("##mode", modes, 2, &mode)) doc.bags = mode == 1;
    ImGui::EndDisabled();
    if (arena) caption(tr("an arena takes bag collection only", "на арене — только сбор сумок"));
    if (doc.bags) {
      ImGui::PushFont(nullptr, 13 * s);
      ImGui::TextDisabled("%s", tr("Time limit", "Время"));
      ImGui::PopFont();
      char labels[3][16];
      const char* names[3];
      int shown = timeLimitIndex(doc.timeLimit);
      for (int i = 0; i < 3; ++i) {
        std::snprintf(labels[i], sizeof labels[i], "%d %s", static_cast<int>(platform::kBagTimeLimits[i] / 60000),
                      tr("min", "мин"));
        names[i] = labels[i];
      }
      const int before = shown;
      if (qmui::Segmented("##limit", names, 3, &shown) && shown != before)
        doc.timeLimit = static_cast<int32_t>(platform::kBagTimeLimits[shown]);
    }
    bool visible = supportsOn(doc);
    if (qmui::Toggle(tr("Visible blocks and ramps", "Видимые коробки и рампы"), &visible))
      doc.supports = visible ? "visible" : "hidden";
    caption(tr("In the game as white shapes. Turn off if palette pieces cover them.",
               "В игре — белыми фигурами. Выключите, если закрыли их кусками палитры."));
    caption(doc.bags ? tr("Needs bags; no finish needed — the run goes on until the time is up or every bag is collected.",
                          "Нужны сумки; финиш не нужен — забег идёт, пока не выйдет время или не собраны все сумки.")
                     : tr("Needs a start and a finish; checkpoints are optional.",
                          "Нужны старт и финиш; чекпоинты — по желанию."));
  }
  panels.levelPanelBottom = ImGui::GetWindowPos().y + ImGui::GetWindowSize().y;
  notePanel();
  ImGui::PopStyleVar();
  ImGui::End();
}

void Editor::actionsPanel() {
  const float s = uiScale;
  beginFloat("##actions", ImVec2(view.canvasPos.x + view.canvasSize.x - 16 * s, view.canvasPos.y + 16 * s), ImVec2(1, 0), 0, 6, 0, false);
  ImGui::BeginDisabled(doc.undo.empty());
  if (iconButton("##undo", icons().undo, 36 * s, 0xffd9d9d9, 0, tr("Undo · Ctrl+Z", "Отменить · Ctrl+Z"))) undo();
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (qmui::Button(tr("Save", "Сохранить"), qmui::ButtonKind::Secondary, ImVec2(0, 36 * s)))
    startSave(AfterSave::nothing);
  if (!gesture.touchSeen && ImGui::IsItemHovered()) ImGui::SetTooltip("Ctrl+S");
  ImGui::SameLine();
  if (qmui::Button(tr("Test", "Проверить"), qmui::ButtonKind::Primary, ImVec2(0, 36 * s)))
    startSave(AfterSave::test);
  if (!gesture.touchSeen && ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", tr("F5 — save and run in the game", "F5 — сохранить и запустить в игре"));
  panels.actionsBottom = ImGui::GetWindowPos().y + ImGui::GetWindowSize().y;
  notePanel();
  ImGui::PopStyleVar();
  ImGui::End();
}

void Editor::statusPanel() {
  if (doc.status.empty() || doc.status == panels.statusHidden) return;
  const float s = uiScale;
  beginFloat("##status", ImVec2(view.canvasPos.x + view.canvasSize.x - 16 * s, panels.actionsBottom + 8 * s), ImVec2(1, 0), 0, 10, 0,
             false);
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 320 * s);
  ImGui::TextUnformatted(doc.status.c_str());
  ImGui::PopTextWrapPos();
  ImGui::SameLine();
  if (iconButton("##hide", icons().close, 22 * s, 0xffbcb2b0, 0, nullptr)) panels.statusHidden = doc.status;
  notePanel();
  ImGui::PopStyleVar();
  ImGui::End();
}

void Editor::viewBar() {
  const float s = uiScale;
  beginFloat("##viewbar", ImVec2(view.canvasPos.x + view.canvasSize.x / 2, view.canvasPos.y + view.canvasSize.y - 16 * s), ImVec2(0.5f, 1), 0,
             6, 0, false);
  struct Switch {
    const char* en;
    const char* ru;
    bool* value;
  } switches[] = {{"Shapes", "Формы", &showShapes},
                  {"Graphics", "Графика", &showGraphics},
                  {"Objects", "Объекты", &showObjects},
                  {"Top", "Сверху", &showTop}};
  for (size_t i = 0; i < 4; ++i) {
    if (i > 0) ImGui::SameLine();
    Switch& sw = switches[i];
    if (qmui::Button(tr(sw.en, sw.ru), *sw.value ? qmui::ButtonKind::Primary : qmui::ButtonKind::Secondary,
                     ImVec2(0, 32 * s)))
      *sw.value = !*sw.value;
  }
  ImGui::SameLine();
  const ImVec2 c = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddLine(ImVec2(c.x + 2 * s, c.y + 6 * s), ImVec2(c.x + 2 * s, c.y + 26 * s), 0xff514137);
  ImGui::Dummy(ImVec2(4 * s, 32 * s));
  ImGui::SameLine();
  if (qmui::Button("−", qmui::ButtonKind::Ghost, ImVec2(32 * s, 32 * s))) view.zoom = std::clamp(view.zoom * 0.8f, 0.2f, 200.0f);
  ImGui::SameLine();
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(zoomText().c_str());
  ImGui::SameLine();
  if (qmui::Button("+", qmui::ButtonKind::Ghost, ImVec2(32 * s, 32 * s))) view.zoom = std::clamp(view.zoom * 1.25f, 0.2f, 200.0f);
  ImGui::SameLine();
  if (qmui::Button(tr("Fit", "Вписать"), qmui::ButtonKind::Secondary, ImVec2(0, 32 * s))) homeView();
  if (pieces.jobPid != 0) {
    ImGui::SameLine();
    const float y = ImGui::GetCursorPosY();
    ImGui::SetCursorPosY(y + (32 * s - ImGui::GetFrameHeight()) / 2);
    previewProgress(200);
  }
  panels.viewBarSize = ImGui::GetWindowSize();
  ImGui::PopStyleVar();
  ImGui::End();
}

}  // namespace port::editor
