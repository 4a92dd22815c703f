// The editor process: start-up, the frame loop, the test-run child and the new-level rules.
#include "editor/Editor.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl2.h>
#include <imgui_impl_sdlrenderer2.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "apple/files/Files.h"
#include "editor/EditorApp.h"
#include "platform/process/SdlStart.h"
#include "editor/EditorIcons.h"
#include "platform/levels/LevelFile.h"
#include "platform/process/Process.h"
#include "platform/turn/Turn.h"
#include "platform/window/Window.h"
#include "ui/DrawnLook.h"
#include "ui/LauncherLook.h"
#include "ui/Widgets.h"
#include "runtime/core/Clock.h"
#include "platform/log/Print.h"

extern char** environ;

namespace port::editor {

namespace {

std::function<void(FrameView&)>& frameObserver() {
  static std::function<void(FrameView&)> observer;
  return observer;
}

std::string selfExe(const char* fallback) {
  std::string path = platform::process::selfPath();
  return path.empty() ? std::string(fallback) : path;
}

}  // namespace

void setFrameObserver(std::function<void(FrameView&)> observer) { frameObserver() = std::move(observer); }

uint64_t drawFingerprint(ImDrawData const* data) { return qmui::drawnLook(data); }

int launch(const std::vector<std::string>& args, const char* argv0) {
  std::vector<std::string> all{selfExe(argv0 != nullptr ? argv0 : ""), "--game", files::gameSource()};
  all.insert(all.end(), args.begin(), args.end());
  // The test run's output is the player's to read, as the editor's own is. The editor opened from
  // the launcher and the test run are windows the player works in: they outlive whoever opened them.
  const pid_t pid = platform::process::spawn(all, {}, platform::process::Output::Inherited,
                                             platform::process::Lifetime::Own);
  return pid > 0 ? static_cast<int>(pid) : -1;
}

Editor::Editor(const char* program, float scale, SDL_Renderer* r) : argv0(program), uiScale(scale), renderer(r) {}

Editor::~Editor() {
  // An open or save still waiting on another program's lock does not hold up the end: it gives
  // up as if its time were up (a save not made leaves the level as it was).
  // Raised again until it is done: a wait that began just after is ended too.
  while (levelJob && !levelJob->done) {
    platform::endLevelLockWaits();
    SDL_Delay(10);
  }
  levelWorker.join();
  stopPieces();
  stopArea();
}

void Editor::homeView() {
  const Map& m = doc.map;
  const float fix = 65536.0f;
  view.center.x = (static_cast<float>(m.minX) + static_cast<float>(m.maxX)) / 2 / fix;
  view.center.y = 0;
  if (!m.shapes.empty()) {
    int32_t low = m.shapes[0].minY, high = m.shapes[0].maxY;
    for (const Shape& s : m.shapes) {
      low = std::min(low, s.minY);
      high = std::max(high, s.maxY);
    }
    if (low < high) view.center.y = (static_cast<float>(low) + static_cast<float>(high)) / 2 / fix;
  }
  if (!m.starts.empty()) view.center = ImVec2(m.starts[0].x / fix + 30, m.starts[0].y / fix);
  view.zoom = 8 * uiScale;
}

bool Editor::create(const std::string& id, const std::string& base, bool fromScratch) {
  if (!platform::validLevelId(id)) {
    newLevelError = tr("id: latin, digits, - and _", "id — латиница, цифры, - и _");
    return false;
  }
  const std::string folder = platform::levelFolder(id);
  if (files::stat(folder).exists) {
    newLevelError = id + tr(" already exists", " уже есть");
    return false;
  }
  Doc fresh;
  std::string error;
  if (!openChapter(base, &fresh.map, &error)) {
    newLevelError = error;
    return false;
  }
  auto use = nodeIds(fresh.map);
  Map palette = fresh.map;
  if (fromScratch) {
    const Map& b = fresh.map;
    Map m;
    m.paletteIndex = b.paletteIndex;
    m.mapId = b.mapId;
    m.modelSetIndex = b.modelSetIndex;
    m.cellWidth = b.cellWidth;
    m.minX = toFix(-100);
    m.maxX = toFix(300);
    Shape ground;
    ground.minX = toFix(-90);
    ground.minY = toFix(-1);
    ground.maxX = toFix(250);
    ground.maxY = toFix(0);
    m.shapes.push_back(ground);
    m.starts.push_back(Start{0, 0, 0, 1});
    if (isArena(base)) {
      Object bag;
      bag.type = 3;
      bag.x = toFix(20);
      bag.y = toFix(1);
      m.objects.push_back(bag);
    } else {
      m.finishes.push_back({toFix(200), toFix(0), toFix(10), toFix(6)});
    }
    fresh.map = std::move(m);
    fresh.origin = "empty";
  }
  if (isArena(base)) fresh.bags = true;
  fresh.id = id;
  fresh.name = id;
  fresh.palette = base;
  fresh.open = true;

  // Written before it replaces the open document: a level that cannot be written is not opened.
  // Tried here; a new folder another program holds already is waited for on the worker.
  bool written = false, busy = false;
  save(&fresh, &written, platform::LevelLock::Try, &busy);
  if (!busy || levelJob) return finishCreate(std::move(fresh), std::move(use), std::move(palette), written);
  auto job = std::make_shared<LevelJob>();
  job->saving = job->creating = true;
  job->id = id;
  job->doc = std::move(fresh);
  job->paletteUse = std::move(use);
  job->paletteMap = std::move(palette);
  const std::shared_ptr<LevelJob> j = job;
  levelWorker = threads::startWorker(
      "сохранение нового уровня",
      [j] {
        save(&j->doc, &j->ok);
        j->done = true;
      },
      [j](const std::string& why) {
        j->doc.status = std::string(tr("not saved: ", "не сохранено: ")) + why;
        j->ok = false;
        j->done = true;
      });
  levelJob = std::move(job);
  return true;
}

bool Editor::finishCreate(Doc&& fresh, std::map<int, std::pair<int, uint8_t>>&& use, Map&& palette,
                          bool written) {
  if (!written) {
    newLevelError = fresh.status;
    ::rmdir(platform::levelFolder(fresh.id).c_str());  // only when it is still empty
    return false;
  }
  doc = std::move(fresh);
  paletteUse = std::move(use);
  paletteMap = std::move(palette);
  sel = Sel{};
  homeView();
  startPieces(doc.map);
  return true;
}

void Editor::test() { startSave(AfterSave::test); }

void Editor::startOpen(const std::string& id) {
  if (levelJob) return;
  auto job = std::make_shared<LevelJob>();
  job->id = id;
  // A folder nobody else holds opens at once; only a held one is waited for on the worker.
  if (openLevel(id, &job->doc, &job->error, platform::LevelLock::Try) ||
      job->error != platform::levelBusyProblem(id, !s_ru)) {
    job->ok = job->error.empty();
    job->done = true;
    levelJob = std::move(job);
    pollLevelJob();
    return;
  }
  job->error.clear();
  const std::shared_ptr<LevelJob> j = job;
  levelWorker = threads::startWorker(
      "открытие уровня",
      [j] {
        j->ok = openLevel(j->id, &j->doc, &j->error);
        j->done = true;
      },
      [j](const std::string& why) {
        j->error = j->id + ": " + why;
        j->done = true;
      });
  levelJob = std::move(job);
}

void Editor::startSave(AfterSave then) {
  if (levelJob || !doc.open) return;
  bool written = false, busy = false;
  const std::string problem = save(&doc, &written, platform::LevelLock::Try, &busy);
  if (!busy) {
    finishSave(then, problem, written, false);
    return;
  }
  auto job = std::make_shared<LevelJob>();
  job->saving = true;
  job->then = then;
  job->id = doc.id;
  // The document is the job's until the save is taken (the window only waits meanwhile); one
  // whose lock stays held comes back unsaved and whole.
  job->doc = std::move(doc);
  const std::shared_ptr<LevelJob> j = job;
  levelWorker = threads::startWorker(
      "сохранение уровня",
      [j] {
        j->problem = save(&j->doc, &j->ok, platform::LevelLock::Bounded, &j->busy);
        j->done = true;
      },
      [j](const std::string& why) {
        j->doc.status = std::string(tr("not saved: ", "не сохранено: ")) + why;
        j->problem = j->doc.status;
        j->ok = false;
        j->done = true;
      });
  levelJob = std::move(job);
}

void Editor::finishSave(AfterSave then, const std::string& problem, bool written, bool busy) {
  if (then == AfterSave::test) launchTest(problem);
  if (written) afterSave(then != AfterSave::test);
  // The game would wait on the lock as well and then find the level busy.
  if (then == AfterSave::area && !busy) spawnArea();
}

bool Editor::pollLevelJob() {
  if (!levelJob) return false;
  if (!levelJob->done) return true;
  levelWorker.join();
  const std::shared_ptr<LevelJob> job = std::move(levelJob);
  if (job->creating) {
    finishCreate(std::move(job->doc), std::move(job->paletteUse), std::move(job->paletteMap), job->ok);
    return false;
  }
  if (!job->saving) {
    if (job->ok) {
      doc = std::move(job->doc);
      homeView();
      sel = Sel{};
      loadPalette();
    } else {
      newLevelError = job->error;
      port::log::print("ostrel: редактор: %s\n", job->error.c_str());
    }
    return false;
  }
  doc = std::move(job->doc);
  finishSave(job->then, job->problem, job->ok, job->busy);
  return false;
}

void Editor::launchTest(const std::string& problem) {
  if (!problem.empty()) {
    testPid = -1;
  } else {
    testPid = launch({"--level", doc.id, "--test"}, argv0);
    if (testPid < 0) {
      doc.status = tr("the game did not start", "игра не запустилась");
    } else {
      doc.status = std::string(tr("game started: level ", "игра запущена: уровень ")) + doc.id;
    }
  }
}

bool Editor::pollTest() {
  if (testPid < 1) return true;
  int status = 0;
  if (waitpid(testPid, &status, WNOHANG) == 0) return false;
  testPid = -1;
  return true;
}

void Editor::stopTest() {
  if (testPid < 1) return;
  int status = 0;
  ::kill(testPid, SIGTERM);
  // A game that does not end when asked is ended after two seconds.
  for (int i = 0; i < 200 && waitpid(testPid, &status, WNOHANG) == 0; ++i) SDL_Delay(10);
  if (waitpid(testPid, &status, WNOHANG) == 0) {
    ::kill(testPid, SIGKILL);
    waitpid(testPid, &status, 0);
  }
  testPid = -1;
}

void Editor::finger(uint32_t type, int64_t fingerId, float x, float y, int w, int h) {
  gesture.touchSeen = true;
  if (type == SDL_FINGERUP) {
    gesture.touches.erase(fingerId);
    if (gesture.touches.empty() && ImGui::GetCurrentContext() != nullptr)
      ImGui::GetIO().AddMousePosEvent(-FLT_MAX, -FLT_MAX);
  } else {
    gesture.touches[fingerId] = ImVec2(x * static_cast<float>(w), y * static_cast<float>(h));
  }
}

bool Editor::iconButton(const char* id, const qmui::Icon& icon, float size, unsigned iconColour, unsigned background,
                        const char* tooltip) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(size, size));
  const bool hovered = ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled);
  if (background == 0 && hovered) background = 0xff514137;
  ImDrawList* list = ImGui::GetWindowDrawList();
  if (background != 0)
    list->AddRectFilled(p, ImVec2(p.x + size, p.y + size), background, std::min(size / 3, 12 * uiScale));
  const float s = std::min(0.62f * size, 20 * uiScale);
  qmui::DrawIcon(list, icon, ImVec2(p.x + (size - s) / 2, p.y + (size - s) / 2), s, iconColour);
  if (tooltip != nullptr && !gesture.touchSeen && hovered) ImGui::SetTooltip("%s", tooltip);
  return clicked;
}

void Editor::frame(bool* quit) {
  // One window over the whole editor: the tool rail on the left and the map view beside it, with
  // the floating panels over the view; without a level the start panel.
  const float s = uiScale;
  const bool wasOpen = doc.open;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(ImVec2(std::max(vp->Size.x, 1.0f), std::max(vp->Size.y, 1.0f)));
  if (pollLevelJob()) {
    // Only what it waits for until the open or save is done: nothing may change the document.
    ImGui::Begin("##waiting", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove);
    ImGui::SetCursorPos(ImVec2(40 * s, 40 * s));
    ImGui::Text("%s%s…", levelJob->saving ? tr("saving ", "сохранение ") : tr("opening ", "открытие "),
                levelJob->id.c_str());
    ImGui::SetCursorPosX(40 * s);
    ImGui::TextDisabled("%s", tr("waiting while another program holds the level",
                                 "ждём, пока уровень занят другой программой"));
    if (qmui::Button(tr("Quit", "Выход"), qmui::ButtonKind::Ghost)) *quit = true;
    ImGui::End();
    if (!levelJob->saving) {
      pollPieces(port::clock::ticksMs());
      pollArea(port::clock::ticksMs());
    }
    return;
  }
  if (!doc.open) {
    startPanel(quit);
    pollPieces(port::clock::ticksMs());
    pollArea(port::clock::ticksMs());
    shotWindow();
    return;
  }
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  ImGui::Begin("##editor", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleVar(2);

  ImGui::PushStyleColor(ImGuiCol_ChildBg, qmui::Color(0xff312721));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10 * s, 12 * s));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 6 * s));
  ImGui::BeginChild("##rail", ImVec2(64 * s, 0), ImGuiChildFlags_AlwaysUseWindowPadding,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  const Icons& ic = icons();
  static const int order[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 9, 10};
  const qmui::Icon* tools[] = {&ic.select, &ic.hand,       &ic.area,    &ic.block, &ic.rampMinusX, &ic.rampPlusX,
                               &ic.bag,    &ic.checkpoint, &ic.zipLine, &ic.music, &ic.piece,      &ic.swingBar};
  for (int k = 0; k < 12; ++k) {
    const int i = order[k];
    if (k == 3) {
      const ImVec2 c = ImGui::GetCursorScreenPos();
      ImGui::GetWindowDrawList()->AddLine(ImVec2(c.x + 8 * s, c.y + 2 * s), ImVec2(c.x + 36 * s, c.y + 2 * s), 0xff514137);
      ImGui::Dummy(ImVec2(44 * s, 4 * s));
    }
    ImGui::PushID(i);
    const unsigned colour = tool == i ? 0xffffffff : i == 6 ? 0xff51c4ff : i == 7 ? 0xffffa6b4 : 0xffd9d9d9;
    const std::string label = toolLabel(i, gesture.touchSeen);
    if (iconButton("##tool", *tools[i], 44 * s, colour, tool == i ? 0xffee5169 : 0, label.c_str())) {
      tool = i;
      areaDrag = false;
    }
    ImGui::PopID();
  }
  ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(), ImGui::GetWindowHeight() - 44 * s - 12 * s));
  bool close = false;
  if (iconButton("##close", ic.close, 44 * s, 0xffbcb2b0, 0,
                 tr("Close the level — unsaved changes are lost", "Закрыть уровень — несохранённое пропадёт")))
    close = true;
  ImGui::EndChild();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor();

  ImGui::SameLine();
  ImGui::BeginChild("##view", ImVec2(0, 0), 0, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  if (!close) {
    canvas();
    addHereMenu();
  }
  ImGui::EndChild();
  if (!close) shortcuts();
  ImGui::End();
  if (close) {
    doc = Doc{};
    sel = Sel{};
    tool = 0;
    areaDrag = areaShown = false;
  }
  if (wasOpen && doc.open) overlays();
  pollPieces(port::clock::ticksMs());
  pollArea(port::clock::ticksMs());
  shotWindow();
}

int run(const std::string& id, const char* argv0, std::function<std::unique_ptr<LoopScript>()> const& script) {
  const threads::DrawingThread draws;
  s_ru = platform::launcherRussian();
  if (port::platform::startSdl(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    port::log::print("ostrel: редактор: SDL_Init: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow(s_ru ? "Corvanta — редактор уровней" : "Corvanta — level editor",
                                        SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1280, 800,
                                        SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (window == nullptr) {
    port::log::print("ostrel: редактор: окно: %s\n", SDL_GetError());
    return 1;
  }
  int pixelW = 0, pixelH = 0;
  SDL_GetWindowSizeInPixels(window, &pixelW, &pixelH);
  const float uiScale = platform::displayScale(window, pixelW);
  SDL_SetWindowSize(window, static_cast<int>(1280 * uiScale), static_cast<int>(800 * uiScale));
  SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (renderer == nullptr) renderer = SDL_CreateRenderer(window, -1, 0);
  if (renderer == nullptr) {
    port::log::print("ostrel: редактор: SDL_CreateRenderer: %s\n", SDL_GetError());
    SDL_DestroyWindow(window);
    return 1;
  }
  SDL_ShowWindow(window);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  if (!platform::launcherFonts()) {
    io.Fonts->AddFontDefault();
    s_ru = false;
  }
  qmui::ApplyStyle(uiScale);
  ImGuiStyle& style = ImGui::GetStyle();
  style.WindowPadding = ImVec2(16 * uiScale, 16 * uiScale);
  style.ItemSpacing = ImVec2(8 * uiScale, 8 * uiScale);
  ImGui_ImplSDL2_InitForSDLRenderer(window, renderer);
  ImGui_ImplSDLRenderer2_Init(renderer);

  {
    Editor editor(argv0, uiScale, renderer);
    if (!id.empty()) editor.startOpen(id);

    // The script starts once the level is open.
    std::unique_ptr<LoopScript> loopScript;
    bool quit = false;
    int frameNo = 0;
    int exitCode = 0;
    // The fingerprint of the frame on screen, and whether the window needs drawing whatever it is.
    uint64_t shownLook = 0;
    bool exposed = true;
    const Uint32 windowId = SDL_GetWindowID(window);
    while (true) {
      SDL_Event event;
      while (SDL_PollEvent(&event)) {
        platform::turn::event(&event);
        if (event.type == SDL_FINGERDOWN || event.type == SDL_FINGERUP || event.type == SDL_FINGERMOTION) {
          int w = 0, h = 0;
          platform::turn::size(window, &w, &h);
          editor.finger(event.type, static_cast<int64_t>(event.tfinger.fingerId), event.tfinger.x, event.tfinger.y, w, h);
        }
        ImGui_ImplSDL2_ProcessEvent(&event);
        if (event.type == SDL_QUIT) quit = true;
        if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE &&
            event.window.windowID == windowId)
          quit = true;
        if (event.type == SDL_WINDOWEVENT || event.type == SDL_RENDER_TARGETS_RESET || event.type == SDL_RENDER_DEVICE_RESET)
          exposed = true;
      }
      ImGui_ImplSDLRenderer2_NewFrame();
      ImGui_ImplSDL2_NewFrame();
      platform::turn::imgui(window);
      ImGui::NewFrame();
      editor.frame(&quit);
      if (script && !loopScript && !editor.levelJobRunning()) loopScript = script();
      ImGui::Render();
      // A frame that would draw exactly what is on screen is not drawn again.
      const uint64_t look = drawFingerprint(ImGui::GetDrawData());
      const bool redraw = exposed || look != shownLook;
      exposed = false;
      shownLook = look;
      if (redraw) {
        SDL_RenderSetScale(renderer, io.DisplayFramebufferScale.x, io.DisplayFramebufferScale.y);
        platform::turn::begin(renderer, window);
        const ImVec4 ground = qmui::Color(0xff241d19);
        SDL_SetRenderDrawColor(renderer, static_cast<Uint8>(ground.x * 255 + 0.5f),
                               static_cast<Uint8>(ground.y * 255 + 0.5f), static_cast<Uint8>(ground.z * 255 + 0.5f), 255);
        SDL_RenderClear(renderer);
        ImGui_ImplSDLRenderer2_RenderDrawData(ImGui::GetDrawData(), renderer);
      }
      ++frameNo;
      if (loopScript) loopScript->afterFrame(editor, renderer, &quit, &exitCode);
      if (frameObserver()) {
        FrameView view{&editor, renderer, window, frameNo, &quit, redraw};
        frameObserver()(view);
      }
      if (redraw) {
        platform::turn::end(renderer, window);
        SDL_RenderPresent(renderer);
      } else if (!frameObserver()) {
        // Nothing to show: sleep until an event or the next frame's time, as the vertical sync
        // of a present would have.
        SDL_WaitEventTimeout(nullptr, 16);
      }
      const bool testEnded = editor.pollTest();
      if (loopScript && loopScript->endsLoop(editor, testEnded)) quit = true;
      if (quit) break;
    }

    ImGui_ImplSDLRenderer2_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    platform::turn::release(renderer);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    return exitCode;
  }
}

}  // namespace port::editor
