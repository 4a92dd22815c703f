// The launcher window run for real on SDL's offscreen driver and its software renderer, against the
// project's own service: scripted screenshots (BMP) of every tab, keys, drops, the size it keeps,
// what Play and Quit hand over, the Account tab's states with the QR code read back by zbarimg, the
// update banner, the About dialog, and the rules the pages are made of.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stdlib.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "orvo/Account.h"
#include "platform/process/SdlStart.h"
#include "orvo/ConsoleSignIn.h"
#include "platform/launcher/AccountFlow.h"
#include "platform/launcher/GameCopyCheck.h"
#include "platform/launcher/Language.h"
#include "platform/launcher/Launcher.h"
#include "platform/launcher/LauncherWindow.h"
#include "platform/settings/Settings.h"
#include "platform/update/Update.h"
#include "platform/update/UpdateState.h"
#include "support/capture/StderrCapture.h"
#include "support/child/RunSelf.h"
#include "support/files/Files.h"
#include "support/gamecopy/Zip.h"
#include "support/wait/WaitUntil.h"
#include "support/gamecopy/GameCopy.h"
#include "support/launcher/LauncherEnvironment.h"
#include "support/service/ServiceProcess.h"
#include "support/child/Start.h"

namespace launcher = port::platform;
namespace fs = std::filesystem;
namespace settings = port::platform::settings;
namespace check = port::platform::copycheck;

namespace {

using Environment = testlauncher::LauncherEnvironment;
[[maybe_unused]] auto* const s_environment = ::testing::AddGlobalTestEnvironment(new Environment);

testsupport::ServiceProcess& svc() { return *Environment::service; }
using testlauncher::shotDir;
using testlauncher::shotIn;
std::string shotPath() { return shotIn("shot.bmp"); }

const char* const kVariables[] = {"OSTREL_LAUNCHER_SHOT", "OSTREL_LAUNCHER_TAB",    "OSTREL_LAUNCHER_KEYS",
                                  "OSTREL_LAUNCHER_ABOUT", "OSTREL_LAUNCHER_SIGNIN", "OSTREL_LAUNCHER_CLOUD"};

// One scripted run of the window; the variables are set only for it.
struct Launch {
  std::string tab, keys, shot = shotPath();
  bool about = false, signIn = false;
  std::string cloud;
  std::string path = Environment::good;
  bool result = false;
  int frames = 0;
};

// What the frames saw.
struct Seen {
  int frames = 0;
  bool banner = false, aboutOpen = false, aboutEver = false;
  bool cloudWarning = false, skeleton = false;
  bool bannerAfterDismiss = false;
  float notesHeight = 0, notesScrollMax = 0, lineHeight = 0, displayHeight = 0;
  int framesWaitingForTheInstall = 0;
  std::string shownPath;  // the Game tab's path field on the last frame
};
// Frames the window went on drawing after Quit while an install ran, and the point at which the
// test lets the install go on.
std::atomic<bool> s_installMayGoOn{true};
// Frames that press "Not now" with the mouse: motion, press and release from this frame on.
int s_clickNotNowAt = 0;
bool s_dismissDone = false;

void pushMouse(SDL_Window* window, Uint32 type, const ImVec2& at) {
  SDL_Event e{};
  e.type = type;
  if (type == SDL_MOUSEMOTION) {
    e.motion.x = static_cast<int>(at.x);
    e.motion.y = static_cast<int>(at.y);
  } else {
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = static_cast<int>(at.x);
    e.button.y = static_cast<int>(at.y);
  }
  if (type == SDL_MOUSEMOTION)
    e.motion.windowID = SDL_GetWindowID(window);
  else
    e.button.windowID = SDL_GetWindowID(window);
  SDL_PushEvent(&e);
}
Seen s_seen;

bool windowActive(const char* part) {
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (w->Active && std::string(w->Name).find(part) != std::string::npos) return true;
  return false;
}

void observe(launcher::WindowState& w) {
  ++s_seen.frames;
  s_seen.shownPath = w.gamePath;
  const bool banner = windowActive("##update");
  s_seen.banner = s_seen.banner || banner;
  s_seen.aboutOpen = windowActive("##about");
  s_seen.aboutEver = s_seen.aboutEver || s_seen.aboutOpen;
  s_seen.cloudWarning = s_seen.cloudWarning || windowActive("##cloudwarn");
  s_seen.skeleton = s_seen.skeleton || launcher::s_skeletonShown;
  for (ImGuiWindow* win : ImGui::GetCurrentContext()->Windows)
    if (win->Active && std::string(win->Name).find("##notes") != std::string::npos) {
      s_seen.notesHeight = win->Size.y;
      s_seen.notesScrollMax = win->ScrollMax.y;
    }
  s_seen.lineHeight = ImGui::GetTextLineHeightWithSpacing();
  if (w.quit && port::platform::update::installing() && ++s_seen.framesWaitingForTheInstall >= 3)
    s_installMayGoOn = true;
  s_seen.displayHeight = ImGui::GetIO().DisplaySize.y;
  if (s_clickNotNowAt > 0) {
    const ImVec2 at(w.notNow.x + w.notNowSize.x / 2, w.notNow.y + w.notNowSize.y / 2);
    const int f = s_seen.frames - s_clickNotNowAt;
    if (f == 0 || f == 1) pushMouse(w.window, SDL_MOUSEMOTION, at);
    if (f == 2) pushMouse(w.window, SDL_MOUSEBUTTONDOWN, at);
    if (f == 3) pushMouse(w.window, SDL_MOUSEBUTTONUP, at);
    if (f == 5) {
      s_dismissDone = !banner;
      // The state moves on; the dismissed banner stays away.
      port::platform::update::Status s = port::platform::update::status();
      s.state = 7;
      port::platform::update::detail::set(s);
    }
    if (f > 6) s_seen.bannerAfterDismiss = s_seen.bannerAfterDismiss || banner;
  }
}

void go(Launch& r) {
  for (const char* v : kVariables) ::unsetenv(v);
  if (!r.shot.empty()) ::setenv("OSTREL_LAUNCHER_SHOT", r.shot.c_str(), 1);
  if (!r.tab.empty()) ::setenv("OSTREL_LAUNCHER_TAB", r.tab.c_str(), 1);
  if (!r.keys.empty()) ::setenv("OSTREL_LAUNCHER_KEYS", r.keys.c_str(), 1);
  if (r.about) ::setenv("OSTREL_LAUNCHER_ABOUT", "1", 1);
  if (r.signIn) ::setenv("OSTREL_LAUNCHER_SIGNIN", "1", 1);
  if (!r.cloud.empty()) ::setenv("OSTREL_LAUNCHER_CLOUD", r.cloud.c_str(), 1);
  std::remove(r.shot.c_str());
  s_seen = Seen{};
  launcher::setLauncherFrameObserver(&observe);
  r.result = launcher::runWindow(r.path);
  launcher::setLauncherFrameObserver(nullptr);
  r.frames = s_seen.frames;
  for (const char* v : kVariables) ::unsetenv(v);
}

// The window's size: 1000 x 800 clipped to 0.95 of the display's usable area.
void expectedSize(int* w, int* h) {
  port::platform::startSdl(SDL_INIT_VIDEO);
  SDL_Rect usable{};
  SDL_GetDisplayUsableBounds(0, &usable);
  *w = std::min(1000, static_cast<int>(usable.w * 0.95f));
  *h = std::min(800, static_cast<int>(usable.h * 0.95f));
}

bool shotSize(const std::string& path, int* w, int* h) {
  SDL_Surface* s = SDL_LoadBMP(path.c_str());
  if (s == nullptr) return false;
  *w = s->w;
  *h = s->h;
  SDL_FreeSurface(s);
  return true;
}

std::string readQr(const std::string& bmp) {
  const std::string png = bmp + ".png";
  SDL_Surface* s = SDL_LoadBMP(bmp.c_str());
  if (s == nullptr) return "";
  // zbarimg reads BMP through ImageMagick, which some builds refuse; a PPM always works.
  const std::string ppm = bmp + ".ppm";
  SDL_Surface* rgb = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGB24, 0);
  SDL_FreeSurface(s);
  std::ofstream out(ppm, std::ios::binary);
  out << "P6\n" << rgb->w << " " << rgb->h << "\n255\n";
  for (int y = 0; y < rgb->h; ++y) out.write(static_cast<const char*>(rgb->pixels) + y * rgb->pitch, rgb->w * 3);
  out.close();
  SDL_FreeSurface(rgb);
  std::string result;
  if (FILE* p = testsupport::openCommand(("zbarimg --raw -q '" + ppm + "' 2>/dev/null").c_str())) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p)) result += buffer;
    testsupport::closeCommand(p);
  }
  while (!result.empty() && (result.back() == '\n' || result.back() == '\r')) result.pop_back();
  return result;
}

void signOut() {
  port::online::saveAccount("", "");
  std::lock_guard<std::mutex> lock(launcher::s_account->mutex);
  launcher::s_account->state = 1;
  launcher::s_account->message.clear();
}

TEST(LauncherRules, SavedSizesTabsLinksInitialsQrDatesAndPaths) {
  struct SizeCase {
    const char* text;
    int w, h;
  } sizes[] = {{"559x800", 1000, 800},  {"1000x439", 1000, 800}, {"8001x900", 1000, 800}, {"garbage", 1000, 800},
               {"", 1000, 800},         {"560x440", 560, 440},   {"8000x8000", 8000, 8000}, {"1200x", 1000, 800}};
  for (const SizeCase& c : sizes) {
    int w = 0, h = 0;
    launcher::parseLauncherSize(c.text, &w, &h);
    EXPECT_EQ(w, c.w) << c.text;
    EXPECT_EQ(h, c.h) << c.text;
  }
  EXPECT_EQ(launcher::stepTab(7, true), 0);
  EXPECT_EQ(launcher::stepTab(0, false), 7);
  EXPECT_EQ(launcher::stepTab(3, true), 4);

  EXPECT_EQ(launcher::signInPage("http://h/device?code=AB", true), "http://h/device?code=AB&signup=1");
  EXPECT_EQ(launcher::signInPage("http://h/device", true), "http://h/device?signup=1");
  EXPECT_EQ(launcher::signInPage("http://h/device?code=AB", false), "http://h/device?code=AB");

  struct Initial {
    std::string name, initial;
  } initials[] = {{"Анна", "А"}, {"", "?"}, {"李小龙", "李"}, {"𝒜lice", "𝒜"}, {"bob", "b"},
                  {"\xff\xfe", "?"}, {"\xd0", "?"}, {"\xe6\x9d", "?"}, {"\x80zz", "?"}};
  for (const Initial& c : initials) EXPECT_EQ(launcher::avatarInitial(c.name), c.initial) << c.name;

  EXPECT_EQ(launcher::qrModuleSize(37, 1.0f), 4);
  EXPECT_EQ((37 + 4) * launcher::qrModuleSize(37, 1.0f), 164);
  EXPECT_EQ(launcher::qrModuleSize(177, 1.0f), 1);
  EXPECT_EQ(launcher::qrModuleSize(37, 2.0f), 8);

  EXPECT_EQ(launcher::unlockDateText("2025-03-07T10:00:00Z"), "07.03.2025");
  EXPECT_EQ(launcher::unlockDateText("2025-03-0"), "2025-03-0");
  EXPECT_EQ(std::string(launcher::progressUnit("s", true)), " с");
  EXPECT_EQ(std::string(launcher::progressUnit("m", false)), " m");
  EXPECT_EQ(std::string(launcher::progressUnit("sec", false)), "");

  EXPECT_EQ(launcher::downloadLabel(5, 0, false), "Downloading…");
  EXPECT_EQ(launcher::downloadLabel(5, -1, true), "Скачивание…");
  EXPECT_EQ(launcher::downloadLabel(3 << 20, 10 << 20, false), "Downloading… 3 of 10 MB");

  EXPECT_EQ(launcher::fitPath(std::string(5000, 'a')).size(), 4095u);
  // A cut never splits a character: 2-byte letters from the start, the 4095th byte would be a half.
  std::string cyrillic;
  while (cyrillic.size() < 5000) cyrillic += "ж";
  EXPECT_EQ(launcher::fitPath(cyrillic).size(), 4094u);
}

// The QR picture in a bare GUI frame: a 70-byte link is a 37-module symbol of 4 px modules in a
// 164 px square; a text too long for any symbol draws nothing and takes no room.
TEST(LauncherQr, ModulesSquareAndOverlongText) {
  ImGuiContext* context = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(800, 600);
  io.Fonts->AddFontDefault();
  io.Fonts->Build();
  int32_t side = 0;
  std::vector<bool> modules;
  ASSERT_TRUE(port::online::qrCode(std::string(70, 'a'), &side, &modules)) << "libqrencode is installed";
  EXPECT_EQ(side, 37);
  ImGui::NewFrame();
  ImGui::Begin("qr");
  const float before = ImGui::GetCursorPosY();
  launcher::drawQr(std::string(5000, 'x'), 1.0f);
  EXPECT_EQ(ImGui::GetCursorPosY(), before);
  launcher::drawQr(std::string(70, 'a'), 1.0f);
  EXPECT_EQ(ImGui::GetItemRectSize().x, 164.0f);
  EXPECT_EQ(ImGui::GetItemRectSize().y, 164.0f);
  ImGui::End();
  ImGui::EndFrame();
  ImGui::DestroyContext(context);
  launcher::releaseAccountTextures();
}

TEST(LauncherWindow, EveryTabIsShotAndPlayHandsTheCheckedCopyBack) {
  signOut();
  for (int tab = 0; tab < launcher::kTabCount; ++tab) {
    Launch r;
    r.tab = std::to_string(tab);
    r.shot = shotIn("tab" + std::to_string(tab) + ".bmp");
    go(r);
    int w = 0, h = 0;
    ASSERT_TRUE(shotSize(r.shot, &w, &h)) << tab;
    int ew = 0, eh = 0;
    expectedSize(&ew, &eh);
    EXPECT_EQ(w, ew);
    EXPECT_EQ(h, eh);
    EXPECT_TRUE(r.result) << tab;
    EXPECT_EQ(r.path, Environment::good);
    EXPECT_EQ(launcher::s_tab, tab);
  }
  // Out of range and garbage tabs.
  for (auto [text, tab] : std::vector<std::pair<std::string, int>>{{"9", 7}, {"-2", 0}, {"x", 0}}) {
    Launch r;
    r.tab = text;
    go(r);
    EXPECT_EQ(launcher::s_tab, tab) << text;
  }
}

TEST(LauncherWindow, CtrlTabWrapsAndEscapeQuits) {
  {
    Launch r;
    r.tab = "7";
    r.keys = "Ctrl+Tab";
    go(r);
    EXPECT_EQ(launcher::s_tab, 0);
  }
  {
    Launch r;
    r.tab = "0";
    r.keys = "Ctrl+Shift+Tab,Ctrl+Shift+Tab";
    go(r);
    EXPECT_EQ(launcher::s_tab, 6);
  }
  {
    // Escape without a popup quits: no screenshot, nothing handed over.
    Launch r;
    r.keys = "Escape";
    go(r);
    EXPECT_FALSE(r.result);
    EXPECT_NE(::access(r.shot.c_str(), F_OK), 0);
    EXPECT_EQ(r.path, Environment::good);
  }
}

TEST(LauncherWindow, EscapeClosesOnlyTheAboutDialogFirst) {
  Launch once;
  once.about = true;
  once.keys = "Escape";
  go(once);
  EXPECT_TRUE(once.result) << "the window stayed open until its screenshot";
  EXPECT_TRUE(s_seen.aboutEver);
  EXPECT_FALSE(launcher::s_aboutOpen);
  EXPECT_FALSE(s_seen.aboutOpen);

  Launch twice;
  twice.about = true;
  twice.keys = "Escape,Escape";
  go(twice);
  EXPECT_FALSE(twice.result) << "the second Escape quit";
  EXPECT_NE(::access(twice.shot.c_str(), F_OK), 0);
}

void pushDrop(const std::string& path) {
  SDL_Event e{};
  e.type = SDL_DROPFILE;
  e.drop.file = SDL_strdup(path.c_str());
  SDL_PushEvent(&e);
}

TEST(LauncherWindow, DropsImportLevelsOrReplaceTheCopy) {
  ASSERT_EQ(port::platform::startSdl(SDL_INIT_EVENTS), 0);
  {
    Launch r;
    r.path = "";
    pushDrop(Environment::good);
    go(r);
    EXPECT_TRUE(r.result) << "the dropped copy was checked and passed";
    EXPECT_EQ(r.path, Environment::good);
  }
  {
    Launch r;
    pushDrop(*Environment::copies / "level.cvlevel");
    go(r);
    EXPECT_EQ(launcher::s_tab, launcher::kTabLevels);
  }
  {
    Launch r;
    pushDrop("/" + std::string(4999, 'p'));
    go(r);
    EXPECT_FALSE(r.result);
    EXPECT_EQ(r.path.size(), 4095u);
  }
  SDL_Quit();
}

// The window is shown at 0; every later look at the clock is five seconds on.
std::atomic<int> s_looks{0};
uint64_t lateClock() { return s_looks++ == 0 ? 0 : 5000; }

void pushResize() {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_RESIZED;
  e.window.windowID = 0;
  SDL_PushEvent(&e);
}

// An idle window that would draw what it shows already is not drawn again; a change is drawn in
// the frame it happens.
struct IdleSeen {
  int frames = 0;
  int drawnAt30 = -1, drawnAt40 = -1, drawnAt45 = -1;
};
IdleSeen s_idle;

void observeIdle(launcher::WindowState& w) {
  ++s_idle.frames;
  // A harmless event wakes the loop at once, so the frames come without waiting out the idle time.
  SDL_Event e{};
  e.type = SDL_USEREVENT;
  SDL_PushEvent(&e);
  if (s_idle.frames == 30) s_idle.drawnAt30 = w.drawnFrames;
  if (s_idle.frames == 40) {
    s_idle.drawnAt40 = w.drawnFrames;
    launcher::s_tab = (launcher::s_tab + 1) % launcher::kTabCount;
  }
  if (s_idle.frames == 45) {
    s_idle.drawnAt45 = w.drawnFrames;
    w.quit = true;
  }
}

TEST(LauncherWindow, AnUnchangedFrameIsNotDrawnAgain) {
  for (const char* v : kVariables) ::unsetenv(v);
  s_idle = IdleSeen{};
  launcher::setLauncherFrameObserver(&observeIdle);
  std::string path = Environment::good;
  launcher::runWindow(path);
  launcher::setLauncherFrameObserver(nullptr);
  ASSERT_GE(s_idle.frames, 45);
  EXPECT_GT(s_idle.drawnAt30, 0);
  EXPECT_EQ(s_idle.drawnAt40, s_idle.drawnAt30) << "ten frames that look the same draw nothing";
  EXPECT_GT(s_idle.drawnAt45, s_idle.drawnAt40) << "another tab is drawn";
}

TEST(LauncherWindow, OnlyALateResizeIsKeptAndQuitHandsNothingOver) {
  settings::erase("launcher_size");
  settings::erase("language");
  ASSERT_TRUE(settings::save());
  // A resize in the first second is the window manager's, not the player's.
  Launch early;
  early.keys = "Escape";
  early.shot = "";
  ASSERT_EQ(port::platform::startSdl(SDL_INIT_EVENTS), 0);
  pushResize();
  go(early);
  EXPECT_EQ(settings::get("launcher_size", "none"), "none");

  launcher::setLauncherClock(&lateClock);
  Launch late;
  late.keys = "Escape";
  late.shot = "";
  ASSERT_EQ(port::platform::startSdl(SDL_INIT_EVENTS), 0);
  pushResize();
  go(late);
  launcher::setLauncherClock(nullptr);
  SDL_Quit();
  EXPECT_FALSE(late.result);
  int ew = 0, eh = 0;
  expectedSize(&ew, &eh);
  EXPECT_EQ(settings::get("launcher_size", "none"), std::to_string(ew) + "x" + std::to_string(eh))
      << "the size after a late resize is kept on Quit";
  EXPECT_EQ(settings::get("language", "none"), "none") << "Quit hands nothing over";

  Launch play;
  go(play);
  EXPECT_TRUE(play.result);
  EXPECT_EQ(settings::get("language", "none"), "auto") << "Play hands the language over";
}

TEST(LauncherWindow, AccountStatesAgainstTheService) {
  // Signed out.
  signOut();
  {
    Launch r;
    r.tab = "4";
    r.shot = shotIn("account-out.bmp");
    go(r);
    EXPECT_TRUE(r.result);
  }
  // Waiting for the confirmation, with the QR code of the link.
  {
    Launch r;
    r.tab = "4";
    r.signIn = true;
    r.shot = shotIn("account-wait.bmp");
    go(r);
    std::string link;
    {
      std::lock_guard<std::mutex> lock(launcher::s_account->mutex);
      link = launcher::s_account->verificationLink;
    }
    ASSERT_FALSE(link.empty());
    EXPECT_EQ(readQr(r.shot), link);
    // The closing window abandoned the sign-in.
    std::lock_guard<std::mutex> lock(launcher::s_account->mutex);
    EXPECT_EQ(launcher::s_account->state, 1);
  }
  // Signed in with a name beginning with a Cyrillic letter.
  const testsupport::TestUser user = svc().createUser("ёжик");
  port::online::saveAccount(user.token, user.name);
  {
    Launch r;
    r.tab = "4";
    r.shot = shotIn("account-in.bmp");
    go(r);
    std::lock_guard<std::mutex> lock(launcher::s_account->mutex);
    EXPECT_EQ(launcher::s_account->state, 4);
    EXPECT_FALSE(launcher::s_account->offline);
  }
  // Revoked: the service no longer knows the token.
  port::online::saveAccount("revoked-token", user.name);
  {
    Launch r;
    r.tab = "4";
    r.shot = shotIn("account-revoked.bmp");
    go(r);
    EXPECT_EQ(port::online::token(), "");
    std::lock_guard<std::mutex> lock(launcher::s_account->mutex);
    EXPECT_EQ(launcher::s_account->state, 1);
    EXPECT_EQ(launcher::s_account->message, "Signed out on the site — sign in again");
  }
  // Offline: the service cannot be reached; the stored name is shown.
  port::online::saveAccount(user.token, user.name);
  svc().control("POST", "/test/faults", R"({"path":"/account/me","drop":true})");
  {
    Launch r;
    r.tab = "4";
    r.shot = shotIn("account-offline.bmp");
    go(r);
    std::lock_guard<std::mutex> lock(launcher::s_account->mutex);
    EXPECT_EQ(launcher::s_account->state, 4);
    EXPECT_TRUE(launcher::s_account->offline);
  }
  svc().control("DELETE", "/test/faults");
  // The achievements tab while signed in, once the account's records are in.
  {
    Launch r;
    r.tab = "7";
    r.shot = shotIn("achievements-in.bmp");
    go(r);
    EXPECT_TRUE(r.result);
  }
  signOut();
}

TEST(LauncherWindow, TheUpdateBanner) {
  namespace update = port::platform::update;
  struct Case {
    const char* what;
    int state;
    std::string version;
    bool canInstall;
    int64_t total;
    bool banner;
  } cases[] = {
      {"nothing offered", 0, "", false, 0, false},
      {"a failed check", 7, "", false, 0, false},
      {"offered", 3, "9.9.9", true, 0, true},
      {"failed install", 7, "9.9.9", true, 0, true},
      {"release page", 3, "9.9.9", false, 0, true},
  };
  int n = 0;
  ::setenv("LANG", "C", 1);
  for (const Case& c : cases) {
    update::Status s;
    s.state = c.state;
    s.version = c.version;
    s.canInstall = c.canInstall;
    s.total = c.total;
    s.notes = "• faster";
    s.message = "the signature does not match a very long explanation of what went wrong, wrapped";
    update::detail::set(s);
    Launch r;
    r.shot = shotIn("banner" + std::to_string(n++) + ".bmp");
    go(r);
    EXPECT_EQ(s_seen.banner, c.banner) << c.what;
  }
  update::resetForTest();
  EXPECT_EQ(testsupport::runSelf("LauncherWindowChild.NotNowHidesTheBannerForTheRestOfTheProcess", {}), 0);
}

// "Not now" hides the banner for the rest of the process, whatever the state does next: in a
// child, so that the banners of the tests after it still show.
TEST(LauncherWindowChild, NotNowHidesTheBannerForTheRestOfTheProcess) {
  SKIP_UNLESS_CHILD();
  namespace update = port::platform::update;
  ::setenv("LANG", "C", 1);
  update::Status offered;
  offered.state = 3;
  offered.version = "9.9.9";
  offered.canInstall = true;
  update::detail::set(offered);
  s_clickNotNowAt = 2;
  Launch r;
  r.keys = "F13,F13,F13,F13";
  go(r);
  s_clickNotNowAt = 0;
  EXPECT_TRUE(s_dismissDone);
  EXPECT_GT(r.frames, 8);
  EXPECT_FALSE(s_seen.bannerAfterDismiss);
  Launch again;
  go(again);
  EXPECT_FALSE(s_seen.banner);
  update::resetForTest();
}

TEST(LauncherWindow, ARelativePathMeansTheStartingFolderAndIsKeptWhole) {
  const std::string copy = Environment::good;
  const std::string copies = copy.substr(0, copy.rfind('/'));
  const std::string above = copies.substr(0, copies.rfind('/'));
  const std::string folder = copies.substr(above.size() + 1), file = copy.substr(copies.size() + 1);
  // "link/.." leads to the folder above the link's target, not back to where the link is.
  testsupport::TempDir tmp;
  char* realTmp = ::realpath(tmp.path().c_str(), nullptr);
  ASSERT_NE(realTmp, nullptr);
  const std::string t = realTmp;
  std::free(realTmp);
  fs::create_directories(t + "/a/b");
  ASSERT_EQ(::symlink((t + "/a/b").c_str(), (t + "/link").c_str()), 0);
  ASSERT_EQ(::symlink(copy.c_str(), (t + "/a/" + file).c_str()), 0);
  char was[4096];
  ASSERT_NE(::getcwd(was, sizeof was), nullptr);
  struct {
    std::string startedIn, given;
    std::string kept;  // empty: the path names no copy
  } cases[] = {
      {above, folder + "/" + file, copy},
      {above, "./" + folder + "/" + file, copy},
      {copies, "../" + folder + "/./" + file, copy},
      {above, "nowhere/../" + folder + "/" + file, ""},
      {t, "link/../" + file, t + "/a/" + file},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    ASSERT_EQ(::chdir(c.startedIn.c_str()), 0);
    Launch r;
    r.path = c.given;
    go(r);
    EXPECT_EQ(r.result, !c.kept.empty()) << "Play starts only a copy the disk has there";
    if (!c.kept.empty()) {
      EXPECT_EQ(r.path, c.kept) << "the path kept is whole";
      EXPECT_EQ(s_seen.shownPath, c.kept) << "the Game tab shows the path as kept";
    }
  }
  ASSERT_EQ(::chdir(was), 0);
  EXPECT_EQ(launcher::absolutePath("/"), "/");
  EXPECT_EQ(launcher::absolutePath("/.."), "/");
  EXPECT_EQ(launcher::absolutePath(t + "/./a//b/"), t + "/a/b");
  EXPECT_EQ(launcher::absolutePath(t + "/a/b/.."), t + "/a");
  EXPECT_EQ(launcher::absolutePath(t + "/none/../x"), t + "/none/../x") << "a folder that is not there";
  EXPECT_EQ(launcher::absolutePath(""), "");
}

// A program folder an update replaces, offered by the service with a key made for this run.
struct OfferedFolderUpdate {
  testsupport::TempDir dir;
  std::string target = dir / "Corvanta";
  OfferedFolderUpdate() {
    namespace update = port::platform::update;
    testsupport::writeFile(target + "/corvanta", "old program");
    unsigned char pub[32], secret[64];
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pub, secret);
    std::string hex;
    static const char digits[] = "0123456789abcdef";
    for (unsigned char b : pub) hex += {digits[b >> 4], digits[b & 15]};
    gamecopy::ZipWriter w;
    w.add("corvanta-1.7.0/corvanta", "new program");
    w.add("corvanta-1.7.0/lib/a.so", "new library");
    const std::string zip = w.bytes(), asset = "corvanta-windows-x64-1.7.0.zip";
    unsigned char digest[64], sig[64];
    crypto_hash_sha512(digest, reinterpret_cast<const unsigned char*>(zip.data()), zip.size());
    std::string line;
    for (unsigned char b : digest) line += {digits[b >> 4], digits[b & 15]};
    line += "  " + asset + "\n";
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(line.data()), line.size(), secret);
    const std::string releases = svc().dataDir() + "/releases/v1.7.0/";
    testsupport::writeFile(releases + asset, zip);
    testsupport::writeFile(releases + asset + ".sig", std::string(reinterpret_cast<char*>(sig), 64));
    ::setenv("OSTREL_UPDATE_URL", (svc().baseUrl() + "/repos/corvanta/corvanta/releases/latest").c_str(), 1);
    ::setenv("OSTREL_UPDATE_TARGET", ("zip:" + target).c_str(), 1);
    ::setenv("OSTREL_UPDATE_KEY", hex.c_str(), 1);
    update::resetForTest();
    const char* args[] = {"corvanta"};
    update::setup(1, const_cast<char**>(args), "1.6.2");
    update::check(false);
    EXPECT_TRUE(testsupport::waitUntil([] { return update::status().state != 1; }));
    EXPECT_EQ(update::status().state, 3) << update::status().message;
  }
  ~OfferedFolderUpdate() {
    port::platform::update::setSwapHook(nullptr);
    port::platform::update::resetForTest();
    for (const char* v : {"OSTREL_UPDATE_URL", "OSTREL_UPDATE_TARGET", "OSTREL_UPDATE_KEY"}) ::unsetenv(v);
    fs::remove_all(svc().dataDir() + "/releases");
  }
};

TEST(LauncherWindow, QuittingDuringAnInstallWaitsUntilTheFolderIsWhole) {
  namespace update = port::platform::update;
  OfferedFolderUpdate offered;
  // The install stops at its first swap until the window has gone on drawing after Quit.
  s_installMayGoOn = false;
  std::atomic<bool> reached{false};
  update::setSwapHook([&](size_t step) {
    if (step != 0) return;
    reached = true;
    testsupport::waitUntil([] { return s_installMayGoOn.load(); });
  });
  testsupport::StderrCapture log;
  update::install(false);
  ASSERT_TRUE(testsupport::waitUntil([&] { return reached.load(); }));
  Launch r;
  r.shot.clear();
  r.keys = "Escape";
  go(r);
  s_installMayGoOn = true;
  EXPECT_GE(s_seen.framesWaitingForTheInstall, 3) << "the window stays while the install runs";
  EXPECT_FALSE(update::installing()) << "closing returns only once the install has ended";
  EXPECT_EQ(update::status().state, 6) << update::status().message;
  EXPECT_EQ(testsupport::readFile(offered.target + "/corvanta"), "new program");
  EXPECT_EQ(testsupport::readFile(offered.target + "/lib/a.so"), "new library");
  EXPECT_FALSE(fs::exists(offered.target + "/" + update::kJournalName));
}

TEST(LauncherWindow, LongReleaseNotesScrollInABoundedBox) {
  namespace update = port::platform::update;
  ::setenv("LANG", "C", 1);
  for (int lines : {1, 25, 300}) {
    SCOPED_TRACE(lines);
    update::Status s;
    s.state = 3;
    s.version = "9.9.9";
    s.canInstall = true;
    for (int i = 1; i <= lines; ++i) s.notes += (i > 1 ? "\n• change " : "• change ") + std::to_string(i);
    update::detail::set(s);
    Launch r;
    r.shot = shotIn("notes" + std::to_string(lines) + ".bmp");
    go(r);
    EXPECT_TRUE(s_seen.banner);
    EXPECT_GT(s_seen.notesHeight, 0.0f);
    EXPECT_LE(s_seen.notesHeight, 8 * s_seen.lineHeight + 1);
    EXPECT_LE(s_seen.notesHeight, std::max(2 * s_seen.lineHeight, s_seen.displayHeight / 4) + 1);
    if (lines == 1)
      EXPECT_EQ(s_seen.notesScrollMax, 0.0f) << "one line needs no scrolling";
    else
      EXPECT_GT(s_seen.notesScrollMax, 0.0f);
  }
  update::resetForTest();
}

TEST(LauncherWindow, TheCloudWarningAndNoPlaceholdersWhenSignedOut) {
  signOut();
  Launch r;
  r.cloud = "popup";
  r.shot = shotIn("cloud-popup.bmp");
  r.tab = "7";
  go(r);
  EXPECT_TRUE(s_seen.cloudWarning);
  EXPECT_FALSE(s_seen.skeleton);
  launcher::s_cloudHook.clear();
}

}  // namespace
