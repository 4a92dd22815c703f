// The race's picture over the game and its notices. Texts are the game's, by id, in the current
// game language; runtime strings are rebuilt only when their text changes.
#include "net/RaceDisplay.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <deque>

#include "game/AppEngine.h"
#include "game/GameCamera.h"
#include "game/GameObject.h"
#include "game/GameScreen.h"
#include "game/GameStrings.h"
#include "game/Scene.h"
#include "game/TextManager.h"
#include "net/LevelTransfer.h"
#include "net/Race.h"
#include "net/Session.h"
#include "net/Transport.h"
#include "runtime/display/GLES20Engine.h"
#include "runtime/display/Graphics.h"

namespace port::net {

namespace {

constexpr int kTitle = 2352, kWaiting = 2444, kWon = 2446, kLost = 2447, kEqual = 2448, kStillRunning = 2449,
              kLeft = 2450, kGuestMenu = 2461, kYou = 2491, kGuestGetting = 2507, kGuestFailed = 2508,
              kServerPing = 2525, kPeerPing = 2526;
constexpr int kFontLabel = 8, kFontWaiting = 28, kFontSecond = 29, kFontTime = 33, kFontName = 34;
constexpr int kAnchorCentreBottom = 34, kAnchorCentre = 66, kAnchorLeft = 65, kAnchorRight = 68;
constexpr int64_t kHeadlineDelayMs = 1500;
constexpr float kMaxLabelDepth = 45.0f;

std::atomic<int32_t> s_pingBottom{0};
NoticeSink s_sink = nullptr;

// Notices shown lately: the same text again while one is still on screen is not shown twice, so a
// peer repeating a message cannot pile up toasts.
constexpr int64_t kNoticeShownMs = 5000;
constexpr size_t kRecentNotices = 16;
struct RecentNotice {
  std::string text;
  int64_t at = 0;
};
std::deque<RecentNotice> s_recentNotices;

// A runtime string kept while its text is unchanged.
struct CachedText {
  std::string text;
  midp::ReferenceCountedPointer<midp::String> string;
  midp::String* get(const std::string& t) {
    if (!string || t != text) {
      text = t;
      string = newGameString(t);
    }
    return static_cast<midp::String*>(string);
  }
};

struct PingPlate {
  CachedText text;
  int draw(midp::Graphics* g, TextManager* tm, const std::string& t, int y) {
    if (t.empty()) return y;
    midp::String* s = text.get(t);
    const int w = tm->getStringWidth(s, kFontLabel);
    const int h = tm->getLineHeight(kFontLabel);
    g->setColor(0, 0, 0, 140);
    g->fillRect(16, y, w + 16, h + 6);
    g->setColor(255, 255, 255, 255);
    tm->drawString(g, s, kFontLabel, (w + 16) / 2 + 16, y + h + 3, kAnchorCentreBottom);
    return y + h + 10;
  }
};

PingPlate s_serverPlate, s_peerPlate;
CachedText s_waitFirst, s_waitSecond, s_resultName, s_resultTime, s_resultNote, s_resultHead, s_rivalsNote;
CachedText s_ownLabel, s_peerLabel;
int s_ownLabelLanguage = -2;

TextManager* texts() {
  AppEngine* e = AppEngine::getCanvas();
  return e ? e->getTextManager() : nullptr;
}

std::string gameText(int id) {
  TextManager* tm = texts();
  return tm ? tm->getText(id) : std::string();
}

std::string peerName() { return sessionInfo().peerName; }
std::string shownName() {
  const std::string n = peerName();
  return n.empty() ? "?" : n;
}

struct Label {
  bool shown = false;
  int x = 0, y = 0, lift = 0;
};

void drawLabel(midp::Graphics* g, TextManager* tm, const Label& l, midp::String* text, bool own) {
  if (!l.shown) return;
  const int w = tm->getStringWidth(text, kFontLabel) + 16;
  const int h = tm->getLineHeight(kFontLabel) + 6;
  const int base = l.y - l.lift - 6;
  g->setColor(0, 0, 0, 140);
  g->fillRect(l.x - w / 2, base - h, w, h);
  if (own) g->setColor(255, 255, 255, 255);
  else g->setColor(255, 0, 0, 255);
  g->fillRect(l.x - w / 2, base - 2, w, 2);
  if (l.lift == 0) g->fillTriangle(l.x - 6, l.y - 6, l.x + 6, l.y - 6, l.x, l.y);
  g->setColor(255, 255, 255, 255);
  tm->drawString(g, text, kFontLabel, l.x, base - 3, kAnchorCentreBottom);
}

void renderLabels(midp::Graphics* g, TextManager* tm) {
  MathVector remote;
  if (!raceRemoteRunner(&remote) || !raceOpponent()) return;
  AppEngine* e = AppEngine::getCanvas();
  SceneGame* scene = e ? e->getSceneGame() : nullptr;
  GameScreen* screen = scene && scene->isLevelReady() ? scene->getGameScreen(0) : nullptr;
  if (!screen || screen->getScreenType() != 0 || screen->getState() > 4 || !screen->getPlayerObject()) return;
  const MathVector lift(0, 2.05f, 0);
  Label other, own;
  const MathVector& mine = screen->getPlayerObject()->getPosition();
  other.shown = toScreen(screen, MathVector(remote.x, remote.y + lift.y, remote.z), &other.x, &other.y);
  own.shown = toScreen(screen, MathVector(mine.x, mine.y + lift.y, mine.z), &own.x, &own.y);
  midp::String* otherText = s_peerLabel.get(shownName());
  if (tm->getCurrentLanguage() != s_ownLabelLanguage) {
    s_ownLabelLanguage = tm->getCurrentLanguage();
    s_ownLabel.string = nullptr;
  }
  midp::String* ownText = s_ownLabel.get(gameText(kYou));
  other.lift = display::labelLift(other.shown && own.shown, other.x, other.y, own.x, own.y,
                                  tm->getStringWidth(otherText, kFontLabel), tm->getStringWidth(ownText, kFontLabel),
                                  tm->getLineHeight(kFontLabel));
  drawLabel(g, tm, other, otherText, false);
  drawLabel(g, tm, own, ownText, true);
}

void renderPing(midp::Graphics* g, TextManager* tm) {
  s_pingBottom.exchange(0);
  if (!raceOpponent()) return;
  const SessionInfo info = sessionInfo();
  int y = 16;
  std::string server, peer;
  if (info.signalPing >= 0) server = replaced(gameText(kServerPing), "{ms}", std::to_string(info.signalPing));
  y = s_serverPlate.draw(g, tm, server, y);
  const int p = ping(sessionPeer());
  if (p >= 0) peer = replaced(replaced(gameText(kPeerPing), "{name}", shownName()), "{ms}", std::to_string(p));
  y = s_peerPlate.draw(g, tm, peer, y);
  s_pingBottom.exchange(display::pingBottomOf(y));
}

void renderWaiting(midp::Graphics* g, TextManager* tm) {
  if (!raceHolding()) return;
  const int64_t now = detail::sessionNow();
  std::string first = replaced(gameText(kWaiting), "{name}", peerName());
  std::string second = std::to_string(display::waitingSeconds(raceHoldSince(), now));
  if (raceIsHost()) {
    const GuestMap m = guestMap();
    if (guestGettingMap(now)) {
      second = replaced(gameText(kGuestGetting), "{name}", peerName());
      if (m.state == levelReceiving && m.total > 0) {
        second += ' ';
        second += std::to_string(m.received * 100 / m.total);
        second += '%';
      }
    } else if (m.state == levelFailed) {
      second = replaced(gameText(kGuestFailed), "{name}", peerName());
    }
  }
  g->setColor(255, 255, 255, 255);
  tm->drawString(g, s_waitFirst.get(first), kFontWaiting, kCanvasWidth / 2, 150, kAnchorCentre);
  tm->drawString(g, s_waitSecond.get(second), kFontSecond, kCanvasWidth / 2, tm->getLineHeight(kFontSecond) + 158,
                 kAnchorCentre);
}

}  // namespace

std::string secondsText(int32_t ms) {
  const int64_t v = ms;
  const int64_t a = v < 0 ? -v : v;
  char text[32];
  std::snprintf(text, sizeof text, "%s%d.%03d", v < 0 ? "-" : "", static_cast<int>(a / 1000), static_cast<int>(a % 1000));
  return text;
}

std::string replaced(std::string text, const std::string& key, const std::string& value) {
  const size_t at = text.find(key);
  if (at != std::string::npos) text.replace(at, key.size(), value);
  return text;
}

namespace display {

bool project(const View& v, const MathVector& p, int* x, int* y) {
  float fx = v.at.x - v.from.x, fy = v.at.y - v.from.y, fz = v.at.z - v.from.z;
  const float len = std::sqrt(fx * fx + fy * fy + fz * fz);
  if (len < 0.0001f) return false;
  fx /= len, fy /= len, fz /= len;
  const float h = std::sqrt(fx * fx + fz * fz);
  if (h < 0.0001f) return false;
  const float rx = -fz / h, rz = fx / h;
  const float ux = -fx * fy / h, uy = h, uz = -fz * fy / h;
  const float dx = p.x - v.from.x, dy = p.y - v.from.y, dz = p.z - v.from.z;
  const float t = dx * fx + dy * fy + dz * fz;
  if (!(t >= v.nearClip) || t > kMaxLabelDepth) return false;
  const int e = v.wideExtra;
  const double half = v.fovDegrees * M_PI / 360.0;
  const double tanHalf = std::tan(half) * (1024.0 + 2.0 * e) / 1024.0;
  const double w = v.width + 2.0 * e;
  const double u = 0.5 + 0.5 * (dx * rx + dz * rz) / (t * tanHalf);
  const double vv = 0.5 - 0.5 * (dx * ux + dy * uy + dz * uz) / (t * tanHalf * v.height / w);
  if (!(u >= 0 && u <= 1 && vv >= 0 && vv <= 1)) return false;
  *x = static_cast<int>(std::trunc(u * w)) - e;
  *y = static_cast<int>(std::trunc(vv * v.height));
  return true;
}

int waitingSeconds(int64_t holdSince, int64_t now) {
  return static_cast<int>(std::max<int64_t>(0, (holdSince + 45999 - now) / 1000));
}

int resultHeadline(int32_t mine, int32_t theirs, bool goneOrNoPeer, int64_t sinceMyFinish) {
  if (mine < 0) return -1;
  if (theirs >= 0) return mine < theirs ? kWon : mine == theirs ? kEqual : kLost;
  if (goneOrNoPeer) return kWon;
  return sinceMyFinish > kHeadlineDelayMs ? kWon : -1;
}

int resultNote(int32_t theirs, bool goneOrNoPeer, bool guestWithPeer) {
  if (theirs < 0) return goneOrNoPeer ? kLeft : kStillRunning;
  return guestWithPeer ? kGuestMenu : -1;
}

int labelLift(bool bothShown, int ox, int oy, int ownX, int ownY, int opponentWidth, int ownWidth, int lineHeight) {
  if (!bothShown) return 0;
  if (std::abs(ox - ownX) < (opponentWidth + ownWidth) / 2 + 16 && std::abs(oy - ownY) < lineHeight + 8)
    return (oy - ownY) + lineHeight + 8;
  return 0;
}

int pingBottomOf(int y) { return y <= 16 ? 0 : y; }

}  // namespace display

bool toScreen(GameScreen* screen, const MathVector& point, int* x, int* y) {
  GameCamera* c = screen ? screen->getGameCamera() : nullptr;
  if (!c) return false;
  display::View v;
  v.from = c->from;
  v.at = c->at;
  v.fovDegrees = c->fov;
  v.nearClip = GameCamera::NEAR_CLIP;
  v.width = screen->getLocalWidth();
  v.height = screen->getLocalHeight();
  v.wideExtra = ostrel_wide_extra();
  return display::project(v, point, x, y);
}

void renderRace(midp::Graphics* g) {
  TextManager* tm = texts();
  if (!g || !tm) return;
  renderLabels(g, tm);
  renderPing(g, tm);
  renderWaiting(g, tm);
}

void renderRivalsNote(midp::Graphics* g, int x, int y) {
  TextManager* tm = texts();
  if (!g || !tm || raceIsHost() || !raceOpponent()) return;
  tm->drawString(g, s_rivalsNote.get(replaced(gameText(kGuestMenu), "{name}", shownName())), kFontSecond, x, y,
                 kAnchorCentre);
}

void renderRaceResult(midp::Graphics* g, int labelX, int timeX, int rowY, int centreX, int bottomY) {
  TextManager* tm = texts();
  if (!g || !tm || !raceTogether()) return;
  const int32_t theirs = raceRemoteFinish();
  std::string time = "--:--.--";
  if (theirs >= 0) {
    midp::StringBuffer* b = TextManager::appendMillisTimeToBuffer(tm->clearStringBuffer(), theirs, 2);
    midp::ReferenceCountedPointer<midp::String> s(b->toString());
    time = gameStringUtf8(static_cast<midp::String*>(s));
  }
  const bool gone = raceRemoteLeft() || !raceOpponent();
  const int head = display::resultHeadline(raceMyFinish(), theirs, gone, detail::sessionNow() - raceMyFinishAt());
  const int note = display::resultNote(theirs, gone, !raceIsHost() && raceOpponent());
  tm->drawString(g, s_resultName.get(shownName() + ":"), kFontName, labelX, rowY, kAnchorRight);
  tm->drawString(g, s_resultTime.get(time), kFontTime, timeX, rowY, kAnchorLeft);
  if (note >= 0) {
    tm->drawString(g, s_resultNote.get(replaced(gameText(note), "{name}", shownName())), kFontSecond, centreX, bottomY,
                   kAnchorCentre);
    bottomY -= tm->getLineHeight(kFontSecond) + 4;
  }
  if (head >= 0)
    tm->drawString(g, s_resultHead.get(replaced(gameText(head), "{name}", shownName())), kFontWaiting, centreX,
                   bottomY, kAnchorCentre);
}

int32_t pingBottom() { return s_pingBottom.load(); }

void notice(int id) { notice(replaced(gameText(id), "{name}", shownName())); }

bool noticeDue(const std::string& text) {
  const int64_t now = detail::sessionNow();
  while (!s_recentNotices.empty() &&
         (now - s_recentNotices.front().at >= kNoticeShownMs || s_recentNotices.size() > kRecentNotices))
    s_recentNotices.pop_front();
  for (const RecentNotice& n : s_recentNotices)
    if (n.text == text && now - n.at < kNoticeShownMs && now >= n.at) return false;
  if (s_recentNotices.size() >= kRecentNotices) s_recentNotices.pop_front();
  s_recentNotices.push_back({text, now});
  return true;
}

void forgetShownNotices() { s_recentNotices.clear(); }

void notice(const std::string& text) {
  if (!noticeDue(text)) return;
  log("уведомление: %s", text.c_str());
  if (s_sink) s_sink(gameText(kTitle), text, 5.0f);
}

void setNoticeSink(NoticeSink sink) { s_sink = sink; }

void showNotice(int id, const std::string& parameter) {
  std::string text = replaced(gameText(id), "{name}", shownName());
  if (!parameter.empty()) text = replaced(text, "{code}", parameter);
  notice(text);
}

}  // namespace port::net
