// The runners' looks between the two sides: the own look sent on connection, the opponent's
// received into the cache, and the opponent's runner dressed as its files arrive.
#include "net/LookTransfer.h"

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <vector>

#include "apple/files/Files.h"
#include "net/LookFiles.h"
#include "net/OutgoingParts.h"
#include "net/Race.h"
#include "net/RaceState.h"
#include "net/RemoteRunner.h"
#include "net/Transport.h"
#include "platform/settings/Settings.h"
#include "platform/skins/Gltf.h"
#include "platform/skins/SkinImages.h"
#include "runtime/thread/Worker.h"

namespace port::net {

namespace {

LookDressing s_dress = nullptr;
LookDressing s_recolor = nullptr;
LookPreparing s_prepare = nullptr;
// The look whose files a worker reads, one at a time (each may take hundreds of megabytes), and the
// newest one asked for meanwhile, which supersedes any earlier waiting one. An earlier
// connection's look is not worn.
struct Wearing {
  uint64_t connection = 0;
  std::future<std::function<void(m3g::Node*)>> wear;
};
Wearing s_wearing;
std::optional<skins::Look> s_nextWearing;
uint64_t s_connection = 0;
std::unique_ptr<PeerLookFiles> s_files;
// The own look's files as announced on this connection, sent when the opponent asks for them
// (it has not got them in its cache); each goes out once per connection.
std::vector<uint8_t> s_ownFiles[2];
int s_ownSent = 0;
bool s_repeatLogged = false;
bool s_announceRepeatLogged = false;

}  // namespace

// A peer's texture must decode as a skin picture, its model read as a skinned glTF model, both
// within the readers' limits.
bool usableLookFile(uint8_t file, const std::vector<uint8_t>& bytes, std::string* why) {
  const std::string data(bytes.begin(), bytes.end());
  if (file == kLookTexture) {
    gfx::Image image;
    // Shrunk as it is decoded: whether it decodes is all the check asks.
    if (skins::decodeSkinPng(data, skins::kCheckedSide, &image)) return true;
    *why = "не PNG или больше 8192 точек";
    return false;
  }
  if (data.size() < 4 || data.compare(0, 4, "glTF") != 0) {
    *why = "не GLB";
    return false;
  }
  // Read as dressing reads it: naming no file, its pictures within what wearing may cost.
  port::platform::gltf::Model model;
  return skins::readPeerLook(data, &model, why);
}

namespace {

PeerLookFiles& files() {
  if (!s_files) {
    std::vector<std::string> bases;
    for (const skins::GameModel& m : skins::kGameModels) bases.emplace_back(m.key);
    s_files = std::make_unique<PeerLookFiles>(peerSkinDir(), std::move(bases), usableLookFile);
  }
  return *s_files;
}

std::string skinSetting() { return port::platform::settings::get("skin", ""); }

void sendFile(uint8_t which, std::vector<uint8_t> bytes) {
  if (bytes.empty()) return;
  const char* what = which == kLookModel ? "модель" : "текстура";
  OutgoingFile f;
  f.kind = which == kLookModel ? PartsKind::lookModel : PartsKind::lookTexture;
  f.bytes = std::move(bytes);
  f.partBytes = kLookPartBytes;
  f.sendPart = [which](const std::vector<uint8_t>& b, size_t at, size_t n) {
    return sendRace(lookPartMessage(which, static_cast<uint32_t>(at), b.data() + at, n), true);
  };
  f.done = [what](bool whole, size_t at) {
    if (!whole) log("свой вид: %s не ушла (кусок с %zu Б)", what, at);
  };
  sendInParts(std::move(f));
}

void sendOwnLook() {
  const std::string key = skinSetting();
  const skins::Look look = myLook();
  LookAnnounce a;
  a.base = skins::baseKeyOf(key);
  std::vector<uint8_t> texture, model;
  if (!readAll(look.texturePath, &texture)) texture.clear();
  if (!readAll(look.modelPath, &model)) model.clear();
  a.textureSize = static_cast<uint32_t>(texture.size());
  a.textureHash = fnv1a(texture.data(), texture.size());
  a.modelSize = static_cast<uint32_t>(model.size());
  a.modelHash = fnv1a(model.data(), model.size());
  sendRace(lookAnnounceMessage(a), true);
  log("свой вид — сопернику: «%s», текстура %zu Б, модель %zu Б", a.base.c_str(), texture.size(), model.size());
  s_ownFiles[0] = std::move(texture);
  s_ownFiles[1] = std::move(model);
  s_ownSent = 0;
  s_repeatLogged = false;
}

// An empty part of a file is the receiver's request for it: it has no copy of that hash.
void onRequest(uint8_t which) {
  std::vector<uint8_t>& bytes = s_ownFiles[which == kLookModel ? 1 : 0];
  if ((s_ownSent & which) != 0) {
    if (!s_repeatLogged) log("свой вид: соперник снова просит %s — уже ушла", which == kLookModel ? "модель" : "текстура");
    s_repeatLogged = true;
    return;
  }
  s_ownSent |= which;
  sendFile(which, std::move(bytes));
  std::vector<uint8_t>().swap(bytes);
}

void onAnnounce(Reader& r) {
  LookAnnounce a;
  if (!readLookAnnounce(r, &a)) return;
  PeerLookFiles& f = files();
  // A look is announced once a connection; each repeat would read and hash both cached files (or
  // clear two buffers) and ask for them again.
  if (f.known()) {
    if (!s_announceRepeatLogged) log("вид соперника: объявлен снова — не беру");
    s_announceRepeatLogged = true;
    return;
  }
  f.announce(a);
  const int wanted = f.wanted();
  for (uint8_t which : {kLookTexture, kLookModel})
    if (wanted & which) sendRace(lookPartMessage(which, 0, nullptr, 0), true);
}

void onPart(Reader& r) {
  if (r.remaining() == 5) {
    const uint8_t which = r.u8();
    if (r.u32() == 0 && (which == kLookTexture || which == kLookModel)) onRequest(which);
    return;
  }
  files().part(r);
}

}  // namespace

std::string peerSkinDir() { return port::files::dataDir() + "/cache/peer-skins"; }

skins::Look myLook() { return skins::lookOf(skinSetting()); }

skins::Look peerLook() {
  PeerLookFiles& f = files();
  skins::Look look = skins::lookOf(f.known() ? f.base() : std::string());
  if (!f.file(kLookTexture).path.empty()) look.texturePath = f.file(kLookTexture).path;
  if (!f.file(kLookModel).path.empty()) look.modelPath = f.file(kLookModel).path;
  look.fromPeer = !f.file(kLookTexture).path.empty() || !f.file(kLookModel).path.empty();
  return look;
}

bool shirtForGuest(const skins::Look& look, bool own) {
  if (race::peer() == 0 || !files().known()) return false;
  const skins::Look other = own ? peerLook() : myLook();
  return shirtRule(skins::plainVessa(look), skins::plainVessa(other), own, raceIsHost());
}

void installLookHandlers() {
  setRaceHandler(msgLookAnnounce, onAnnounce);
  setRaceHandler(msgLookPart, onPart);
}

void lookConnected() {
  ++s_connection;
  s_nextWearing.reset();
  files().reset();
  s_announceRepeatLogged = false;
  sendOwnLook();
}

namespace {

bool hasFiles(const skins::Look& look) { return !look.modelPath.empty() || !look.texturePath.empty(); }

// The look's files are read beside the game thread, which only wears what was read.
void wearLater(const skins::Look& look) { s_nextWearing = look; }

// Wears a read that ended and starts the waiting one; true while one is at work or waiting.
bool wearReady() {
  if (s_wearing.wear.valid() && s_wearing.wear.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    std::function<void(m3g::Node*)> wear = s_wearing.wear.get();
    RemoteRunner* runner = remoteRunner();
    if (s_wearing.connection == s_connection && wear && runner && runner->figure()) {
      wear(runner->figure());
      log("вид соперника: переодет");
    }
  }
  if (!s_wearing.wear.valid() && s_nextWearing) {
    s_wearing.connection = s_connection;
    // A preparation that fails in any way wears nothing: the runner keeps what it wore.
    s_wearing.wear = port::threads::startTask<std::function<void(m3g::Node*)>>(
        "вид соперника", [prepare = s_prepare, look = *s_nextWearing] { return prepare(look); },
        [](const std::string&) { return std::function<void(m3g::Node*)>(); });
    s_nextWearing.reset();
  }
  return s_wearing.wear.valid() || s_nextWearing.has_value();
}

}  // namespace

bool lookFrame() {
  PeerLookFiles& f = files();
  f.frame();
  if (f.arrived() != 0) {
    const int arrived = f.takeArrived();
    RemoteRunner* runner = remoteRunner();
    if (runner && runner->figure() && s_dress) {
      skins::Look look = peerLook();
      look.textureModel = -1;
      if (!(arrived & kLookModel)) look.modelPath.clear();
      if (s_prepare) {
        wearLater(look);
      } else {
        s_dress(runner->figure(), look);
        log("вид соперника: переодет");
      }
    }
  }
  return wearReady();
}

void dressRemoteFigure(m3g::Node* node, const skins::Look& look) {
  if (!node || !s_dress) return;
  if (s_prepare && hasFiles(look)) {
    // At once what costs nothing (the base's texture, the unworn bodies); the files later.
    skins::Look plain = look;
    plain.modelPath.clear();
    plain.texturePath.clear();
    s_dress(node, plain);
    wearLater(look);
  } else {
    s_dress(node, look);
  }
  if (s_recolor && shirtForGuest(look, false)) s_recolor(node, look);
}

void setLookDressing(LookDressing dress, LookDressing recolorShirt, LookPreparing prepare) {
  s_dress = dress;
  s_recolor = recolorShirt;
  s_prepare = prepare;
}

}  // namespace port::net
