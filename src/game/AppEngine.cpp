#include "game/AppEngine.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <thread>

#include "apple/objc/MainThread.h"
#include "game/GameHooks.h"
#include "game/GameStrings.h"
#include "game/LocaleManager.h"
#include "game/ResourceManager.h"
#include "game/ui/AchievementWindow.h"
#include "orvo/Account.h"
#include "runtime/display/Graphics.h"
#include "runtime/display/Image.h"
#include "runtime/file/File.h"
#include "runtime/stream/DataStream.h"
#include "scene3d/Graphics3D.h"
#include "platform/log/Print.h"
#include "runtime/thread/Worker.h"

namespace {

std::atomic<AppEngine*> s_engine{nullptr};

// Interface and timer sounds the engine loads with the sound data.
constexpr int kEngineSoundEvents[3] = {36, 35, 37};

}  // namespace

namespace {
// The online client's view of the engine (it sits below the game and cannot call it itself).
int onlineTimeToScore(int ms, int level) {
  AppEngine* e = AppEngine::getCanvas();
  return e != nullptr ? e->timeToBrevonScore(ms, level) : -ms;
}
int onlineScoreToTime(int score, int level) {
  AppEngine* e = AppEngine::getCanvas();
  return e != nullptr ? e->brevonScoreToTime(score, level) : -score;
}
Brevon::GameLink const kOnlineLink{
    [] { return AppEngine::getCanvas() != nullptr; },
    onlineTimeToScore,
    onlineScoreToTime,
    [](std::map<std::string, std::string> n) {
      if (AppEngine* e = AppEngine::getCanvas()) e->receivedNotification(std::move(n));
    },
    [] {
      AppEngine* e = AppEngine::getCanvas();
      return e != nullptr && e->savePendingChallenges();
    },
    [](std::string const& id) {
      AppEngine* e = AppEngine::getCanvas();
      if (e == nullptr) return false;
      for (PendingChallenge const& c : e->getPendingChallenges())
        if (c.challengeId == id) return true;
      return false;
    }};
}  // namespace

AppEngine::AppEngine() : random_(new util::JRandom()), pointerTable_(midp::array2D<int>(4, 3)) {
  TextManager::setDefault(&text_);
  // Unlocks scripted or made by the game register only below this count.
  getAchievementData()->loadData();
  performChangeScene(Scene::SCENE_STARTUP);
  s_engine.store(this);
  // Its frame draws with this engine's quads.
  banner_ = std::make_unique<UI::AchievementNotification>();
  Brevon::registerGameLink(&kOnlineLink);
}

AppEngine::~AppEngine() {
  music_->requestStop();
  if (musicThread_) musicThread_->join();
  music_->stopMusic();
  TextManager* text = &text_;
  if (TextManager::getDefault() == text) TextManager::setDefault(nullptr);
  AppEngine* self = this;
  s_engine.compare_exchange_strong(self, nullptr);
  current_.store(nullptr);
  scene_ = nullptr;
  retired_.clear();
}

AppEngine* AppEngine::getCanvas() { return s_engine.load(); }

LevelData* AppEngine::getLevelData() {
  static LevelData s_levels;
  return &s_levels;
}

AchievementData* AppEngine::getAchievementData() {
  static AchievementData s_achievements;
  return &s_achievements;
}

SceneGame* AppEngine::getSceneGame() const {
  // The scene's own id, not the engine's: the two may belong to different scenes for a moment.
  Scene* s = getScene();
  return s != nullptr && s->getId() == Scene::SCENE_GAME ? static_cast<SceneGame*>(s) : nullptr;
}

SceneMenu* AppEngine::getSceneMenu() const {
  Scene* s = getScene();
  return s != nullptr && s->getId() == Scene::SCENE_MENU ? static_cast<SceneMenu*>(s) : nullptr;
}

void AppEngine::changeScene(int id) { nextScene_ = id; }

void AppEngine::performChangeScene(int id) {
  quads_.clearMeshes();
  Scene* next = nullptr;
  switch (id) {
    case Scene::SCENE_MENU:
      next = new SceneMenu(this, returningToMenu_);
      break;
    case Scene::SCENE_GAME:
      next = new SceneGame(this);
      returningToMenu_ = true;
      break;
    default:
      next = new SceneStartup(this);
      id = Scene::SCENE_STARTUP;
      break;
  }
  // The id changes only once the scene it names is in place, for readers on other threads; the
  // last fade's state is not the new scene's until this frame's update has run.
  sceneId_.store(0);
  fadeFinished_.store(false);
  if (scene_) retired_.emplace_back(++sceneChanges_, scene_);
  scene_ = next;
  current_.store(next, std::memory_order_release);
  sceneId_.store(id);
  if (!retired_.empty()) {
    std::weak_ptr<std::atomic<uint64_t>> seen = changesSeen_;
    const uint64_t change = sceneChanges_;
    port::objc::onMainThread(
        [seen, change] {
          if (auto s = seen.lock()) {
            uint64_t cur = s->load();
            while (cur < change && !s->compare_exchange_weak(cur, change)) {}
          }
        },
        false);
  }
}

void AppEngine::releaseRetiredScenes() {
  const uint64_t seen = changesSeen_->load();
  while (!retired_.empty() && retired_.front().first <= seen) retired_.pop_front();
}

ResourceManager* AppEngine::getResourceManager() {
  static ResourceManager s_resources;
  return &s_resources;
}

m3g::Graphics3D* AppEngine::getGraphics3D() { return m3g::Graphics3D::getInstance(); }

ReflectionMapShader* AppEngine::getReflectionShader() {
  if (!reflection_) reflection_ = new ReflectionMapShader();
  return reflection_;
}

void AppEngine::loadAssets() {
  assets_.loadData();
  runnerData_.loadData();
  blenderData_.loadData();
  assetsLoaded_ = true;
}

void AppEngine::playMusic(int resource) {
  music_->play(resource);
  if (!musicThread_ && resource >= 0) {
    musicThread_ = new midp::Thread(music_);
    musicThread_->start();
  }
}

void AppEngine::startFadeOut(bool animated, int colour) {
  quads_.setFadeColor(colour);
  quads_.fadeOut(animated ? FADE_MS : 0);
  fading_ = true;
}

void AppEngine::startFadeIn(bool animated) {
  quads_.fadeIn(animated ? FADE_MS : 0);
  fading_ = true;
}

bool AppEngine::isFading() const { return fading_ && !quads_.isFadeFinished(); }

namespace {

midp::OutputStream* openSave(char const* name) {
  midp::ReferenceCountedPointer<midp::String> n(newGameString(name));
  return midp::OutputStream::getResourceAsStream(n);
}

midp::DataInputStream* readSave(char const* name) {
  midp::ReferenceCountedPointer<midp::String> path(midp::File::getDocumentsFilename(newGameString(name)));
  if (!path) return nullptr;
  midp::ReferenceCountedPointer<midp::FileInputStreamIPhone> f(new midp::FileInputStreamIPhone(path));
  if (!f->loadSuccessful()) return nullptr;
  return new midp::DataInputStream(f);
}

}  // namespace

void AppEngine::saveRMSAppSettings() {
  midp::ReferenceCountedPointer<midp::OutputStream> f(openSave("gamesett"));
  if (!f) {
    port::log::print("ostrel: настройки игры (gamesett) не сохранить\n");
    return;
  }
  midp::ReferenceCountedPointer<midp::DataOutputStream> out(new midp::DataOutputStream(f));
  out->writeByte(2);  // version: 1 had the tutorial boxes only
  out->writeBoolean(tutorialBoxes_);
  out->writeFloat(sound_.getVolumeMusic());
  out->writeFloat(sound_.getVolumeSFX());
  if (!out->close()) port::log::print("ostrel: настройки игры (gamesett) не сохранились\n");
}

void AppEngine::saveGameOptions() {
  midp::ReferenceCountedPointer<midp::OutputStream> f(openSave("gameoptions"));
  if (!f) {
    port::log::print("ostrel: параметры игры (gameoptions) не сохранить\n");
    return;
  }
  midp::ReferenceCountedPointer<midp::DataOutputStream> out(new midp::DataOutputStream(f));
  out->writeByte(1);
  midp::ReferenceCountedPointer<midp::String> locale(newGameString(LocaleManager::getInstance()->getLocaleName()));
  out->writeUTF(locale);
  if (!out->close()) port::log::print("ostrel: параметры игры (gameoptions) не сохранились\n");
}

bool AppEngine::readAppSettings(midp::DataInputStream& in, AppSettings* out) {
  const int version = in.readUnsignedByte();
  const bool boxes = in.readBoolean();
  if (in.eofExceptionThrown() || (version != 1 && version != 2)) return false;
  out->tutorialBoxes = boxes;
  if (version == 1) return true;
  const float music = in.readFloat(), effects = in.readFloat();
  if (in.eofExceptionThrown()) return false;
  // Not a number fails both tests.
  out->levels = music >= 0.0f && music <= 1.0f && effects >= 0.0f && effects <= 1.0f;
  if (out->levels) out->music = music, out->effects = effects;
  return true;
}

void AppEngine::loadSettings() {
  if (midp::ReferenceCountedPointer<midp::DataInputStream> in{readSave("gamesett")}) {
    AppSettings settings;
    const bool ok = readAppSettings(*in, &settings);
    if (ok) tutorialBoxes_ = settings.tutorialBoxes;
    if (settings.levels) {
      sound_.setVolumeMusic(settings.music);
      sound_.setVolumeSFX(settings.effects);
    } else if (ok) {
      // A record of the first version, or levels out of range: full levels rather than silence.
      port::log::print("ostrel: настройки игры (gamesett): громкости нет — полная\n");
    }
  }
  // The language chosen inside the game, unless the player fixed one outside it.
  if (desktopHooks().language() != nullptr) return;
  if (midp::ReferenceCountedPointer<midp::DataInputStream> in{readSave("gameoptions")}) {
    const int version = in->readUnsignedByte();
    midp::ReferenceCountedPointer<midp::String> locale(in->readUTF());
    if (!in->eofExceptionThrown() && version == 1 && locale)
      LocaleManager::getInstance()->setLocale(gameStringUtf8(locale));
  }
}

midp::StringBuffer* AppEngine::getStatLabel(int label) {
  midp::StringBuffer* b = text_.clearStringBuffer();
  text_.appendStringIdToBuffer(b, label);
  text_.appendStringIdToBuffer(b, STRING_LABEL_SEPARATOR);
  return b;
}

void AppEngine::appendStatValue(midp::StringBuffer* b, StatType type, int value) {
  if (b == nullptr) return;
  switch (type) {
    case STAT_INT:
      TextManager::appendIntToBuffer(b, value);
      break;
    case STAT_OF:
      if (value < 0) {
        b->append('-');
        text_.appendStringIdToBuffer(b, STRING_OF);
        b->append('-');
      } else {
        TextManager::appendIntToBuffer(b, (value >> 16) & 0xFF);
        text_.appendStringIdToBuffer(b, STRING_OF);
        TextManager::appendIntToBuffer(b, value & 0xFF);
      }
      break;
    case STAT_TIME_OR_NONE:
      if (value < 0) {
        text_.appendStringIdToBuffer(b, STRING_NO_TIME);
        break;
      }
      [[fallthrough]];
    case STAT_TIME:
      TextManager::appendMillisTimeToBuffer(b, value, 2);
      break;
    default:
      break;
  }
}

void AppEngine::drawStatString(midp::Graphics* g, int font, int label, StatType type, int value, int x, int y,
                               int anchor) {
  midp::StringBuffer* b = text_.clearStringBuffer();
  if (label != STRING_NO_LABEL) {
    text_.appendStringIdToBuffer(b, label);
    text_.appendStringIdToBuffer(b, STRING_LABEL_SEPARATOR);
    b->append(' ');
  }
  appendStatValue(b, type, value);
  text_.drawString(g, b, font, x, y, anchor);
}

void AppEngine::drawOfStatString(midp::Graphics* g, int font, int label, int count, int total, int x, int y,
                                 int anchor) {
  drawStatString(g, font, label, STAT_OF, count * 65536 + total, x, y, anchor);
}

void AppEngine::initAboutString() {
  text_.dynamicString(SLOT_ABOUT, STRING_ABOUT, nullptr);
}

void AppEngine::loadLoadingScreens() {
  loadingPages_.clear();
  midp::ReferenceCountedPointer<midp::InputStream> file(ResourceManager::loadBinaryFile(LOADING_PAGES_RESOURCE));
  if (!file) {
    port::log::print("ostrel: нет страниц загрузки (ресурс %d)\n", LOADING_PAGES_RESOURCE);
    return;
  }
  midp::ReferenceCountedPointer<midp::DataInputStream> in(new midp::DataInputStream(file));
  loadingPages_ = UI::LoadingScreen::readPages(*in);
  if (in->eofExceptionThrown())
    port::log::print("ostrel: страницы загрузки обрываются после %zu\n", loadingPages_.size());
}

UI::LoadingScreen* AppEngine::getLoadingScreen(int i) const {
  return i >= 0 && i < getLoadingScreenCount() ? loadingPages_[static_cast<size_t>(i)].get() : nullptr;
}

int AppEngine::initLoadingScreen(int index) {
  UI::LoadingScreen* page = getLoadingScreen(index);
  if (page == nullptr) {
    port::log::print("ostrel: страницы загрузки %d нет (всего %d)\n", index, getLoadingScreenCount());
    return 0;
  }
  const int height = page->getTotalHeight() >= UI::LoadingScreen::SHORT ? UI::LoadingScreen::TALL : UI::LoadingScreen::SHORT;
  loadingImage_ = midp::createScaledImage(UI::LoadingScreen::WIDTH, height, desktopHooks().textScale());
  midp::ReferenceCountedPointer<midp::Graphics> g(loadingImage_->getGraphics());
  page->render(g, 0, 0);
  const int colour = page->getColour();
  return colour >= 0 && colour <= 2 ? colour + 1 : 1;
}

void AppEngine::notifyAchievementComplete(Achievement* a) { banner_->addAchievement(a); }

std::deque<Achievement*> const& AppEngine::getAchievementQueue() const { return banner_->getQueue(); }

void AppEngine::setBrevonSession(std::string userId, Brevon::Token* token) {
  userId_ = std::move(userId);
  token_ = token;
}

// The stored sign-in, whichever process changed it; a token the service refused ends the session too.
void AppEngine::followOnlineAccount() {
  std::string token = Brevon::sessionToken();
  if (token == followedToken_) return;
  followedToken_ = std::move(token);
  if (followedToken_.empty()) {
    // Still stored, yet no session: the service refused it.
    if (!port::online::token().empty())
      port::log::print("ostrel: онлайн: вход отозван на сайте — войдите заново в лаунчере\n");
    setBrevonSession("", nullptr);
    return;
  }
  // The account's name stands for its id; one the service gave no name is signed in all the same.
  const std::string name = port::online::userName();
  setBrevonSession(name.empty() ? "player" : name, new Brevon::Token("", ""));
}

int AppEngine::timeToBrevonScore(int ms, int level) {
  Level* l = getLevelData()->getLevel(level);
  return (l ? l->getSpeedRunRequirementMillis(1) : 0) - ms;
}

int AppEngine::brevonScoreToTime(int score, int level) { return timeToBrevonScore(score, level); }

void AppEngine::receivedNotification(std::map<std::string, std::string> notification) {
  challenges_.push_back({notification["challengeId"], notification["alert"]});
}

bool AppEngine::savePendingChallenges() {
  midp::ReferenceCountedPointer<midp::OutputStream> f(openSave("pendingChallenges"));
  if (!f) {
    port::log::print("ostrel: вызовы (pendingChallenges) не сохранить\n");
    return false;
  }
  midp::ReferenceCountedPointer<midp::DataOutputStream> out(new midp::DataOutputStream(f));
  out->writeInt(static_cast<int>(challenges_.size()));
  for (PendingChallenge const& c : challenges_) {
    midp::ReferenceCountedPointer<midp::String> id(newGameString(c.challengeId));
    midp::ReferenceCountedPointer<midp::String> alert(newGameString(c.alert));
    out->writeUTF(id);
    out->writeUTF(alert);
  }
  if (out->close()) return true;
  port::log::print("ostrel: вызовы (pendingChallenges) не сохранились\n");
  return false;
}

void AppEngine::loadPendingChallenges() {
  challenges_.clear();
  midp::ReferenceCountedPointer<midp::DataInputStream> in(readSave("pendingChallenges"));
  if (!in) return;
  const int count = in->readInt();
  for (int i = 0; i < count && i < 10000 && !in->eofExceptionThrown(); ++i) {
    midp::ReferenceCountedPointer<midp::String> id(in->readUTF());
    midp::ReferenceCountedPointer<midp::String> alert(in->readUTF());
    if (in->eofExceptionThrown()) break;
    challenges_.push_back({gameStringUtf8(id), gameStringUtf8(alert)});
  }
  if (in->eofExceptionThrown()) port::log::print("ostrel: вызовы (pendingChallenges) обрываются\n");
}

void AppEngine::loadSounds() {
  if (soundsLoaded_) return;
  soundsLoaded_ = true;
  sound_.loadData();
  for (int id : kEngineSoundEvents) sound_.loadEvent(id);
}

int AppEngine::rand(int low, int high) {
  const int64_t span = static_cast<int64_t>(high) - low + 1;
  if (span <= INT32_MAX) {
    // One draw, as always: seeded runs and replays depend on it. An inverted range far below
    // INT32_MIN (only possible with high < low) answers low, as a span of 0 does.
    const int bound = span >= INT32_MIN ? static_cast<int>(span) : 0;
    return static_cast<int>(low + static_cast<int64_t>(random_->nextInt(bound)));
  }
  // Wider than an int: whole 32-bit draws until one falls inside (at least half of them do).
  for (;;) {
    const int v = random_->next(32);
    if (v >= low && v <= high) return v;
  }
}

int AppEngine::rand(int n) { return random_->nextInt(n); }

float AppEngine::randPercentile() { return static_cast<float>(random_->nextInt(65536)) / 65536.0f; }

void AppEngine::pause() {
  // The game thread may be replacing the scene right now: it pauses the scene itself.
  if (!paused_.exchange(true)) pauseScene_.store(true);
  music_->applicationPaused();
}

void AppEngine::resume() {
  paused_.store(false);
  music_->applicationResumed();
}

void AppEngine::queuePointer(int kind, int x, int y, int pointer) {
  std::lock_guard<std::mutex> lock(queueMu_);
  queue_.push_back({kind, x, y, pointer});
}

// The scene gets the event at its next frame; the window store notes it for its next update, so
// windows, too, see it on the game thread.
void AppEngine::pointerPressed(int x, int y, int pointer, int) {
  queuePointer(0, x, y, pointer);
  windows_.pointerPressed(x, y, pointer);
}

void AppEngine::pointerDragged(int x, int y, int pointer) {
  queuePointer(1, x, y, pointer);
  windows_.pointerDragged(x, y, pointer);
}

void AppEngine::pointerReleased(int x, int y, int pointer) {
  queuePointer(2, x, y, pointer);
  windows_.pointerReleased(x, y, pointer);
}

void AppEngine::runLoop(int dt, int unclampedDt) {
  ++frames_;
  // While a frame runs, its states change ahead of its fade: nobody may pair a state the scene
  // just entered with the last frame's finished fade.
  fadeFinished_.store(false);
  releaseRetiredScenes();
  banner_->update(dt);
  windows_.update(unclampedDt >= 0 ? unclampedDt : dt);
  if (nextScene_ != 0) {
    const int id = nextScene_;
    nextScene_ = 0;
    performChangeScene(id);
  }
  if (pauseScene_.exchange(false) && scene_) scene_->pause();
  {
    std::lock_guard<std::mutex> lock(queueMu_);
    taken_.swap(queue_);
  }
  for (PointerEvent const& e : taken_) {
    if (e.pointer >= 0 && e.pointer < pointerTable_.length) {
      pointerTable_[e.pointer][0] = e.kind == 2 ? 0 : 1;
      pointerTable_[e.pointer][1] = e.x;
      pointerTable_[e.pointer][2] = e.y;
    }
    if (!scene_) continue;
    if (e.kind == 0)
      scene_->pointerPressed(e.x, e.y, e.pointer);
    else if (e.kind == 1)
      scene_->pointerDragged(e.x, e.y, e.pointer);
    else
      scene_->pointerReleased(e.x, e.y, e.pointer);
  }
  taken_.clear();
  if (scene_) scene_->update(dt);
  quads_.update(dt);
  fadeFinished_.store(quads_.isFadeFinished());
}

// The scene (its world, quad layers 0 to 3 and texts), the windows, the menu focus, quad layer 4
// with the screen fade, the achievement banner, then the skin and level previews.
void AppEngine::paint(midp::Graphics* g) {
  if (scene_) {
    scene_->render(g);
    quads_.renderLayers(g, 0, QuadManager::TOP_LAYER - 1);
    scene_->render2D(g);
  }
  windows_.render(g);
  menuFocusHooks().menuFocusDraw(g);
  quads_.render(g, QuadManager::TOP_LAYER);
  renderBanner(g, 0, 0);
  skinPreviewHooks().skinPreview(g);
  levelPreviewHooks().levelPreview(g);
}

void AppEngine::renderBanner(midp::Graphics* g, int x, int y) { banner_->render(g, y, x); }

// ---- AppEngineThread

AppEngineThread::AppEngineThread(AppEngine* engine, Now now) : engine_(engine), now_(now) {}

void AppEngineThread::run() {
  // The game's thread draws every frame: it never waits on another program (a level's lock).
  const port::threads::DrawingThread draws;
  while (!stop_.load()) runPass();
  // The context must not stay with a thread that is gone.
  desktopHooks().releaseContext();
}

void AppEngineThread::pace(int rate) {
  if (rate < 1) return;
  const auto period = std::chrono::nanoseconds(1000000000LL / rate);
  const Clock::time_point now = Clock::now();
  // A late frame starts the schedule again instead of hurrying to catch up.
  if (nextFrame_ == Clock::time_point{} || now > nextFrame_ + period) nextFrame_ = now;
  if (nextFrame_ > now) std::this_thread::sleep_until(nextFrame_);
  nextFrame_ += period;
}

void AppEngineThread::logFrameRate() {
  const uint64_t presents = desktopHooks().presentCount();
  const Clock::time_point now = Clock::now();
  if (!fpsStarted_) {
    fpsStarted_ = true;
    fpsStart_ = now;
    fpsPresents_ = presents;
    return;
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - fpsStart_).count();
  if (elapsed < 1000) return;
  const int fps = static_cast<int>((presents - fpsPresents_) * 1000 / static_cast<uint64_t>(elapsed));
  // One line every ten seconds is enough for the log; the value is kept every second.
  static thread_local int seconds = 0;
  if (++seconds % 10 == 1) port::log::print("ostrel: кадров в секунду: %d\n", fps);
  fps_.store(fps);
  fpsStart_ = now;
  fpsPresents_ = presents;
}

int AppEngineThread::liveStep(Clock::time_point start) {
  if (!haveLastFrame_) {
    carry_ = {};
    return 16;
  }
  const Clock::duration elapsed = start - lastFrame_ + carry_;
  const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed);
  carry_ = elapsed - whole;
  return static_cast<int>(whole.count());
}

AppEngineThread::Pass AppEngineThread::runPass() {
  const bool capture = desktopHooks().captureActive();
  const int rate = capture ? 60 : desktopHooks().frameTimerRate();
  pace(rate);
  if (desktopHooks().inBackground()) {
    desktopHooks().releaseContext();
    midp::Thread::sleep(50);
    haveLastFrame_ = false;
    return Pass::background;
  }
  if (desktopHooks().presentSplash()) {
    if (rate < 1) midp::Thread::sleep(4);
    return Pass::splash;
  }
  const Clock::time_point start = now_();
  int dt = 0;
  int rawDt = 0;
  if (capture) {
    dt = rawDt = captureHooks().captureFrameBegin();
  } else {
    rawDt = liveStep(start);
    // A long stall (a debugger, a dialog) is not one huge step.
    dt = std::min(rawDt, 100);
    if (rawDt > 100) carry_ = {};
  }
  lastFrame_ = start;
  haveLastFrame_ = true;
  engine_->runLoop(dt, rawDt);
  menuFocusHooks().menuFocusApply();
  engine_->repaint();
  engine_->serviceRepaints();
  // The probe measures the engine and the repaint, not what capture does with the frame.
  const double frameMs = std::chrono::duration<double, std::milli>(now_() - start).count();
  if (capture) captureHooks().captureFrameEnd();
  diagnosticsHooks().perfFrame(frameMs);
  diagnosticsHooks().debugFrame(dt);
  raceHooks().raceFrame(dt);
  playerLevelHooks().playerLevelFrame();
  startupHooks().onlineFrame();
  engine_->followOnlineAccount();
  if (scriptHooks().takeScriptFinish()) {
    SceneGame* game = engine_->getSceneGame();
    if (game != nullptr && game->getState() == SceneGame::STATE_RUN) game->completeLevel();
  }
  const int achievement = scriptHooks().takeScriptAchievement();
  if (AchievementData* data = engine_->getAchievementData(); achievement >= 0 && achievement < data->getAchievementNum()) {
    const bool was = data->isComplete(achievement);
    data->registerTestAchievementComplete(achievement);
    // A newly completed one slides in on the banner.
    if (!was) engine_->notifyAchievementComplete(data->getAchievement(achievement));
  }
  logFrameRate();
  return Pass::frame;
}
