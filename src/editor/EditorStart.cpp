// The editor's start panel (its own levels and the form for a new one), the tool rail's labels,
// the keyboard shortcuts of the level screen and its add-here menu.
#include <imgui.h>

#include <algorithm>

#include "apple/files/Files.h"
#include "editor/DocOps.h"
#include "editor/EditorApp.h"
#include "editor/EditorIcons.h"
#include "platform/levels/LevelFile.h"
#include "ui/Widgets.h"

namespace port::editor {

std::vector<std::string> levelNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const std::string& name : files::list(folder))
    if (platform::validLevelId(name) && files::stat(folder + "/" + name + "/level.json").exists) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> baseNames(const std::string& resFolder) {
  std::vector<std::string> chapters, arenas;
  for (const std::string& name : files::list(resFolder)) {
    if (name.size() <= 4 || name.compare(name.size() - 4, 4, ".bin") != 0) continue;
    const std::string base = name.substr(0, name.size() - 4);
    if (base.rfind("chapter_", 0) == 0) {
      chapters.push_back(base);
    } else if (isArena(base)) {
      arenas.push_back(base);
    }
  }
  std::sort(chapters.begin(), chapters.end());
  std::sort(arenas.begin(), arenas.end());
  chapters.insert(chapters.end(), arenas.begin(), arenas.end());
  return chapters;
}

std::string toolLabel(int tool, bool touch) {
  struct Entry {
    const char *en, *ru, *helpEn, *helpRu;
  };
  static const Entry entries[12] = {
      {"Select and drag", "Выбрать и тащить", " · V", " · V"},
      {"Hand — pan the view", "Рука — двигать вид", " · H or Space, wheel, two fingers", " · H или пробел, колесо, два пальца"},
      {"Area", "Область", " · A or Shift+LMB", " · A или Shift+ЛКМ"},
      {"Block", "Коробка", " · B — you run and jump on it", " · B — по ней бегают и прыгают"},
      {"Ramp to −x", "Рампа к −x", " — you run and jump on it", " — по ней бегают и прыгают"},
      {"Ramp to +x", "Рампа к +x", " — you run and jump on it", " — по ней бегают и прыгают"},
      {"Bag", "Сумка", " — in the Bag collection mode", " — в режиме «Сбор сумок»"},
      {"Checkpoint", "Чекпоинт", "", ""},
      {"Zip line", "Трос", "", ""},
      {"Music cue", "Музыкальная метка", " — invisible", " — невидимая"},
      {"Palette piece", "Кусок палитры", " — a visible model from the level's chapter", " — видимая модель из главы уровня"},
      {"Swing bar", "Турник", " — hang and swing (the point itself is invisible)",
       " — повиснуть и раскачаться (сама точка не видна)"},
  };
  if (tool < 0 || tool > 11) return {};
  const Entry& e = entries[tool];
  std::string label = tr(e.en, e.ru);
  if (!touch) label += tr(e.helpEn, e.helpRu);
  return label;
}

void Editor::startPanel(bool* quit) {
  const float s = uiScale;
  ImGui::Begin("##editor", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus);
  const float w = std::min(ImGui::GetContentRegionAvail().x, 640 * s);
  ImGui::SetCursorPos(ImVec2((ImGui::GetWindowWidth() - w) / 2, 40 * s));
  qmui::BeginPanel("##levels", ImVec2(w, 0));
  ImFont* bold = qmui::GetFonts().bold;
  if (bold != nullptr) ImGui::PushFont(bold, 22 * s);
  ImGui::TextUnformatted(tr("Level editor", "Редактор уровней"));
  if (bold != nullptr) ImGui::PopFont();
  const std::string folder = levelsDir();
  caption(folder.c_str());

  qmui::SectionTitle(tr("My levels", "Свои уровни"));
  const std::vector<std::string> levels = levelNames(folder);
  if (levels.empty()) ImGui::TextDisabled("%s", tr("none yet", "пока нет"));
  for (const std::string& name : levels) {
    ImGui::PushID(name.c_str());
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(name.c_str());
    const char* open = tr("Open", "Открыть");
    const float bw = ImGui::CalcTextSize(open).x + 2 * ImGui::GetStyle().FramePadding.x;
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - bw));
    if (qmui::Button(open, qmui::ButtonKind::Secondary)) startOpen(name);
    ImGui::PopID();
  }

  qmui::SectionTitle(tr("New level", "Новый уровень"));
  const std::vector<std::string> bases = baseNames(files::bundle() + "/res");
  if (bases.empty()) {
    ImGui::TextDisabled("%s", tr("no chapters in the game copy", "в копии игры нет глав"));
  } else {
    baseIndex = std::clamp(baseIndex, 0, static_cast<int>(bases.size()) - 1);
    ImGui::PushFont(nullptr, 13 * s);
    ImGui::TextDisabled("%s", tr("id — latin, digits, - and _", "id — латиница, цифры, - и _"));
    ImGui::PopFont();
    ImGui::SetNextItemWidth(-1);
    ImGui::InputText("##id", newLevelId, sizeof newLevelId);
    ImGui::PushFont(nullptr, 13 * s);
    ImGui::TextDisabled("%s", tr("Base — a chapter or an arena: its palette and models", "Основа — глава или арена: её палитра и модели"));
    ImGui::PopFont();
    auto title = [](const std::string& base) { return baseTitle(base) + "  (" + base + ")"; };
    ImGui::SetNextItemWidth(-1);
    if (ImGui::BeginCombo("##chapter", title(bases[static_cast<size_t>(baseIndex)]).c_str())) {
      for (int i = 0; i < static_cast<int>(bases.size()); ++i)
        if (ImGui::Selectable(title(bases[static_cast<size_t>(i)]).c_str(), i == baseIndex)) baseIndex = i;
      ImGui::EndCombo();
    }
    const std::string base = bases[static_cast<size_t>(baseIndex)];
    const bool arena = isArena(base);
    if (qmui::Button(tr("Create from scratch", "Создать с нуля"), qmui::ButtonKind::Primary)) create(newLevelId, base, true);
    ImGui::SameLine();
    if (qmui::Button(arena ? tr("Arena copy", "Копия арены") : tr("Chapter copy", "Копия главы"), qmui::ButtonKind::Secondary))
      create(newLevelId, base, false);
    caption(arena ? tr("A BAG HUNT arena takes bag collection only. From scratch can be uploaded; an arena copy carries "
                       "Orvo's layout and stays here.",
                       "Арена BAG HUNT — только сбор сумок. С нуля — можно выложить в сеть; копия арены несёт разметку "
                       "Orvo и остаётся у себя.")
                  : tr("From scratch can be uploaded; a chapter copy carries Orvo's layout and stays here.",
                       "С нуля — можно выложить в сеть; копия главы несёт разметку Orvo и остаётся у себя."));
  }
  if (!newLevelError.empty()) ImGui::TextWrapped("%s", newLevelError.c_str());
  qmui::EndPanel();
  ImGui::SetCursorPosX((ImGui::GetWindowWidth() - w) / 2);
  if (qmui::Button(tr("Quit", "Выход"), qmui::ButtonKind::Ghost)) *quit = true;
  ImGui::End();
}

void Editor::shortcuts() {
  ImGuiIO& io = ImGui::GetIO();
  if (io.WantTextInput) return;
  if (io.KeyCtrl && ImGui::IsKeyPressed(ImGuiKey_Z, false)) undo();
  if (io.KeyCtrl && ImGui::IsKeyPressed(ImGuiKey_S, false)) startSave(AfterSave::nothing);
  if (ImGui::IsKeyPressed(ImGuiKey_F5)) startSave(AfterSave::test);
  if (ImGui::IsKeyPressed(ImGuiKey_Delete)) deleteSelected();
  if (io.KeyCtrl || ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) return;
  auto pick = [&](int id) {
    tool = id;
    areaDrag = false;
  };
  if (ImGui::IsKeyPressed(ImGuiKey_V) || ImGui::IsKeyPressed(ImGuiKey_Escape)) pick(0);
  if (ImGui::IsKeyPressed(ImGuiKey_Escape)) group.clear();
  if (ImGui::IsKeyPressed(ImGuiKey_H)) pick(1);
  if (ImGui::IsKeyPressed(ImGuiKey_A)) pick(2);
  if (ImGui::IsKeyPressed(ImGuiKey_B)) pick(3);
  if (ImGui::IsKeyPressed(ImGuiKey_Equal) || ImGui::IsKeyPressed(ImGuiKey_KeypadAdd))
    view.zoom = std::clamp(view.zoom * 1.25f, 0.2f, 200.0f);
  if (ImGui::IsKeyPressed(ImGuiKey_Minus) || ImGui::IsKeyPressed(ImGuiKey_KeypadSubtract))
    view.zoom = std::clamp(view.zoom * 0.8f, 0.2f, 200.0f);
  if (ImGui::IsKeyPressed(ImGuiKey_0) || ImGui::IsKeyPressed(ImGuiKey_Keypad0)) homeView();
}

}  // namespace port::editor

namespace port::editor {

bool hasCheckpointTemplate(const Map& level, const Map& palette) {
  const std::vector<Checkpoint>& list = level.checkpoints.empty() ? palette.checkpoints : level.checkpoints;
  const Map& owner = level.checkpoints.empty() ? palette : level;
  if (list.empty()) return false;
  return refNode(owner, list.front().dish) != nullptr;
}

void Editor::addHereMenu() {
  const float s = uiScale;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8 * s, 8 * s));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4 * s, 4 * s));
  const bool open = ImGui::BeginPopup("##addhere");
  ImGui::PopStyleVar(2);
  if (!open) return;
  if (ImGui::IsKeyPressed(ImGuiKey_Escape)) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  ImGui::PushFont(nullptr, 13 * s);
  ImGui::TextDisabled("%s · x %.2f  y %.2f", tr("Add here", "Добавить сюда"), menuAt.x, menuAt.y);
  ImGui::PopFont();
  const Icons& ic = icons();
  struct Tile {
    const char *en, *ru;
    int tool;
    const qmui::Icon* icon;
    unsigned colour;
  };
  const Tile tiles[9] = {
      {"Block", "Коробка", 3, &ic.block, 0xffffffff},          {"Ramp −x", "Рампа −x", 4, &ic.rampMinusX, 0xffffffff},
      {"Ramp +x", "Рампа +x", 5, &ic.rampPlusX, 0xffffffff},   {"Bag", "Сумка", 6, &ic.bag, 0xff51c4ff},
      {"Checkpoint", "Чекпоинт", 7, &ic.checkpoint, 0xffffa6b4}, {"Zip line", "Трос", 8, &ic.zipLine, 0xffffffff},
      {"Swing bar", "Турник", 11, &ic.swingBar, 0xffffffff},   {"Music", "Музыка", 9, &ic.music, 0xffffffff},
      {"Piece", "Кусок", 10, &ic.piece, 0xffffffff},
  };
  int chosen = menuPicksBag ? 3 : -1;
  menuPicksBag = false;
  const ImVec2 size(70 * s, 0.86f * 70 * s);
  for (int i = 0; i < 9; ++i) {
    if (i % 4 != 0) ImGui::SameLine();
    const bool enabled = i == 4 ? hasCheckpointTemplate(doc.map, paletteMap) : i == 8 ? !paletteUse.empty() : true;
    ImGui::PushID(i);
    ImGui::BeginDisabled(!enabled);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    if (ImGui::InvisibleButton("##tile", size)) chosen = i;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (ImGui::IsItemHovered()) dl->AddRectFilled(p, ImVec2(p.x + size.x, p.y + size.y), 0xff514137, 10 * s);
    const float alpha = enabled ? 1.0f : ImGui::GetStyle().DisabledAlpha;
    qmui::DrawIcon(dl, *tiles[i].icon, ImVec2(p.x + (size.x - 22 * s) / 2, p.y + 9 * s), 22 * s,
                   qmui::Packed(tiles[i].colour, alpha));
    ImGui::PushFont(nullptr, 13 * s);
    const char* label = tr(tiles[i].en, tiles[i].ru);
    const ImVec2 t = ImGui::CalcTextSize(label);
    dl->AddText(ImVec2(p.x + (size.x - t.x) / 2, p.y + size.y - 7 * s - t.y), qmui::Packed(0xffd9d9d9, alpha), label);
    ImGui::PopFont();
    if (i == 8 && ImGui::IsItemHovered() && paletteUse.count(pieceId) != 0)
      ImGui::SetTooltip("%s %d", tr("piece", "кусок"), pieceId);
    ImGui::EndDisabled();
    ImGui::PopID();
  }
  if (chosen == 8 && paletteUse.count(pieceId) == 0) {
    tool = 10;
    areaDrag = false;
    ImGui::CloseCurrentPopup();
  } else if (chosen >= 0) {
    const int kept = tool;
    tool = tiles[chosen].tool;
    placeTool(menuAt.x, menuAt.y);
    tool = kept;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

}  // namespace port::editor
