// The scripted demos: a clock of frames, small state machines advanced once a frame in a fixed
// order, synthetic mouse and key input posted to the GUI as the platform backend would, and the
// closing screenshot.
#include "editor/EditorDemo.h"

#include <SDL.h>
#include <imgui.h>

#include <cmath>
#include <deque>
#include <functional>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "editor/DocOps.h"
#include "editor/EditorApp.h"

namespace port::editor {

namespace {

float units(int32_t fixed) { return static_cast<float>(fixed) / 65536.0f; }

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
  std::fputs("ostrel: редактор: демо ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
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

std::string saveText(Doc* doc) {
  const std::string error = save(doc);
  return error.empty() ? "да" : error;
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
  for (const char* name : {"OSTREL_EDITOR_DEMO_L8", "OSTREL_EDITOR_DEMO_L17", "OSTREL_EDITOR_DEMO_L20",
                           "OSTREL_EDITOR_DEMO_L41", "OSTREL_EDITOR_DEMO_L46", "OSTREL_EDITOR_DEMO_L48",
                           "OSTREL_EDITOR_DEMO_L52"})
    if (env(name) != nullptr) unbuilt_.active = true;
}

void DemoRunner::post(std::function<void()> event) { pending_.push_back(std::move(event)); }
void DemoRunner::mouseTo(ImVec2 p) {
  post([p] { ImGui::GetIO().AddMousePosEvent(p.x, p.y); });
}
void DemoRunner::mouseButton(bool down) {
  post([down] { ImGui::GetIO().AddMouseButtonEvent(0, down); });
}
void DemoRunner::ctrl(bool down) {
  post([down] { ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, down); });
}

void DemoRunner::fail(bool* quit, int* exitCode) {
  *quit = true;
  *exitCode = 1;
}

bool DemoRunner::idle(Editor const& e) const { return e.piecesPid == 0 && e.areaPid == 0; }

void DemoRunner::afterFrame(Editor& e, SDL_Renderer* renderer, bool* quit, int* exitCode) {
  // One synthetic event a frame, so that each press, move and release is a frame of its own;
  // the clock stands until the last one is handed over, and steps count from there.
  if (!pending_.empty()) {
    pending_.front()();
    pending_.pop_front();
    return;
  }
  ++frameNo_;
  restart_ = false;
  auto run = [&](auto&& step) {
    if (!*quit) step();
  };
  if (unbuilt_.active) run([&] { fail(quit, exitCode); });
  run([&] { runMain(e, quit, exitCode); });
  run([&] { runL33(e, quit, exitCode); });
  run([&] { runL19(e, renderer, quit, exitCode); });
  run([&] { runL49(e, quit, exitCode); });
  run([&] { runL47(e); });
  run([&] { runL64(e); });
  run([&] { runL63(e); });
  run([&] { runL62(e); });
  run([&] { runL59(e); });
  run([&] { runL58(e, quit, exitCode); });
  run([&] { runL45(e); });
  run([&] { runL44(e, quit, exitCode); });
  run([&] { runL29(e, quit, exitCode); });
  run([&] { closingShot(e, renderer, quit); });
  if (restart_) frameNo_ = 0;
}

void DemoRunner::runMain(Editor& e, bool* quit, int* exitCode) {
  if (!main_.active || main_.done || frameNo_ != 3) return;
  main_.done = true;
  if (!e.create(main_.value, "chapter_01", scratch_) || e.doc.map.starts.empty()) return fail(quit, exitCode);
  Map& m = e.doc.map;
  if (m.finishes.empty()) return fail(quit, exitCode);
  const float sx = units(m.starts[0].x), sy = units(m.starts[0].y);
  moveSel(m, Sel{5, 0}, sx + 18 - units(m.finishes[0][0]), sy - 2 - units(m.finishes[0][1]), false);
  e.viewCenter = ImVec2(sx + 8, sy - 1);
  e.addShape(0, 0, std::round(e.viewCenter.x), std::round(e.viewCenter.y));
  e.test();
  say("%s — %s (pid %lld)\n", main_.value.c_str(), e.doc.status.c_str(), static_cast<long long>(e.testPid));
  if (e.testPid < 0) return fail(quit, exitCode);
  mainDone_ = true;
}

void DemoRunner::runL19(Editor& e, SDL_Renderer* renderer, bool* quit, int* exitCode) {
  Demo& d = l19_;
  if (!d.active || d.done) return;
  const float s = e.uiScale;
  const int since = frameNo_ - d.last;
  auto next = [&] {
    ++d.step;
    d.last = frameNo_;
  };
  switch (d.step) {
    case 0:
      if (frameNo_ != 3) return;
      if (!e.create(d.value, "chapter_01", true)) return fail(quit, exitCode);
      next();
      return;
    case 1:
      if (since < 8) return;
      e.tool = 1;
      e.areaDrag = false;
      mouseTo(e.toScreen(e.viewCenter.x + 4, e.viewCenter.y - 6));
      next();
      return;
    case 2: {
      if (since < 6) return;
      if (!shot_.empty()) saveShot(renderer, ImGui::GetIO(), (shot_ + "-hand.bmp").c_str());
      saved_[0] = e.viewCenter.x, saved_[1] = e.viewCenter.y;
      const ImVec2 at = e.toScreen(e.viewCenter.x + 4, e.viewCenter.y - 6);
      saved_[2] = at.x, saved_[3] = at.y;
      mouseTo(at);
      post([] { ImGui::GetIO().AddMouseWheelEvent(0, -2); });
      next();
      return;
    }
    case 3:
      if (since < 4) return;
      say("L19 %s — середина вида сдвинулась на %.2f %.2f (ждали %.2f %.2f)\n", "колесо", e.viewCenter.x - saved_[0],
          e.viewCenter.y - saved_[1], 0.0, -96 * s / e.zoom);
      saved_[0] = e.viewCenter.x, saved_[1] = e.viewCenter.y;
      mouseButton(true);
      next();
      return;
    case 4:
      if (since < 3) return;
      mouseTo(ImVec2(saved_[2] + 120 * s, saved_[3] + 60 * s));
      next();
      return;
    case 5:
      if (since < 3) return;
      mouseButton(false);
      next();
      return;
    case 6:
      if (since < 3) return;
      say("L19 %s — середина вида сдвинулась на %.2f %.2f (ждали %.2f %.2f)\n", "«Рука»", e.viewCenter.x - saved_[0],
          e.viewCenter.y - saved_[1], -120 * s / e.zoom, 60 * s / e.zoom);
      say("L19 — %s\n", e.demoSelected().c_str());
      d.done = true;
      *quit = true;
      return;
    default:
      return;
  }
}

void DemoRunner::runL29(Editor& e, bool* quit, int* exitCode) {
  Demo& d = l29_;
  if (!d.active || d.done || frameNo_ <= 10 || !idle(e)) return;
  d.done = true;
  restart_ = true;
  if (!e.demoSelectBlock()) fail(quit, exitCode);
}

void DemoRunner::runL33(Editor& e, bool* quit, int* exitCode) {
  Demo& d = l33_;
  if (!d.active || d.done) return;
  const float s = e.uiScale;
  const int since = frameNo_ - d.last;
  auto next = [&] {
    ++d.step;
    d.last = frameNo_;
  };
  switch (d.step) {
    case 0:
      if (frameNo_ != 3) return;
      if (!e.create(d.value, "chapter_01", true)) return fail(quit, exitCode);
      next();
      return;
    case 1:
      if (since < 8) return;
      e.addShape(0, 0, 4, 2);
      e.zoom = 40 * s;
      e.viewCenter = ImVec2(6, 2.5f);
      say("L33 — коробка %s\n", e.demoBoxText().c_str());
      next();
      return;
    case 2: {
      if (since < 3) return;
      const ImVec2 p = e.demoBoxPoint(1, 0.5f);
      mouseTo(p);
      mouseButton(true);
      mouseTo(ImVec2(p.x + 100 * s, p.y));
      mouseButton(false);
      next();
      return;
    }
    case 3: {
      if (since < 3) return;
      say("L33 — правый край на 100 точек: %s\n", e.demoBoxText().c_str());
      const ImVec2 p = e.demoBoxPoint(0, 1);
      mouseTo(p);
      mouseButton(true);
      mouseTo(ImVec2(p.x - 60 * s, p.y - 60 * s));
      mouseButton(false);
      next();
      return;
    }
    case 4:
      if (since < 3) return;
      say("L33 — левый верхний угол на 60 точек: %s\n", e.demoBoxText().c_str());
      mouseTo(e.demoBoxPoint(1, 1));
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
  if (!e.demoSelectBlock()) return fail(quit, exitCode);
  if (d.value == "cover") {
    e.coverRequest = true;
  } else {
    e.surfacePick = true;
    e.surfacePickAt = ImVec2(e.canvasPos.x + e.canvasSize.x * 0.55f, e.canvasPos.y + e.canvasSize.y * 0.2f);
  }
  say("L44 — картинки кусков %s\n", e.piecesPid != 0 ? "ещё рисуются" : "готовы");
}

void DemoRunner::runL45(Editor& e) {
  Demo& d = l45_;
  if (!d.active || d.done || frameNo_ <= 10 || !idle(e)) return;
  d.done = true;
  restart_ = true;
  e.demoFit(d.value.find(',') != std::string::npos ? d.value.c_str() : nullptr);
}

void DemoRunner::runL47(Editor& e) {
  Demo& d = l47_;
  if (!d.active || d.done || frameNo_ <= 10 || !idle(e)) return;
  d.done = true;
  restart_ = true;
  e.demoPieceTool();
  size_t counts[9] = {};
  for (auto const& [id, group] : e.pieceGroups) ++counts[group >= 0 && group <= 8 ? group : 8];
  std::string list;
  for (int g = 0; g < 9; ++g) {
    if (g > 0) list += ", ";
    list += std::string(pieceGroupName(g)) + " " + std::to_string(counts[g]);
  }
  say("L47 — %zu кусков: %s\n", e.pieceGroups.size(), list.c_str());
}

void DemoRunner::runL49(Editor& e, bool* quit, int* exitCode) {
  Demo& d = l49_;
  if (!d.active || d.done) return;
  if (d.step == 0) {
    if (frameNo_ != 3) return;
    if (!e.create(d.value, chapter_.empty() ? "multiplayer_01" : chapter_, scratch_)) return fail(quit, exitCode);
    d.step = 1;
    return;
  }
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
  auto next = [&] {
    ++d.step;
    d.last = frameNo_;
  };
  auto report = [&](const char* label) {
    std::string text = std::to_string(e.selection().size()) + " (" + e.groupSummary() + ")";
    char part[96];
    for (int kind : {1, 2}) {
      for (Sel const& sl : e.selection()) {
        if (sl.kind != kind) continue;
        const int32_t* p = posOf(e.doc.map, sl);
        std::snprintf(part, sizeof part, "; %s %.2f %.2f", kind == 1 ? "коробка" : "кусок", units(p[0]), units(p[1]));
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
      e.demoFit(wide);
      next();
      return;
    }
    case 1: {
      if (since < 3) return;
      selectArea();
      const bool enough = e.selection().size() >= 2;
      report("в области");
      const std::string c0 = e.demoCounts();
      e.deleteSelected();
      const std::string c1 = e.demoCounts();
      if (!e.doc.undo.empty()) e.undo();
      const std::string c2 = e.demoCounts();
      say("L58 — удалить группу: %s → %s, отменить: %s\n", c0.c_str(), c1.c_str(), c2.c_str());
      if (!enough) {
        d.done = true;
        return fail(quit, exitCode);
      }
      selectArea();
      mouseTo(e.demoGroupPoint(2));
      next();
      return;
    }
    // Two Ctrl+clicks on the piece: Ctrl one frame in, the button at three, both up three later.
    case 2:
    case 5:
      if (since < 1) return;
      if (d.step == 5) report("Ctrl+щелчок по куску");
      ctrl(true);
      next();
      return;
    case 3:
    case 6:
      if (since < 2) return;
      mouseButton(true);
      next();
      return;
    case 4:
    case 7:
      if (since < 3) return;
      mouseButton(false);
      ctrl(false);
      next();
      return;
    case 8:
      if (since < 3) return;
      report("ещё Ctrl+щелчок");
      mouseTo(e.demoGroupPoint(1));
      mouseButton(true);
      next();
      return;
    case 9:
      if (since < 3) return;
      mouseButton(false);
      next();
      return;
    case 10: {
      if (since < 3) return;
      report("щелчок по коробке");
      selectArea();
      const ImVec2 p = e.demoGroupPoint(1);
      saved_[0] = p.x, saved_[1] = p.y;
      mouseTo(p);
      mouseButton(true);
      next();
      return;
    }
    case 11:
      if (since < 3) return;
      mouseTo(ImVec2(saved_[0] + 120 * s, saved_[1]));
      next();
      return;
    case 12:
      if (since < 3) return;
      mouseButton(false);
      next();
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
  auto next = [&] {
    ++d.step;
    d.last = frameNo_;
  };
  float p[2] = {0, 0};
  numbers(d.value, 2, p);
  if (d.step == 0) {
    if (frameNo_ <= 10 || !idle(e)) return;
    char fit[160];
    std::snprintf(fit, sizeof fit, "%g,%g,%g,%g", p[0] - 10, p[1] - 6, p[0] + 10, p[1] + 6);
    e.demoFit(fit);
    next();
    return;
  }
  if (since < 3) return;
  const ImVec2 at = e.toScreen(p[0], p[1]);
  // The first ten steps: five clicks, a press and a release each.
  if (d.step <= 10) {
    const int click = (d.step + 1) / 2;
    if (d.step % 2 == 1) {
      if (click > 1) say("L59 — щелчок %d: %s\n", click - 1, e.demoSelName().c_str());
      mouseTo(at);
      mouseButton(true);
    } else {
      mouseButton(false);
    }
    next();
    return;
  }
  switch (d.step) {
    case 11:
      say("L59 — щелчок 5: %s\n", e.demoSelName().c_str());
      mouseTo(at);
      mouseButton(true);
      saved_[0] = at.x, saved_[1] = at.y;
      next();
      return;
    case 12:
      mouseTo(ImVec2(saved_[0] + 80 * s, saved_[1]));
      next();
      return;
    case 13:
      mouseButton(false);
      next();
      return;
    case 14:
      say("L59 — протянуть выбранное: %s\n", e.demoSelName().c_str());
      d.done = true;
      restart_ = true;
      return;
    default:
      return;
  }
}

void DemoRunner::runL62(Editor& e) {
  Demo& d = l62_;
  if (!d.active || d.done || frameNo_ <= 10 || !idle(e)) return;
  d.done = true;
  restart_ = true;
  const float s = e.uiScale;
  auto frame = [&](int n) {
    e.sel = Sel{6, n};
    e.zoom = 40 * s;
    const Checkpoint& c = e.doc.map.checkpoints[static_cast<size_t>(n)];
    e.viewCenter = ImVec2(units(c.minX) + 3, units(c.minY) + 3);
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
  line("было", e.demoDish(n));
  e.ownDish(n);
  line("своя тарелка", e.demoDish(n));
  if (e.doc.map.starts.empty()) return;
  const Start& st = e.doc.map.starts[0];
  e.addCheckpoint(units(st.x) - 0.5f + dx, units(st.y));
  const int added = static_cast<int>(e.doc.map.checkpoints.size()) - 1;
  line("новый у старта", e.demoDish(added));
  if (added >= 0) {
    const Ref dish = e.doc.map.checkpoints[static_cast<size_t>(added)].dish;
    e.sel = Sel{2, dish.node, 0, dish.layer, dish.column, dish.section};
    e.doc.status.clear();
    deleteSel(&e.doc, &e.sel);
  }
  line("удалить его тарелку", e.doc.status.empty() ? std::string("удалён") : e.doc.status);
  line("записан", saveText(&e.doc));
  line("после записи", e.demoDish(added));
  if (added >= 0 && static_cast<size_t>(added) < e.doc.map.checkpoints.size()) frame(added);
}

void DemoRunner::runL63(Editor& e) {
  Demo& d = l63_;
  if (!d.active || d.done || frameNo_ <= 10 || !idle(e)) return;
  d.done = true;
  restart_ = true;
  float p[2] = {8, 3};
  if (!numbers(d.value, 2, p)) p[0] = 8, p[1] = 3;
  if (e.doc.map.starts.empty()) return;
  const float x = units(e.doc.map.starts[0].x) + p[0], y = units(e.doc.map.starts[0].y) + p[1];
  e.tool = 11;
  e.areaDrag = false;
  e.placeTool(x, y);
  e.tool = 0;
  e.zoom = 40 * e.uiScale;
  e.viewCenter = ImVec2(x, y - 1);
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
  say("L64 — первый чекпоинт: %s\n", e.demoDish(n).c_str());
  say("L64 — записан: %s\n", saveText(&e.doc).c_str());
  if (n < 0) return;
  e.sel = Sel{6, n};
  e.zoom = 40 * e.uiScale;
  const Checkpoint& c = e.doc.map.checkpoints[static_cast<size_t>(n)];
  e.viewCenter = ImVec2(units(c.minX) + 3, units(c.minY) + 3);
}

void DemoRunner::closingShot(Editor&, SDL_Renderer* renderer, bool* quit) {
  if (shot_.empty() || frameNo_ != 6 || l19_.active) return;
  for (const Demo* d : {&l29_, &l33_, &l44_, &l45_, &l47_, &l49_, &l58_, &l59_, &l62_, &l63_, &l64_})
    if (d->active && !d->done) return;
  saveShot(renderer, ImGui::GetIO(), shot_.c_str());
  if (!main_.active) *quit = true;
}

}  // namespace port::editor
