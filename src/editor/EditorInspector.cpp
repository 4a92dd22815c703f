// The property inspector: the selection's title, its rows by kind with their notes, the number
// field over fixed-point values, the info buttons, and the view of a group.
#include <SDL.h>
#include <imgui.h>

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

}  // namespace

bool Editor::supportsShown() const {
  if (!doc.supports.empty()) return doc.supports == "visible";
  return doc.origin != "chapter";
}

bool Editor::fixInput(const char* label, int32_t* value, float width, int32_t least, int32_t most) {
  const float s = uiScale;
  ImGui::PushID(label);
  float v = units(*value);
  ImGui::SetNextItemWidth(width);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8 * s, ImGui::GetStyle().FramePadding.y));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemInnerSpacing, ImVec2(2 * s, 2 * s));
  const bool changed = ImGui::InputFloat("##value", &v, 0.25f, 1.0f, "%.2f");
  // One continuous edit, typed or stepped, is one undo step.
  if (ImGui::IsItemActivated()) pushUndo(&doc);
  ImGui::PopStyleVar(2);
  ImGui::PopID();
  if (changed) *value = std::clamp(toFix(v), least, most);
  return changed;
}

void Editor::infoButton(const char* id, const char* text) {
  const float s = uiScale;
  const float h = ImGui::GetFrameHeight();
  // Beside the item before it when there is room, else at the right end of a line of its own.
  const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
  if (ImGui::GetItemRectMax().x + 4 * s + h <= right + ImGui::GetStyle().WindowPadding.x / 2)
    ImGui::SameLine(0, 4 * s);
  else
    ImGui::SetCursorScreenPos(ImVec2(right - h, ImGui::GetCursorScreenPos().y));
  ImGui::PushID(id);
  const bool clicked = iconButton("##i", icons().info, h, 0xffbcb2b0, 0, nullptr);
  ImGui::PopID();
  bool open = clicked;
  if (!panels.infoRequest.empty() && panels.infoRequest == id && ImGui::GetFrameCount() >= panels.infoRequestFrame) {
    panels.infoRequest.clear();
    open = true;
  }
  if (open) ImGui::OpenPopup(id);
  ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(300 * s, FLT_MAX));
  if (ImGui::BeginPopup(id)) {
    ImGui::PushTextWrapPos(280 * s);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::EndPopup();
  }
}

namespace {

// A greyed label at the small size.
void label(const char* text, float scale) {
  ImGui::PushFont(nullptr, 13 * scale);
  ImGui::TextDisabled("%s", text);
  ImGui::PopFont();
}

// A drop-down of texts beside its title; the index chosen, or -1. withInfo leaves room at the
// right for the info button that follows.
int choice(const char* title, const char* id, const char* const* items, int count, int current, bool withInfo,
           float s) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(title);
  ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 176 * s - (withInfo ? 28 * s : 0));
  ImGui::SetNextItemWidth(176 * s);
  int chosen = -1;
  if (ImGui::BeginCombo(id, items[current])) {
    for (int i = 0; i < count; ++i)
      if (ImGui::Selectable(items[i], i == current)) chosen = i;
    ImGui::EndCombo();
  }
  return chosen;
}

}  // namespace

void Editor::surfaceRow(Shape& shape) {
  const float s = uiScale;
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(tr("surface", "поверхность"));
  ImGui::SameLine();
  ImGui::BeginDisabled(paletteUse.empty());
  if (shape.material < 256) {
    ImGui::TextDisabled("%s", tr("none", "нет"));
    ImGui::SameLine();
    if (qmui::Button(tr("Choose…", "Выбрать…"), qmui::ButtonKind::Secondary)) {
      panels.surfacePick = true;
      panels.surfacePickAt = ImGui::GetItemRectMin();
    }
  } else {
    const int piece = shape.material >> 8;
    auto face = pieces.faces.find(piece);
    SDL_Texture* texture = nullptr;
    ImVec2 size;
    if (face != pieces.faces.end() && frontTexture(piece, &texture, &size)) {
      const float fw = face->second.frontMaxX - face->second.frontMinX, fh = face->second.frontMaxY - face->second.frontMinY;
      const float w = std::min(fh > 0 ? 28 * s * fw / fh : 28 * s, 64 * s);
      ImGui::Image(textureRef(texture), ImVec2(std::max(w, 1.0f), 28 * s));
      ImGui::SameLine();
    }
    ImGui::Text("%s %d", tr("piece", "кусок"), piece);
    const float half = (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) / 2;
    if (qmui::Button(tr("Change…", "Другая…"), qmui::ButtonKind::Secondary, ImVec2(half, 0))) {
      panels.surfacePick = true;
      panels.surfacePickAt = ImGui::GetItemRectMin();
    }
    ImGui::SameLine();
    if (qmui::Button(tr("Remove", "Убрать"), qmui::ButtonKind::Secondary, ImVec2(half, 0))) {
      pushUndo(&doc);
      setSurface(shape, 0);
    }
  }
  ImGui::EndDisabled();
}

void Editor::deleteButton(const char* tooltip) {
  const float s = uiScale;
  ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 28 * s);
  if (iconButton("##delete", icons().trash, 28 * s, 0xff8c8aff, 0, tooltip)) deleteSelected();
}

void Editor::fixPair(const char* a, const char* b, int32_t* va, int32_t* vb, int32_t leastA, int32_t mostA) {
  const float s = uiScale;
  const float w = (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) / 2;
  const float x0 = ImGui::GetCursorPosX();
  label(a, s);
  ImGui::SameLine(x0 + w + ImGui::GetStyle().ItemSpacing.x);
  label(b, s);
  fixInput(a, va, w, leastA, mostA);
  ImGui::SameLine();
  fixInput(b, vb, w);
}

void Editor::inspectorBody() {
  if (!group.empty()) {
    groupInspector();
    return;
  }
  if (!selValid(doc.map, sel) || !inspectorHeading()) return;
  switch (sel.kind) {
    case Kind::shape: shapeInspector(); break;
    case Kind::piece: pieceInspector(); break;
    case Kind::object: objectInspector(); break;
    case Kind::start: startInspector(); break;
    case Kind::finish: finishInspector(); break;
    case Kind::checkpoint: checkpointInspector(); break;
    case Kind::sound: soundInspector(); break;
    case Kind::zipStart:
    case Kind::zipEnd: zipLineInspector(); break;
    default: break;
  }
}

void Editor::groupInspector() {
  const qmui::Fonts& fonts = qmui::GetFonts();
  const bool touch = gesture.touchSeen;
  ImGui::PushFont(fonts.bold, 0);
  ImGui::AlignTextToFramePadding();
  ImGui::Text(tr("Selected: %d", "Выбрано: %d"), static_cast<int>(selection().size()));
  ImGui::PopFont();
  deleteButton(tr("Delete all · Del", "Удалить все · Del"));
  caption(groupSummary().c_str());
  caption(touch ? tr("Drag any object to move the group. Tap an object to select it alone. Use the button below to clear "
                     "the selection.",
                     "Тяните любой объект — сдвинется вся группа. Коснитесь объекта, чтобы выбрать его одного. Кнопка ниже "
                     "снимает выделение.")
                : tr("Drag any of them — the whole group moves. Ctrl+click — add or remove, click one — select only it, Esc "
                     "— clear.",
                     "Тяните любое из них — сдвинется вся группа. Ctrl+щелчок — добавить или убрать, щелчок по одному — "
                     "выбрать только его, Esc — снять."));
  if (qmui::Button(tr("Clear the selection", "Снять выделение"), qmui::ButtonKind::Secondary, ImVec2(-FLT_MIN, 0))) {
    sel = Sel{};
    group.clear();
    lastSel = Sel{};
  }
}

bool Editor::inspectorHeading() {
  const qmui::Fonts& fonts = qmui::GetFonts();
  Map& m = doc.map;
  unsigned colour = 0xffffffff;
  if (sel.kind == Kind::checkpoint) colour = 0xffffa6b4;
  else if (sel.kind == Kind::start) colour = 0xff92c200;
  else if (sel.kind == Kind::object && m.objects[static_cast<size_t>(sel.index)].type == 3) colour = 0xff51c4ff;
  ImGui::PushFont(fonts.bold, 0);
  ImGui::PushStyleColor(ImGuiCol_Text, qmui::Color(colour));
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(selTitle().c_str());
  ImGui::PopStyleColor();
  ImGui::PopFont();
  deleteButton(tr("Delete · Del", "Удалить · Del"));
  if (!selValid(m, sel)) return false;  // deleted just now

  if (sel == clickSel && pickCount > 1) {
    char text[256];
    std::snprintf(text, sizeof text,
                  tr("%d here, one behind another; this is #%d. Click again for the next one.",
                     "Здесь %d одно за другим, это — %d-е. Щёлкните ещё раз — выберется следующее."),
                  pickCount, pickIndex + 1);
    caption(text);
  }
  // The preview: a checkpoint's dish, a bag, a piece.
  int preview = -1;
  if (sel.kind == Kind::checkpoint) {
    if (const Node* dish = refNode(m, m.checkpoints[static_cast<size_t>(sel.index)].dish)) preview = dish->piece;
  } else if (sel.kind == Kind::object && m.objects[static_cast<size_t>(sel.index)].type == 3) {
    preview = 271;
  } else if (sel.kind == Kind::piece) {
    preview = m.layers[static_cast<size_t>(sel.layer)]
                  .columns[static_cast<size_t>(sel.column)]
                  .sections[static_cast<size_t>(sel.section)]
                  .nodes[static_cast<size_t>(sel.index)]
                  .piece;
  }
  if (preview >= 0) pieceImage(preview, 0, 0);
  return true;
}

void Editor::shapeInspector() {
  const float s = uiScale;
  Map& m = doc.map;
  Shape& sh = m.shapes[static_cast<size_t>(sel.index)];
  if (sh.strip != 0) {
    caption(tr("A zone: you don't run on it and the game doesn't show it — it changes what Vessa does inside it (the i "
               "next to layer).",
               "Зона: по ней не бегают и в игре её не видно — она меняет, что делает Весса внутри неё («i» у слоя)."));
  } else if (sh.material >= 256) {
    caption(tr("You run and jump on it. The game covers it with the piece's surface: its facade on the front, its roof on "
               "top.",
               "По ней бегают и прыгают. В игре покрыта поверхностью куска: его фасад — по лицевой стороне, крыша — по "
               "верху."));
  } else if (supportsShown()) {
    caption(tr("You run and jump on it. The game shows it as a white shape — set in the level card (Visible blocks and "
               "ramps). To make it look like the city — a piece surface or Cover with a piece.",
               "По ней бегают и прыгают. В игре видна белой фигурой — так включено в карточке уровня («Видимые коробки "
               "и рампы»). Чтобы выглядела как город — поверхность куска или «Покрыть куском»."));
  } else {
    caption(tr("You run and jump on it. The game does not show it — turned off in the level card (Visible blocks and "
               "ramps). Palette pieces and a piece surface are what you see — choose it here or Cover with a piece.",
               "По ней бегают и прыгают. В игре её не видно — так выключено в карточке уровня («Видимые коробки и "
               "рампы»). Видно куски палитры и поверхность куска — её выбор здесь или «Покрыть куском»."));
  }
  if (sh.strip == 0) {
    if (!pieces.boxes.empty()) caption(coverText(sh).c_str());
    surfaceRow(sh);
  }
  const char* shapes[] = {tr("block", "коробка"), tr("ramp to -x", "рампа к -x"), tr("ramp to +x", "рампа к +x")};
  int c = choice(tr("shape", "форма"), "##shape", shapes, 3, std::clamp<int>(sh.type, 0, 2), false, s);
  if (c >= 0) {
    pushUndo(&doc);
    m.shapes[static_cast<size_t>(sel.index)].type = static_cast<uint8_t>(c);
  }
  const char* layers[] = {tr("0 solid", "0 твёрдая"), tr("1 wall run", "1 бег по стене"), tr("2 balance beam", "2 балка"),
                          tr("3 long jump", "3 дальний прыжок")};
  const int layer = std::clamp<int>(sh.strip, 0, 3);
  c = choice(tr("layer", "слой"), "##layer", layers, 4, layer, true, s);
  if (c >= 0) {
    pushUndo(&doc);
    m.shapes[static_cast<size_t>(sel.index)].strip = c;
  }
  static const char* const layerInfo[4][2] = {
      {"You run and jump on it and bump into it. Shown white in the game when supports are visible.",
       "По ней бегают, на неё прыгают, в неё упираются. Видна в игре белой, если опоры видны."},
      {"A zone, walk-through and invisible: a running jump while Vessa is in it becomes a run along the wall behind "
       "her (up to a second). Put it over a gap in front of a wall or a sign in the background, at running height; no "
       "solid wall is needed.",
       "Зона, проходимая и невидимая: прыжок на бегу, пока Весса в ней, — бег боком по стене позади неё (до секунды). "
       "Ставьте над разрывом перед стеной или вывеской на фоне, на высоте бега; твёрдой стены не нужно."},
      {"A zone, walk-through and invisible: running in it, Vessa walks a balance beam. Put it over a narrow solid "
       "shape — a beam, a pipe.",
       "Зона, проходимая и невидимая: на бегу в ней Весса идёт по балке, балансируя. Ставьте над узкой твёрдой "
       "формой — балкой, трубой."},
      {"A zone, walk-through and invisible: a jump from it is a long one, faster and higher. Put a small one at the "
       "edge before a big gap.",
       "Зона, проходимая и невидимая: прыжок из неё — дальний, быстрее и выше обычного. Ставьте маленькой у края "
       "перед большим пролётом."}};
  infoButton("##info-layer", tr(layerInfo[layer][0], layerInfo[layer][1]));
  const char* materials[] = {tr("0 concrete", "0 бетон"),
                             tr("1 metal duct", "1 металлический короб"),
                             tr("2 wooden planks", "2 деревянные доски"),
                             tr("3 metal gantry", "3 металлические мостки"),
                             tr("4 crane metal", "4 металл крана"),
                             tr("5 metal gantry", "5 металлические мостки"),
                             tr("6 concrete, shown dark", "6 бетон, видна тёмной"),
                             tr("7 concrete, shown white", "7 бетон, видна белой")};
  const int material = std::min(m.shapes[static_cast<size_t>(sel.index)].material & 0xff, 7);
  c = choice(tr("material", "материал"), "##material", materials, 8, material, true, s);
  if (c >= 0) {
    pushUndo(&doc);
    Shape& target = m.shapes[static_cast<size_t>(sel.index)];
    target.material = (target.material & ~0xff) | c;
  }
  const int strip = m.shapes[static_cast<size_t>(sel.index)].strip;
  const char* info =
      strip == 2 || strip == 3
          ? tr("The material of this zone changes nothing: footsteps sound by the solid shape underfoot.",
               "У этой зоны материал ни на что не влияет: шаги звучат по твёрдой форме под ногами.")
      : strip == 1 ? tr("The footstep sound of a wall run in this zone.", "Звук шагов при беге по стене в этой зоне.")
      : material <= 5
          ? tr("The footstep sound on it. Running and jumps don't change.", "Звук шагов по ней. На бег и прыжки не влияет.")
          : tr("Footsteps — concrete. The shape is shown in the game even with Visible blocks and ramps off.",
               "Звук шагов — бетон. Форма видна в игре, даже если «Видимые коробки и рампы» выключены.");
  infoButton("##info-material", info);
  Shape& box = m.shapes[static_cast<size_t>(sel.index)];
  // The strip table holds blocks and ramps only inside its x range.
  fixPair("min x", "min y", &box.minX, &box.minY, kShapeMinX, kShapeMaxX);
  fixPair("max x", "max y", &box.maxX, &box.maxY, kShapeMinX, kShapeMaxX);
  if (box.strip == 0) coverSection(box);
}

void Editor::coverSection(Shape& shape) {
  const qmui::Fonts& fonts = qmui::GetFonts();
  const float s = uiScale;
  const bool touch = gesture.touchSeen;
  ImGui::BeginDisabled(paletteUse.empty() || shape.type != 0);
  const bool cover =
      qmui::Button(tr("Cover with a piece…", "Покрыть куском…"), qmui::ButtonKind::Secondary, ImVec2(-FLT_MIN, 0));
  ImGui::EndDisabled();
  if (shape.type != 0 && !touch && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", tr("boxes only: flat pieces do not fit a ramp's slope",
                               "только коробку: на скос рампы плоские куски не лягут"));
  const ImVec2 coverAt = ImGui::GetItemRectMin();
  if (cover || (panels.coverRequest && !paletteUse.empty() && shape.type == 0)) ImGui::OpenPopup("##cover");
  panels.coverRequest = false;
  // The chooser stays inside the window however far its groups unfold: its height is capped
  // by the window, it sits where the whole of it fits, and its tiles scroll.
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const float margin = 16 * s, coverWidth = 300 * s;
  const float coverMax = std::max(std::min(520 * s, display.y - 2 * margin), 120 * s);
  ImGui::SetNextWindowPos(ImVec2(std::clamp(coverAt.x, margin, std::max(margin, display.x - margin - coverWidth)),
                                 std::clamp(coverAt.y, margin, std::max(margin, display.y - margin - coverMax))),
                          ImGuiCond_Always);
  ImGui::SetNextWindowSizeConstraints(ImVec2(coverWidth, 0), ImVec2(coverWidth, coverMax));
  if (ImGui::BeginPopup("##cover")) {
    ImGui::PushFont(fonts.bold, 0);
    ImGui::TextUnformatted(tr("Cover with a piece", "Покрыть куском"));
    ImGui::PopFont();
    ImGui::TextWrapped("%s", tr("Copies of the piece go in a row along the top of the block, its whole length. "
                                "Floors, roofs, ledges fit.",
                                "Копии куска лягут рядом по верху коробки на всю её длину. "
                                "Подойдут пол, крыша, карниз."));
    if (pieces.jobPid != 0) {
      ImGui::TextWrapped("%s", tr("The chapter's piece previews are still being made — the tiles show up by "
                                  "themselves when they are ready.",
                                  "Картинки кусков этой главы ещё рисуются — плитки появятся сами, когда "
                                  "будут готовы."));
      previewProgress(ImGui::GetContentRegionAvail().x);
    }
    const float gridMax =
        std::max(coverMax - (ImGui::GetCursorScreenPos().y - ImGui::GetWindowPos().y) - ImGui::GetStyle().WindowPadding.y,
                 60 * s);
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, gridMax));
    ImGui::BeginChild("##covertiles", ImVec2(0, 0), ImGuiChildFlags_AutoResizeY);
    platform::panelTouchScroll(uiScale);
    const int piece = pieceGrid(-1, false);
    ImGui::EndChild();
    if (piece >= 0) {
      coverShape(piece);
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }
}

void Editor::pieceInspector() {
  const float s = uiScale;
  Map& m = doc.map;
  Node& node = m.layers[static_cast<size_t>(sel.layer)]
                   .columns[static_cast<size_t>(sel.column)]
                   .sections[static_cast<size_t>(sel.section)]
                   .nodes[static_cast<size_t>(sel.index)];
  label("x", s);
  ImGui::SameLine((ImGui::GetContentRegionAvail().x + ImGui::GetStyle().ItemSpacing.x) / 2 + ImGui::GetCursorPosX());
  label("y", s);
  const float w = (ImGui::GetContentRegionAvail().x - ImGui::GetStyle().ItemSpacing.x) / 2;
  fixInput("x", &node.x, w);
  ImGui::SameLine();
  fixInput("y", &node.y, w);
  auto boxIt = pieces.boxes.find(node.piece);
  const bool hasBox = boxIt != pieces.boxes.end();
  float minZ = 0, maxZ = 0, minX = 0, maxX = 0;
  if (hasBox) {
    minX = boxIt->second[0];
    maxX = boxIt->second[3];
    minZ = boxIt->second[2];
    maxZ = boxIt->second[5];
  }
  const float z = units(node.z);
  const int depth = !hasBox ? -1 : z + maxZ < 0 ? 0 : z + minZ > 0 ? 2 : 1;
  label(tr("depth", "глубина"), s);
  const char* names[] = {tr("Back", "Фон"), tr("Run line", "Линия бега"), tr("Front", "Перед")};
  const float bw = (ImGui::GetContentRegionAvail().x - 2 * ImGui::GetStyle().ItemSpacing.x) / 3;
  ImGui::BeginDisabled(!hasBox);
  for (int i = 0; i < 3; ++i) {
    if (i > 0) ImGui::SameLine();
    if (qmui::Button(names[i], i == depth ? qmui::ButtonKind::Primary : qmui::ButtonKind::Secondary, ImVec2(bw, 0))) {
      pushUndo(&doc);
      node.z = toFix(i == 0 ? -10 - maxZ : i == 1 ? 1 - maxZ : 2 - minZ);
    }
  }
  ImGui::EndDisabled();
  caption(!hasBox ? tr("the piece has no size yet — previews are being made", "размера куска ещё нет — картинки кусков готовятся")
          : depth == 2 ? tr("In front of the run line: nearer than the heroine, may cover her.",
                            "Перед линией бега: ближе героини, может её закрыть.")
          : depth == 0 ? tr("Behind the run line: background, never covers the heroine, nothing to run on.",
                            "За линией бега: фон, героиню не закрывает, по нему не бегают.")
                       : tr("On the run line: where the blocks and the heroine are — its roof and floor are run on.",
                            "На линии бега: там же, где коробки и героиня, — по его крыше и полу бегут."));
  label("z", s);
  fixInput("z", &node.z, -FLT_MIN);
  ImGui::BeginDisabled(!hasBox);
  const char* mirror = node.flipped ? tr("Mirrored — undo", "Отражён — вернуть") : tr("Mirror left to right", "Отразить слева направо");
  if (qmui::Button(mirror, node.flipped ? qmui::ButtonKind::Primary : qmui::ButtonKind::Secondary, ImVec2(-FLT_MIN, 0))) {
    pushUndo(&doc);
    node.x = toFix(node.flipped ? units(node.x) - minX - maxX : units(node.x) + minX + maxX);
    node.flipped = !node.flipped;
  }
  ImGui::EndDisabled();
  caption(tr("Looks only: the blocks and ramps you run on stay as they are. Game versions before this one do not show such "
             "a piece.",
             "Только вид: коробки и рампы, по которым бегут, не меняются. Версии игры до этой такой кусок не покажут."));
}

void Editor::objectInspector() {
  Map& m = doc.map;
  Object& o = m.objects[static_cast<size_t>(sel.index)];
  if (o.type == 3 && !doc.bags)
    caption(tr("Races have no bags — only the Bag collection mode does.", "В гонке сумок нет — они только в режиме «Сбор сумок»."));
  if (o.type == 2) {
    caption(tr("A grab point: when Vessa jumps into it, she hangs 1.6 below and swings (tilt swings harder); a jump or a "
               "forward swipe as she swings forward launches her forward and up. The game doesn't show it — put a palette "
               "piece (a pipe, a beam, scaffolding) through this point as the bar.",
               "Точка хвата: Весса допрыгнула — повисает на 1,6 ниже и раскачивается (наклон — сильнее); прыжок или свайп "
               "вперёд, когда её качнуло вперёд, — соскок вперёд и вверх. Её в игре не видно — перекладину рисует кусок "
               "палитры (труба, балка, леса) через эту точку."));
    infoButton("##info-swing",
               tr("Height: from a running jump on flat ground Vessa reaches a bar 3 above the floor; in the chapters bars "
                  "also hang 6–8 above a gap — you jump to them from a higher edge. Two bars 6 apart carry you over a gap.",
                  "Высота: с ровного места с разбега Весса достаёт турник на 3 над полом; в главах турники висят и на 6–8 "
                  "над провалом — к ним прыгают с края выше. Двумя турниками через 6 перелетают провал."));
  }
  fixPair("x", "y", &o.x, &o.y);
}

void Editor::startInspector() {
  Map& m = doc.map;
  Start& st = m.starts[static_cast<size_t>(sel.index)];
  fixPair("x", "y", &st.x, &st.y);
  bool right = st.facing > 0;
  if (ImGui::Checkbox(tr("facing right", "лицом вправо"), &right)) {
    pushUndo(&doc);
    m.starts[static_cast<size_t>(sel.index)].facing = right ? 1 : -1;
  }
}

void Editor::finishInspector() {
  Map& m = doc.map;
  auto& f = m.finishes[static_cast<size_t>(sel.index)];
  fixPair("x", "y", &f[0], &f[1]);
  fixPair(tr("width", "ширина"), tr("height", "высота"), &f[2], &f[3]);
}

void Editor::checkpointInspector() {
  const bool touch = gesture.touchSeen;
  Map& m = doc.map;
  Checkpoint& cp = m.checkpoints[static_cast<size_t>(sel.index)];
  Node* dish = refNode(m, cp.dish);
  if (dish == nullptr) {
    caption(tr("No dish: the reference is not a piece.", "Тарелки нет: ссылка не на кусок."));
  } else {
    const int refs = refCount(m, cp.dish);
    const float dx = units(dish->x), dy = units(dish->y);
    const bool near = refs == 1 && dx >= units(cp.minX) - 3 && dx <= units(cp.maxX) + 3 && dy >= units(cp.minY) - 3 &&
                      dy <= units(cp.maxY);
    if (near) {
      caption(tr("The dish is next to it: it turns when Vessa runs through, and she respawns here.",
                 "Тарелка рядом: повернётся, когда Весса пробежит чекпоинт, — тут она и возродится."));
      bool right = dish->highlightType != 1;
      if (ImGui::Checkbox(tr("respawn facing right", "после возрождения — лицом вправо"), &right)) {
        pushUndo(&doc);
        if (Node* d = refNode(doc.map, doc.map.checkpoints[static_cast<size_t>(sel.index)].dish)) d->highlightType = right ? 2 : 1;
      }
    } else {
      char text[200];
      std::snprintf(text, sizeof text,
                    refs == 1 ? tr("Turns the dish at x %.1f — far from it.", "Поворачивает тарелку у x %.1f — далеко от себя.")
                              : tr("Turns the dish at x %.1f — shared with another checkpoint (new checkpoints used to be "
                                   "set so).",
                                   "Поворачивает тарелку у x %.1f — общую с другим чекпоинтом (так раньше ставились "
                                   "новые чекпоинты)."),
                    dx);
      caption(text);
      if (qmui::Button(tr("Own dish here", "Своя тарелка здесь"), qmui::ButtonKind::Primary, ImVec2(-FLT_MIN, 0)))
        ownDish(sel.index);
      if (!touch && ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr("the same piece nearby becomes it, otherwise a new one at the checkpoint's corner",
                                   "такой же кусок рядом станет ею, иначе — новая у угла чекпоинта"));
    }
  }
  if (!selValid(doc.map, sel)) return;
  Checkpoint& box = doc.map.checkpoints[static_cast<size_t>(sel.index)];
  fixPair("min x", "min y", &box.minX, &box.minY);
  fixPair("max x", "max y", &box.maxX, &box.maxY);
}

void Editor::soundInspector() {
  const float s = uiScale;
  Map& m = doc.map;
  const bool music = sel.list >= 2;
  std::vector<Sound>& list = sel.list == 0 ? m.ambientSounds : sel.list == 1 ? m.oneShotSounds : m.musicCues;
  Sound& snd = list[static_cast<size_t>(sel.index)];
  caption(music ? tr("An invisible marker: reach it and this music plays.", "Невидимая метка: добежали — играет эта музыка.")
                : tr("An invisible sound marker.", "Невидимая метка звука."));
  label(music ? tr("Track", "Трек") : tr("Sound", "Звук"), s);
  ImGui::SetNextItemWidth(-FLT_MIN);
  if (ImGui::BeginCombo("##sound", soundName(snd.sound).c_str())) {
    for (int n : soundChoices(music))
      if (ImGui::Selectable(soundName(n).c_str(), n == snd.sound)) {
        pushUndo(&doc);
        snd.sound = n;
      }
    ImGui::EndCombo();
  }
  fixPair("x", "y", &snd.x, &snd.y);
}

void Editor::zipLineInspector() {
  const float s = uiScale;
  Map& m = doc.map;
  auto& z = m.zipLines[static_cast<size_t>(sel.index)];
  fixPair("x1", "y1", &z[0], &z[1]);
  fixPair("x2", "y2", &z[2], &z[3]);
  label(tr("end offset", "отступ конца"), s);
  fixInput("end", &z[4], -FLT_MIN);
}

}  // namespace port::editor
