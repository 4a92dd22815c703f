// The scripted demos: a clock of frames, small state machines advanced once a frame in a fixed
// order, synthetic mouse and key input posted to the GUI as the platform backend would, and the
// closing screenshot.
#include "editor/demo/DemoRunner.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "editor/DocOps.h"
#include "editor/EditorApp.h"
#include "editor/MapUnits.h"
#include "editor/demo/Demos.h"
#include "platform/log/Print.h"

namespace port::editor {

namespace {

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
  port::log::text("ostrel: редактор: демо ");
  va_list args;
  va_start(args, format);
  port::log::vprint(format, args);
  va_end(args);
}

const char* env(const char* name) { return std::getenv(name); }


// "x,y" pairs and the like: exactly count numbers.
bool numbers(const std::string& text, int count, float* out) {
  char tail = 0;
  int got = 0;
  if (count == 2) got = std::sscanf(text.c_str(), "%f,%f%c", &out[0], &out[1], &tail);
  if (count == 4) got = std::sscanf(text.c_str(), "%f,%f,%f,%f%c", &out[0], &out[1], &out[2], &out[3], &tail);
  return got == count;
}

// The demos save on the editor's thread, which only tries the level's lock.
std::string saveText(Doc* doc) {
  const std::string error = save(doc, nullptr, platform::LevelLock::Try);
  return error.empty() ? "да" : error;
}

// Every node of the map with its address, in layer, column, section, node order.
template <typename Fn>
void eachNodeSel(Map& m, Fn&& fn) {
  for (size_t l = 0; l < m.layers.size(); ++l)
    for (size_t c = 0; c < m.layers[l].columns.size(); ++c)
      for (size_t s = 0; s < m.layers[l].columns[c].sections.size(); ++s) {
        auto& nodes = m.layers[l].columns[c].sections[s].nodes;
        for (size_t n = 0; n < nodes.size(); ++n)
          fn(nodes[n], Sel{Kind::piece, static_cast<int32_t>(n), 0, static_cast<int32_t>(l), static_cast<int32_t>(c),
                           static_cast<int32_t>(s)});
      }
}

Node* nodeOf(Map& m, Sel const& s) {
  if (s.kind != Kind::piece || !selValid(m, s)) return nullptr;
  return &m.layers[static_cast<size_t>(s.layer)]
              .columns[static_cast<size_t>(s.column)]
              .sections[static_cast<size_t>(s.section)]
              .nodes[static_cast<size_t>(s.index)];
}

float highestTop(Map const& m) {
  float top = 0;
  bool any = false;
  for (const Shape& sh : m.shapes) {
    top = any ? std::max(top, units(sh.maxY)) : units(sh.maxY);
    any = true;
  }
  return top;
}

// The palette piece most placed (the first in id order among equals) that passes fits; -1 for none.
template <typename Fn>
int mostUsed(Editor const& e, Fn&& fits) {
  int best = -1, most = 0;
  for (auto const& [id, use] : e.paletteUse)
    if (fits(id) && (best < 0 || use.first > most)) {
      best = id;
      most = use.first;
    }
  return best;
}

}  // namespace

DemoRunner::DemoRunner() {
  auto read = [](Demo& d, const char* name) {
    const char* v = env(name);
    d.active = v != nullptr;
    d.value = v != nullptr ? v : "";
  };
  if (const char* s = env("OSTREL_EDITOR_SHOT")) shot_ = s;
  read(main_, "OSTREL_EDITOR_DEMO");
  scratch_ = env("OSTREL_EDITOR_DEMO_SCRATCH") != nullptr;
  if (const char* c = env("OSTREL_EDITOR_DEMO_CHAPTER")) chapter_ = c;
  read(l19_, "OSTREL_EDITOR_DEMO_L19");
  read(l29_, "OSTREL_EDITOR_DEMO_L29");
  read(l33_, "OSTREL_EDITOR_DEMO_L33");
  read(l44_, "OSTREL_EDITOR_DEMO_L44");
  read(l45_, "OSTREL_EDITOR_DEMO_L45");
  read(l47_, "OSTREL_EDITOR_DEMO_L47");
  read(l49_, "OSTREL_EDITOR_DEMO_L49");
  read(l58_, "OSTREL_EDITOR_DEMO_L58");
  read(l59_, "OSTREL_EDITOR_DEMO_L59");
  read(l62_, "OSTREL_EDITOR_DEMO_L62");
  read(l63_, "OSTREL_EDITOR_DEMO_L63");
  read(l64_, "OSTREL_EDITOR_DEMO_L64");
  read(l8_, "OSTREL_EDITOR_DEMO_L8");
  read(l17_, "OSTREL_EDITOR_DEMO_L17");
  read(l20_, "OSTREL_EDITOR_DEMO_L20");
  read(l41_, "OSTREL_EDITOR_DEMO_L41");
  read(l46_, "OSTREL_EDITOR_DEMO_L46");
  read(l48_, "OSTREL_EDITOR_DEMO_L48");
  read(l52_, "OSTREL_EDITOR_DEMO_L52");
  if (const char* p = env("OSTREL_EDITOR_DEMO_PIECE")) piece_ = std::atoi(p);
  l41Pick_ = env("OSTREL_EDITOR_DEMO_L41_PICK") != nullptr;
}

void DemoRunner::post(std::function<void()> event) { pending_.push_back(std::move(event)); }
void DemoRunner::mouseTo(ImVec2 p) {
  post([p] { ImGui::GetIO().AddMousePosEvent(p.x, p.y); });
}
void DemoRunner::mouseButton(bool down, int button) {
  post([down, button] { ImGui::GetIO().AddMouseButtonEvent(button, down); });
}
void DemoRunner::ctrl(bool down) {
  post([down] { ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, down); });
}

void DemoRunner::fail(bool* quit, int* exitCode) {
  *quit = true;
  *exitCode = 1;
}

void DemoRunner::advance(Demo& d) {
  ++d.step;
  d.last = frameNo_;
}

// A script's first step makes its level on the third frame, once the window is up. True while
// that step is the one to run: the caller waits.
bool DemoRunner::makingLevel(Demo& d, Editor& e, const std::string& chapter, bool scratch, bool* quit, int* exitCode) {
  if (d.step != 0) return false;
  if (frameNo_ != 3) return true;
  if (e.create(d.value, chapter, scratch))
    advance(d);
  else
    fail(quit, exitCode);
  return true;
}

bool DemoRunner::idle(Editor const& e) const { return e.pieces.jobPid == 0 && e.areaPid == 0; }

void DemoRunner::afterFrame(Editor& e, SDL_Renderer* renderer, bool* quit, int* exitCode) {
  // One synthetic event a frame, so that each press, move and release is a frame of its own;
  // the clock stands until the last one is handed over, and steps count from there.
  if (!pending_.empty()) {
    pending_.front()();
    pending_.pop_front();
    return;
  }
  // The clock stands, too, while an open or save waits on another program's lock.
  if (e.levelJobRunning()) return;
  ++frameNo_;
  restart_ = false;
  auto run = [&](auto&& step) {
    if (!*quit) step();
  };
  run([&] { runMain(e, quit, exitCode); });
  run([&] { runL8(e, quit, exitCode); });
  run([&] { runL17(e, renderer, quit, exitCode); });
  run([&] { runL33(e, quit, exitCode); });
  run([&] { runL19(e, renderer, quit, exitCode); });
  run([&] { runL20(e, quit, exitCode); });
  run([&] { runL41(e, quit, exitCode); });
  run([&] { runL49(e, quit, exitCode); });
  run([&] { runL52(e); });
  run([&] { runL48(e, quit, exitCode); });
  run([&] { runL47(e); });
  run([&] { runL64(e); });
  run([&] { runL63(e); });
  run([&] { runL62(e); });
  run([&] { runL59(e); });
  run([&] { runL58(e, quit, exitCode); });
  run([&] { runL46(e, quit, exitCode); });
  run([&] { runL45(e); });
  run([&] { runL44(e, quit, exitCode); });
  run([&] { runL29(e, quit, exitCode); });
  run([&] { closingShot(e, renderer, quit); });
  if (restart_) frameNo_ = 0;
}

// A one-shot script runs once the view has settled, at most once; the demo run goes on after it.
bool DemoRunner::oneShot(Demo& d, Editor const& e) {
  if (!d.active || d.done || frameNo_ <= 10 || !idle(e)) return false;
  d.done = true;
  restart_ = true;
  return true;
}

void DemoRunner::runMain(Editor& e, bool* quit, int* exitCode) {
  if (!main_.active || main_.done || frameNo_ != 3) return;
  main_.done = true;
  if (!e.create(main_.value, "chapter_01", scratch_) || e.doc.map.starts.empty()) return fail(quit, exitCode);
  Map& m = e.doc.map;
  if (m.finishes.empty()) return fail(quit, exitCode);
  const float sx = units(m.starts[0].x), sy = units(m.starts[0].y);
  moveSel(m, Sel{Kind::finish, 0}, sx + 18 - units(m.finishes[0][0]), sy - 2 - units(m.finishes[0][1]), false);
  e.view.center = ImVec2(sx + 8, sy - 1);
  e.addShape(0, 0, std::round(e.view.center.x), std::round(e.view.center.y));
  e.test();
  say("%s — %s (pid %lld)\n", main_.value.c_str(), e.doc.status.c_str(), static_cast<long long>(e.testPid));
  if (e.testPid < 0) return fail(quit, exitCode);
  mainDone_ = true;
}

bool DemoRunner::endsLoop(Editor& e, bool testEnded) {
  return waitsForTestRun() && (testEnded || testRunOverdue(e, demoNow()));
}

bool DemoRunner::testRunOverdue(Editor& e, uint32_t now) {
  if (!testTimed_) {
    testTimed_ = true;
    testSince_ = now;
    return false;
  }
  if (now - testSince_ < kTestRunWait) return false;
  say("%s — пробный запуск не кончился за %u с, остановлен\n", main_.value.c_str(),
      static_cast<unsigned>(kTestRunWait / 1000));
  e.stopTest();
  return true;
}

void DemoRunner::runL8(Editor& e, bool* quit, int* exitCode) {
  Demo& d = l8_;
  if (!d.active || d.done) return;
  Map& m = e.doc.map;
  if (makingLevel(d, e, "chapter_01", false, quit, exitCode)) return;
  if (!idle(e)) return;
  if (d.step == 2) {
    Sel last;
    eachNodeSel(m, [&](Node&, Sel const& s) { last = s; });
    e.sel = last;
    e.lastSel = last;
    d.done = true;
    restart_ = true;
    if (!e.areaShotShown) *exitCode = 1;
    return;
  }
  if (m.starts.empty()) return fail(quit, exitCode);
  const float sx = units(m.starts[0].x);
  Sel nearest;
  float gap = 0;
  eachNodeSel(m, [&](Node& n, Sel const& s) {
    if (e.pieces.boxes.count(n.piece) == 0) return;
    const float g = std::fabs(units(n.x) - sx);
    if (nearest.kind == Kind::none || g < gap) nearest = s, gap = g;
  });
  if (nearest.kind == Kind::none) return fail(quit, exitCode);
  e.sel = nearest;
  e.lastSel = nearest;
  const Node& node = *nodeOf(m, nearest);
  float box[6];
  e.nodeBox(node, box);
  const int piece = node.piece;
  const float bw = box[3] - box[0], bh = box[4] - box[1];
  const float left = units(node.x) + box[3] + 2, bottom = units(node.y) + box[1];
  e.area = {left, bottom, left + 4 * bw, bottom + bh};
  e.areaShown = true;
  e.view.center = ImVec2(left + 2 * bw, bottom + bh / 2);
  e.view.zoom = 3 * e.uiScale;
  const int c0 = e.nodeCount();
  e.fillArea();
  const int c1 = e.nodeCount();
  e.undo();
  const int c2 = e.nodeCount();
  e.fillArea();
  const int c3 = e.nodeCount();
  e.clearArea();
  const int c4 = e.nodeCount();
  e.undo();
  const int c5 = e.nodeCount();
  say("L8 — кусок %d (%.1f × %.1f), узлов: %d, заполнено %d, после отмены %d, снова %d, удалено в области -> %d, "
      "отмена -> %d\n",
      piece, bw, bh, c0, c1, c2, c3, c4, c5);
  e.sel = Sel{};
  e.lastSel = e.sel;
  e.group.clear();
  if (!(c0 < c1 && c0 == c2 && c4 < c3 && c3 == c5)) return fail(quit, exitCode);
  e.previewArea();
  if (e.areaPid == 0) return fail(quit, exitCode);
  d.step = 2;
}

void DemoRunner::runL17(Editor& e, SDL_Renderer* renderer, bool* quit, int* exitCode) {
  Demo& d = l17_;
  if (!d.active || d.done) return;
  const int since = frameNo_ - d.last;
  auto shot = [&](const char* suffix) {
    if (!shot_.empty()) saveShot(renderer, ImGui::GetIO(), (shot_ + suffix).c_str());
  };
  if (makingLevel(d, e, "chapter_01", true, quit, exitCode)) return;
  switch (d.step) {
    case 1:
      if (since < 10) return;
      mouseTo(e.view.toScreen(e.view.center.x + 6, e.view.center.y + 1));
      mouseButton(true, 1);
      advance(d);
      return;
    case 2:
      if (since < 2) return;
      mouseButton(false, 1);
      advance(d);
      return;
    case 3:
      if (since < 6) return;
      shot("-menu.bmp");
      say("L17 — меню в точке %.2f %.2f (середина вида %.2f %.2f)\n", e.menuAt.x, e.menuAt.y, e.view.center.x,
          e.view.center.y);
      e.menuPicksBag = true;
      advance(d);
      return;
    case 4:
      if (since < 6) return;
      shot("-added.bmp");
      say("L17 — %s\n", demoSelected(e).c_str());
      demoPieceTool(e);
      mouseTo(e.view.toScreen(e.view.center.x + 10, e.view.center.y - 8));
      advance(d);
      return;
    case 5:
      if (since < 6) return;
      shot("-tool.bmp");
      demoMusic(e);
      advance(d);
      return;
    case 6:
      if (since < 6) return;
      shot("-music.bmp");
      d.done = true;
      *quit = true;
      return;
    default:
      return;
  }
}

void DemoRunner::runL20(Editor& e, bool* quit, int* exitCode) {
  Demo& d = l20_;
  if (!d.active || d.done) return;
  Map& m = e.doc.map;
  if (makingLevel(d, e, chapter_.empty() ? "chapter_01" : chapter_, true, quit, exitCode)) return;
  if (frameNo_ <= 10 || !idle(e)) return;
  if (d.step == 2) {
    d.done = true;
    restart_ = true;
    if (!e.areaShotShown) *exitCode = 1;
    return;
  }
  if (m.starts.empty() || m.shapes.empty()) return fail(quit, exitCode);
  const float top = highestTop(m);
  const float sx = std::round(units(m.starts[0].x));
  int piece = -1;
  const bool chosen = piece_ < 1;
  if (!chosen) {
    if (e.pieces.boxes.count(piece_) != 0) piece = piece_;
  } else {
    piece = mostUsed(e, [&](int id) {
      auto b = e.pieces.boxes.find(id);
      if (b == e.pieces.boxes.end()) return false;
      const float w = b->second[3] - b->second[0], h = b->second[4] - b->second[1];
      return w >= 1 && w <= 8 && h <= 6;
    });
  }
  if (piece < 0) return fail(quit, exitCode);
  const int index = e.addShape(0, 0, sx + 8, top + 2);
  if (index < 0) return fail(quit, exitCode);
  const auto& b = e.pieces.boxes.at(piece);
  const float pw = b[3] - b[0], ph = b[4] - b[1];
  const float w = chosen ? 4 : 3 * pw;
  Shape& block = m.shapes[static_cast<size_t>(index)];
  const float left = units(block.minX), bottom = units(block.minY);
  block.maxX = toFix(left + w);
  const int c0 = e.nodeCount();
  e.coverShape(piece);
  const int c1 = e.nodeCount();
  if (chosen)
    e.area = {left - 10, bottom - 4, left + 14, bottom + 8};
  else
    e.area = {left - 0.3f * w, bottom - 0.3f * w, left + 1.3f * w, bottom + 0.3f * w};
  e.areaShown = true;
  e.view.center = ImVec2(left + w / 2, bottom + 2);
  say("L20 — коробка %.2f %.2f (4 × 1), кусок %d (%.2f × %.2f): узлов %d -> %d; %s\n", left, bottom, piece, pw, ph, c0, c1,
      e.doc.status.c_str());
  e.previewArea();
  if (!(c0 < c1) || e.areaPid == 0) return fail(quit, exitCode);
  d.step = 2;
}

void DemoRunner::runL41(Editor& e, bool* quit, int* exitCode) {
  Demo& d = l41_;
  if (!d.active || d.done) return;
  Map& m = e.doc.map;
  if (makingLevel(d, e, chapter_.empty() ? "chapter_01" : chapter_, true, quit, exitCode)) return;
  if (frameNo_ <= 10 || !idle(e)) return;
  d.done = true;
  restart_ = true;
  if (m.starts.empty() || m.shapes.empty() || e.view.canvasSize.x <= 0) return fail(quit, exitCode);
  int piece = -1;
  if (piece_ >= 1) {
    if (e.pieces.faces.count(piece_) != 0) piece = piece_;
  } else {
    piece = mostUsed(e, [&](int id) {
      auto f = e.pieces.faces.find(id);
      if (f == e.pieces.faces.end() || !f->second.hasFront) return false;
      const Editor::PieceFace& face = f->second;
      const float w = face.frontMaxX - face.frontMinX, roof = face.topY - face.frontMinY;
      return w >= 6 && w <= 14 && roof >= 6 && roof <= 16 && face.frontMaxY - face.topY <= 3;
    });
  }
  if (piece < 0) return fail(quit, exitCode);
  const float top = highestTop(m);
  const float x = std::round(units(m.starts[0].x)) + 6;
  auto cover = [&](int index, float right, float height) {
    Shape& sh = m.shapes[static_cast<size_t>(index)];
    sh.maxX = toFix(right);
    sh.maxY = toFix(height);
    sh.material = static_cast<int32_t>((static_cast<uint32_t>(piece) << 8) |
                                       (static_cast<uint32_t>(sh.material) & 0xffu));
  };
  const int ramp = e.addShape(2, 0, x, top);
  if (ramp < 0) return fail(quit, exitCode);
  cover(ramp, x + 8, top + 6);
  const int block = e.addShape(0, 0, x + 8, top);
  if (block < 0) return fail(quit, exitCode);
  cover(block, x + 26, top + 10);
  e.view.zoom = e.view.canvasSize.x * 0.5f / 30;
  e.view.center = ImVec2(x + 13, top + 5);
  const Editor::PieceFace& face = e.pieces.faces.at(piece);
  say("L41 — рампа и коробка у x %.2f, кусок %d (лицо %.2f × %.2f, крыша %.2f над низом)\n", x, piece,
      face.frontMaxX - face.frontMinX, face.frontMaxY - face.frontMinY, face.topY - face.frontMinY);
  e.doSave();
  for (size_t i = 0; i < m.shapes.size(); ++i) {
    const Shape& sh = m.shapes[i];
    if (sh.type == 0 && sh.minX == toFix(x + 8) && sh.maxX == toFix(x + 26)) {
      e.sel = Sel{Kind::shape, static_cast<int32_t>(i)};
      e.lastSel = e.sel;
      break;
    }
  }
  if (l41Pick_) {
    e.panels.surfacePick = true;
    e.panels.surfacePickAt = e.view.toScreen(x + 27, top + 10);
  }
}

void DemoRunner::runL46(Editor& e, bool* quit, int* exitCode) {
  Demo& d = l46_;
  if (!d.active || d.done) return;
  Map& m = e.doc.map;
  if (d.step == 0) {
    if (frameNo_ <= 10 || !idle(e)) return;
    if (m.starts.empty()) {
      d.done = true;
      return fail(quit, exitCode);
    }
    const float sx = units(m.starts[0].x), sy = units(m.starts[0].y);
    Sel nearest;
    float gap = 0;
    eachNodeSel(m, [&](Node& n, Sel const& s) {
      if (e.pieces.boxes.count(n.piece) == 0) return;
      float box[6];
      e.nodeBox(n, box);
      const float z = units(n.z);
      if (z + box[2] > 0 || z + box[5] < 0) return;
      const float g = std::fabs(units(n.x) - sx) + std::fabs(units(n.y) - sy);
      if (nearest.kind == Kind::none || g < gap) nearest = s, gap = g;
    });
    if (nearest.kind == Kind::none) {
      d.done = true;
      return fail(quit, exitCode);
    }
    e.sel = nearest;
    e.lastSel = nearest;
    e.group.clear();
    Node& node = *nodeOf(m, nearest);
    float box[6];
    e.nodeBox(node, box);
    e.view.zoom = e.view.canvasSize.x * 0.25f / std::max(box[3] - box[0], 1.0f);
    e.view.center = ImVec2(units(node.x) + (box[0] + box[3]) / 2, units(node.y) + (box[1] + box[4]) / 2);
    const float before = units(node.z);
    float z = before;
    const bool moves = d.value == "run" || d.value == "front" || d.value == "back";
    if (d.value == "run") z = 1 - box[5];
    if (d.value == "front") z = 2 - box[2];
    if (d.value == "back") z = -10 - box[5];
    if (moves) {
      pushUndo(&e.doc);
      node.z = toFix(z);
    }
    say("L46 — кусок %d (z %.2f…%.2f по коробке), z %.2f -> %.2f\n", node.piece, box[2], box[5], before, z);
    restart_ = true;
    if (d.value != "drag") {
      d.done = true;
      return;
    }
    d.step = 1;
    return;
  }
  const float scaleY = ImGui::GetIO().DisplayFramebufferScale.y;
  switch (frameNo_) {
    case 4:
      saved_[0] = e.panels.topPoint.x, saved_[1] = e.panels.topPoint.y;
      mouseTo(e.panels.topPoint);
      return;
    case 7:
      mouseButton(true);
      return;
    case 10:
    case 11:
    case 12:
    case 13:
      saved_[1] -= 10 * scaleY;
      mouseTo(ImVec2(saved_[0], saved_[1]));
      return;
    case 16:
      mouseButton(false);
      return;
    case 19: {
      const Node* node = nodeOf(m, e.sel);
      say("L46 — протянут вверх на 40 точек: z %.2f\n", node != nullptr ? units(node->z) : 0.0f);
      d.done = true;
      restart_ = true;
      return;
    }
    default:
      return;
  }
}

void DemoRunner::runL48(Editor& e, bool* quit, int* exitCode) {
  Demo& d = l48_;
  if (!oneShot(d, e)) return;
  Map& m = e.doc.map;
  if (m.starts.empty()) return fail(quit, exitCode);
  const float sx = units(m.starts[0].x);
  Sel chosen;
  float most = 0;
  eachNodeSel(m, [&](Node& n, Sel const& s) {
    if (e.pieces.boxes.count(n.piece) == 0 || std::fabs(units(n.x) - sx) > 60) return;
    float box[6];
    e.nodeBox(n, box);
    const float z = units(n.z);
    if (z + box[2] > 0 || z + box[5] < 0) return;
    const float lopsided = std::fabs(box[0] + box[3]);
    if (chosen.kind == Kind::none || lopsided > most) chosen = s, most = lopsided;
  });
  if (chosen.kind == Kind::none) return fail(quit, exitCode);
  pushUndo(&e.doc);
  Node& node = *nodeOf(m, chosen);
  const auto& b = e.pieces.boxes.at(node.piece);
  float before[6], after[6];
  e.nodeBox(node, before);
  const float x0 = units(node.x);
  const float x1 = node.flipped ? x0 - b[0] - b[3] : x0 + b[0] + b[3];
  node.x = toFix(x1);
  node.flipped = !node.flipped;
  e.nodeBox(node, after);
  say("L48 — кусок %d отражён: x %.2f -> %.2f, коробка по x %.2f…%.2f -> %.2f…%.2f\n", node.piece, x0, x1, x0 + before[0],
      x0 + before[3], x1 + after[0], x1 + after[3]);
  const Sel kept = e.sel;
  save(&e.doc, nullptr, platform::LevelLock::Try);
  e.sel = kept;
}

void DemoRunner::runL52(Editor& e) {
  Demo& d = l52_;
  if (!d.active || d.done || e.pieces.jobPid == 0 || e.pieces.done < 10) return;
  d.done = true;
  restart_ = true;
  const int done = e.pieces.done;
  demoPieceTool(e);
  say("L52 — картинок кусков готово %d\n", done);
}

void DemoRunner::runL19(Editor& e, SDL_Renderer* renderer, bool* quit, int* exitCode) {
  Demo& d = l19_;
  if (!d.active || d.done) return;
  const float s = e.uiScale;
  const int since = frameNo_ - d.last;
  if (makingLevel(d, e, "chapter_01", true, quit, exitCode)) return;
  switch (d.step) {
    case 1:
      if (since < 8) return;
      e.tool = 1;
      e.areaDrag = false;
      mouseTo(e.view.toScreen(e.view.center.x + 4, e.view.center.y - 6));
      advance(d);
      return;
    case 2: {
      if (since < 6) return;
      if (!shot_.empty()) saveShot(renderer, ImGui::GetIO(), (shot_ + "-hand.bmp").c_str());
      saved_[0] = e.view.center.x, saved_[1] = e.view.center.y;
      const ImVec2 at = e.view.toScreen(e.view.center.x + 4, e.view.center.y - 6);
      saved_[2] = at.x, saved_[3] = at.y;
      mouseTo(at);
      post([] { ImGui::GetIO().AddMouseWheelEvent(0, -2); });
      advance(d);
      return;
    }
    case 3:
      if (since < 4) return;
      say("L19 %s — середина вида сдвинулась на %.2f %.2f (ждали %.2f %.2f)\n", "колесо", e.view.center.x - saved_[0],
          e.view.center.y - saved_[1], 0.0, -96 * s / e.view.zoom);
      saved_[0] = e.view.center.x, saved_[1] = e.view.center.y;
      mouseButton(true);
      advance(d);
      return;
    case 4:
      if (since < 3) return;
      mouseTo(ImVec2(saved_[2] + 120 * s, saved_[3] + 60 * s));
      advance(d);
      return;
    case 5:
      if (since < 3) return;
      mouseButton(false);
      advance(d);
      return;
    case 6:
      if (since < 3) return;
      say("L19 %s — середина вида сдвинулась на %.2f %.2f (ждали %.2f %.2f)\n", "«Рука»", e.view.center.x - saved_[0],
          e.view.center.y - saved_[1], -120 * s / e.view.zoom, 60 * s / e.view.zoom);
      say("L19 — %s\n", demoSelected(e).c_str());
      d.done = true;
      *quit = true;
      return;
    default:
      return;
  }
}

void DemoRunner::runL29(Editor& e, bool* quit, int* exitCode) {
  Demo& d = l29_;
  if (!oneShot(d, e)) return;
  if (!demoSelectBlock(e)) fail(quit, exitCode);
}

void DemoRunner::runL33(Editor& e, bool* quit, int* exitCode) {
  Demo& d = l33_;
  if (!d.active || d.done) return;
  const float s = e.uiScale;
  const int since = frameNo_ - d.last;
  if (makingLevel(d, e, "chapter_01", true, quit, exitCode)) return;
  switch (d.step) {
    case 1:
      if (since < 8) return;
      e.addShape(0, 0, 4, 2);
      e.view.zoom = 40 * s;
      e.view.center = ImVec2(6, 2.5f);
      say("L33 — коробка %s\n", demoBoxText(e).c_str());
      advance(d);
      return;
    case 2: {
      if (since < 3) return;
      const ImVec2 p = demoBoxPoint(e, 1, 0.5f);
      mouseTo(p);
      mouseButton(true);
      mouseTo(ImVec2(p.x + 100 * s, p.y));
      mouseButton(false);
      advance(d);
      return;
    }
    case 3: {
      if (since < 3) return;
      say("L33 — правый край на 100 точек: %s\n", demoBoxText(e).c_str());
      const ImVec2 p = demoBoxPoint(e, 0, 1);
      mouseTo(p);
      mouseButton(true);
      mouseTo(ImVec2(p.x - 60 * s, p.y - 60 * s));
      mouseButton(false);
      advance(d);
      return;
    }
    case 4:
      if (since < 3) return;
      say("L33 — левый верхний угол на 60 точек: %s\n", demoBoxText(e).c_str());
      mouseTo(demoBoxPoint(e, 1, 1));
      d.done = true;
      restart_ = true;
      return;
    default:
      return;
  }
}

void DemoRunner::runL44(Editor& e, bool* quit, int* exitCode) {
  Demo& d = l44_;
  if (!d.active || d.done || frameNo_ != 3) return;
  d.done = true;
  restart_ = true;
  if (!demoSelectBlock(e)) return fail(quit, exitCode);
  if (d.value == "cover") {
    e.panels.coverRequest = true;
  } else {
    e.panels.surfacePick = true;
    e.panels.surfacePickAt = ImVec2(e.view.canvasPos.x + e.view.canvasSize.x * 0.55f,
                                    e.view.canvasPos.y + e.view.canvasSize.y * 0.2f);
  }
  say("L44 — картинки кусков %s\n", e.pieces.jobPid != 0 ? "ещё рисуются" : "готовы");
}

void DemoRunner::runL45(Editor& e) {
  Demo& d = l45_;
  if (!oneShot(d, e)) return;
  demoFit(e, d.value.find(',') != std::string::npos ? d.value.c_str() : nullptr);
}

void DemoRunner::runL47(Editor& e) {
  Demo& d = l47_;
  if (!oneShot(d, e)) return;
  demoPieceTool(e);
  size_t counts[9] = {};
  for (auto const& [id, group] : e.pieces.groups) ++counts[group >= 0 && group <= 8 ? group : 8];
  std::string list;
  for (int g = 0; g < 9; ++g) {
    if (g > 0) list += ", ";
    list += std::string(pieceGroupName(g)) + " " + std::to_string(counts[g]);
  }
  say("L47 — %zu кусков: %s\n", e.pieces.groups.size(), list.c_str());
}

void DemoRunner::runL49(Editor& e, bool* quit, int* exitCode) {
  Demo& d = l49_;
  if (!d.active || d.done) return;
  if (makingLevel(d, e, chapter_.empty() ? "multiplayer_01" : chapter_, scratch_, quit, exitCode)) return;
  if (frameNo_ <= 10 || !idle(e)) return;
  e.homeView();
  d.done = true;
  restart_ = true;
}

void DemoRunner::runL58(Editor& e, bool* quit, int* exitCode) {
  Demo& d = l58_;
  if (!d.active || d.done) return;
  const float s = e.uiScale;
  const int since = frameNo_ - d.last;
  auto report = [&](const char* label) {
    std::string text = std::to_string(e.selection().size()) + " (" + e.groupSummary() + ")";
    char part[96];
    for (Kind kind : {Kind::shape, Kind::piece}) {
      for (Sel const& sl : e.selection()) {
        if (sl.kind != kind) continue;
        const int32_t* p = posOf(e.doc.map, sl);
        std::snprintf(part, sizeof part, "; %s %.2f %.2f", kind == Kind::shape ? "коробка" : "кусок", units(p[0]), units(p[1]));
        text += part;
        break;
      }
    }
    say("L58 — %s: %s\n", label, text.c_str());
  };
  float r[4];
  if (!numbers(d.value, 4, r)) {
    d.done = true;
    return fail(quit, exitCode);
  }
  auto selectArea = [&] {
    e.area = {r[0], r[1], r[2], r[3]};
    e.areaShown = true;
    e.selectInArea();
  };
  switch (d.step) {
    case 0: {
      if (frameNo_ <= 10 || !idle(e)) return;
      char wide[160];
      std::snprintf(wide, sizeof wide, "%f,%f,%f,%f", r[0] - 6, r[1] - 6, r[2] + 6, r[3] + 6);
      demoFit(e, wide);
      advance(d);
      return;
    }
    case 1: {
      if (since < 3) return;
      selectArea();
      const bool enough = e.selection().size() >= 2;
      report("в области");
      const std::string c0 = demoCounts(e);
      e.deleteSelected();
      const std::string c1 = demoCounts(e);
      if (!e.doc.undo.empty()) e.undo();
      const std::string c2 = demoCounts(e);
      say("L58 — удалить группу: %s → %s, отменить: %s\n", c0.c_str(), c1.c_str(), c2.c_str());
      if (!enough) {
        d.done = true;
        return fail(quit, exitCode);
      }
      selectArea();
      mouseTo(demoGroupPoint(e, Kind::piece));
      advance(d);
      return;
    }
    // Two Ctrl+clicks on the piece: Ctrl one frame in, the button at three, both up three later.
    case 2:
    case 5:
      if (since < 1) return;
      if (d.step == 5) report("Ctrl+щелчок по куску");
      ctrl(true);
      advance(d);
      return;
    case 3:
    case 6:
      if (since < 2) return;
      mouseButton(true);
      advance(d);
      return;
    case 4:
    case 7:
      if (since < 3) return;
      mouseButton(false);
      ctrl(false);
      advance(d);
      return;
    case 8:
      if (since < 3) return;
      report("ещё Ctrl+щелчок");
      mouseTo(demoGroupPoint(e, Kind::shape));
      mouseButton(true);
      advance(d);
      return;
    case 9:
      if (since < 3) return;
      mouseButton(false);
      advance(d);
      return;
    case 10: {
      if (since < 3) return;
      report("щелчок по коробке");
      selectArea();
      const ImVec2 p = demoGroupPoint(e, Kind::shape);
      saved_[0] = p.x, saved_[1] = p.y;
      mouseTo(p);
      mouseButton(true);
      advance(d);
      return;
    }
    case 11:
      if (since < 3) return;
      mouseTo(ImVec2(saved_[0] + 120 * s, saved_[1]));
      advance(d);
      return;
    case 12:
      if (since < 3) return;
      mouseButton(false);
      advance(d);
      return;
    case 13:
      if (since < 3) return;
      report("протянуть группу");
      d.done = true;
      restart_ = true;
      return;
    default:
      return;
  }
}

void DemoRunner::runL59(Editor& e) {
  Demo& d = l59_;
  if (!d.active || d.done) return;
  const float s = e.uiScale;
  const int since = frameNo_ - d.last;
  float p[2] = {0, 0};
  numbers(d.value, 2, p);
  if (d.step == 0) {
    if (frameNo_ <= 10 || !idle(e)) return;
    char fit[160];
    std::snprintf(fit, sizeof fit, "%g,%g,%g,%g", p[0] - 10, p[1] - 6, p[0] + 10, p[1] + 6);
    demoFit(e, fit);
    advance(d);
    return;
  }
  if (since < 3) return;
  const ImVec2 at = e.view.toScreen(p[0], p[1]);
  // The first ten steps: five clicks, a press and a release each.
  if (d.step <= 10) {
    const int click = (d.step + 1) / 2;
    if (d.step % 2 == 1) {
      if (click > 1) say("L59 — щелчок %d: %s\n", click - 1, demoSelName(e).c_str());
      mouseTo(at);
      mouseButton(true);
    } else {
      mouseButton(false);
    }
    advance(d);
    return;
  }
  switch (d.step) {
    case 11:
      say("L59 — щелчок 5: %s\n", demoSelName(e).c_str());
      mouseTo(at);
      mouseButton(true);
      saved_[0] = at.x, saved_[1] = at.y;
      advance(d);
      return;
    case 12:
      mouseTo(ImVec2(saved_[0] + 80 * s, saved_[1]));
      advance(d);
      return;
    case 13:
      mouseButton(false);
      advance(d);
      return;
    case 14:
      say("L59 — протянуть выбранное: %s\n", demoSelName(e).c_str());
      d.done = true;
      restart_ = true;
      return;
    default:
      return;
  }
}

void DemoRunner::runL62(Editor& e) {
  Demo& d = l62_;
  if (!oneShot(d, e)) return;
  const float s = e.uiScale;
  auto frame = [&](int n) {
    e.sel = Sel{Kind::checkpoint, n};
    e.view.zoom = 40 * s;
    const Checkpoint& c = e.doc.map.checkpoints[static_cast<size_t>(n)];
    e.view.center = ImVec2(units(c.minX) + 3, units(c.minY) + 3);
  };
  if (d.value.rfind("show:", 0) == 0) {
    const int n = std::atoi(d.value.c_str() + 5);
    if (n >= 0 && static_cast<size_t>(n) < e.doc.map.checkpoints.size()) frame(n);
    return;
  }
  int n = 0;
  float dx = 0;
  if (std::sscanf(d.value.c_str(), "%d,%f", &n, &dx) < 1) n = 0;
  auto line = [](const char* label, const std::string& text) { say("L62 — %s: %s\n", label, text.c_str()); };
  line("было", demoDish(e, n));
  e.ownDish(n);
  line("своя тарелка", demoDish(e, n));
  if (e.doc.map.starts.empty()) return;
  const Start& st = e.doc.map.starts[0];
  e.addCheckpoint(units(st.x) - 0.5f + dx, units(st.y));
  const int added = static_cast<int>(e.doc.map.checkpoints.size()) - 1;
  line("новый у старта", demoDish(e, added));
  if (added >= 0) {
    const Ref dish = e.doc.map.checkpoints[static_cast<size_t>(added)].dish;
    e.sel = Sel{Kind::piece, dish.node, 0, dish.layer, dish.column, dish.section};
    e.doc.status.clear();
    deleteSel(&e.doc, &e.sel);
  }
  line("удалить его тарелку", e.doc.status.empty() ? std::string("удалён") : e.doc.status);
  line("записан", saveText(&e.doc));
  line("после записи", demoDish(e, added));
  if (added >= 0 && static_cast<size_t>(added) < e.doc.map.checkpoints.size()) frame(added);
}

void DemoRunner::runL63(Editor& e) {
  Demo& d = l63_;
  if (!oneShot(d, e)) return;
  float p[2] = {8, 3};
  if (!numbers(d.value, 2, p)) p[0] = 8, p[1] = 3;
  if (e.doc.map.starts.empty()) return;
  const float x = units(e.doc.map.starts[0].x) + p[0], y = units(e.doc.map.starts[0].y) + p[1];
  e.tool = 11;
  e.areaDrag = false;
  e.placeTool(x, y);
  e.tool = 0;
  e.view.zoom = 40 * e.uiScale;
  e.view.center = ImVec2(x, y - 1);
  char text[160];
  std::snprintf(text, sizeof text, "%s (%.2f %.2f), предметов %zu", e.selTitle().c_str(), x, y, e.doc.map.objects.size());
  say("L63 — поставлен: %s\n", text);
  say("L63 — записан: %s\n", saveText(&e.doc).c_str());
}

void DemoRunner::runL64(Editor& e) {
  Demo& d = l64_;
  if (!d.active || d.done || frameNo_ < 4 || !idle(e) || (l49_.active && !l49_.done)) return;
  d.done = true;
  restart_ = true;
  if (e.doc.map.starts.empty()) return;
  const float dx = static_cast<float>(std::atof(d.value.c_str()));
  const Start& st = e.doc.map.starts[0];
  e.addCheckpoint(units(st.x) - 0.5f + dx, units(st.y));
  const int n = static_cast<int>(e.doc.map.checkpoints.size()) - 1;
  say("L64 — первый чекпоинт: %s\n", demoDish(e, n).c_str());
  say("L64 — записан: %s\n", saveText(&e.doc).c_str());
  if (n < 0) return;
  e.sel = Sel{Kind::checkpoint, n};
  e.view.zoom = 40 * e.uiScale;
  const Checkpoint& c = e.doc.map.checkpoints[static_cast<size_t>(n)];
  e.view.center = ImVec2(units(c.minX) + 3, units(c.minY) + 3);
}

void DemoRunner::closingShot(Editor&, SDL_Renderer* renderer, bool* quit) {
  if (shot_.empty() || frameNo_ != 6 || l17_.active || l19_.active) return;
  for (const Demo* d : {&l8_, &l20_, &l29_, &l33_, &l41_, &l44_, &l45_, &l46_, &l47_, &l48_, &l49_, &l52_, &l58_, &l59_,
                        &l62_, &l63_, &l64_})
    if (d->active && !d->done) return;
  saveShot(renderer, ImGui::GetIO(), shot_.c_str());
  if (!main_.active || l8_.active) *quit = true;
}

}  // namespace port::editor
