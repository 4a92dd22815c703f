#include "runtime/media/Manager.h"

#include "apple/foundation/Foundation.h"
#include "audio/AudioToolbox.h"
#include "runtime/app/MinimalAudio.h"
#include "runtime/app/Runtime.h"
#include "runtime/media/PlayerIPhoneCoreAudio.h"
#include "runtime/media/PlayerIPhoneOpenAL.h"
#include "runtime/media/PlayerIPhoneVideo.h"
#include "runtime/thread/Thread.h"

namespace midp {

namespace {

util::VectorSE<Player>& players() {
  static auto* list = new util::VectorSE<Player>();
  return *list;
}

util::VectorSE<Player>& removeList() {
  static auto* list = new util::VectorSE<Player>();
  return *list;
}

NSLock* managerLock() {
  static NSLock* lock = NSLock::alloc()->init();
  return lock;
}

// Taken by trying: a player's own threads may hold it briefly, and the main thread must not
// block on them.
class ManagerLock {
 public:
  ManagerLock() {
    while (!managerLock()->tryLock()) Thread::yield();
  }
  ~ManagerLock() { managerLock()->unlock(); }
  ManagerLock(ManagerLock const&) = delete;
  ManagerLock& operator=(ManagerLock const&) = delete;
};

NSString* ns(CFStringRef constant) { return reinterpret_cast<NSString*>(const_cast<__CFString*>(constant)); }

Player* listed(Player* player) {
  if (!player) return nullptr;
  INCREF(refCounted(player));  // the caller's
  ManagerLock lock;
  players().addElement(player);
  return player;
}

// The file's format decides the player: integer PCM in a WAV file is held whole in one OpenAL
// buffer; everything else the AudioFile layer decoded for streaming.
Player* audioPlayerFor(NSURL* url) {
  AudioFileID file = nullptr;
  if (AudioFileOpenURL(reinterpret_cast<CFURLRef>(url), kAudioFileReadPermission, 0, &file) != 0 || !file)
    return nullptr;
  AudioFileTypeID type = 0;
  UInt32 size = sizeof type;
  AudioFileGetProperty(file, kAudioFilePropertyFileFormat, &size, &type);
  if (type == kAudioFileWAVEType) {
    AudioStreamBasicDescription format{};
    size = sizeof format;
    AudioFileGetProperty(file, kAudioFilePropertyDataFormat, &size, &format);
    if (format.mFormatID == kAudioFormatLinearPCM) return new PlayerIPhoneOpenAL(file);
  }
  return new PlayerIPhoneCoreAudio(file);
}

struct UpdateRegistration {
  UpdateRegistration() { port::audio::setMediaUpdate(&Manager::update); }
} const s_updateRegistration;

}  // namespace

Player* Manager::createPlayer(String* name) {
  NSAutoreleasePool* pool = NSAutoreleasePool::alloc()->init();
  Player* player = nullptr;
  auto* text = reinterpret_cast<NSString*>(const_cast<__CFString*>(name ? name->getCFString() : nullptr));
  if (text && text->hasPrefix(ns(CFSTR("/")))) text = text->substringFromIndex(1);
  NSString* path =
      text ? NSBundle::mainBundle()->pathForResource_ofType_inDirectory(text, nullptr, ns(CFSTR("res")))
           : nullptr;
  if (path) {
    NSURL* url = NSURL::fileURLWithPath(path);
    if (path->hasSuffix(ns(CFSTR("m4v"))))
      player = new PlayerIPhoneVideo(reinterpret_cast<CFURLRef>(url));
    else
      player = audioPlayerFor(url);
  }
  listed(player);
  pool->release();
  return player;
}

Player* Manager::createDuplicatePlayer(Player* player) {
  if (!player) return nullptr;
  NSAutoreleasePool* pool = NSAutoreleasePool::alloc()->init();
  Player* copy = listed(player->duplicate());
  pool->release();
  return copy;
}

void Manager::update() {
  ManagerLock lock;
  util::VectorSE<Player>& list = players();
  if (list.size() == 0) return;
  bool exclusive = false;
  for (Player* p : list) {
    if (p && p->getState() == Player::STARTED && p->isExclusive()) {
      exclusive = true;
      break;
    }
  }
  util::VectorSE<Player>& gone = removeList();
  for (int i = 0; i < list.size(); ++i) {
    Player* p = list.elementAt(i);
    if (!p) continue;
    p->update(exclusive);
    if (p->getRefCount() <= 1) gone.addElement(p);
  }
  for (Player* p : gone) list.removeElement(p);
  gone.removeAllElements();
  if (exclusive) PlayerIPhoneOpenAL::destroyShared();
}

bool Manager::isOtherAudioPlaying() {
  return static_cast<RuntimeIPhone*>(Runtime::getRuntime())->isOtherAudioPlaying();
}

void Manager::setListenerPosition(float x, float y, float z) {
  PlayerIPhoneOpenAL::setListenerPosition(x, y, z);
}

void Manager::setListenerVelocity(float x, float y, float z) {
  PlayerIPhoneOpenAL::setListenerVelocity(x, y, z);
}

void Manager::setListenerOrientation(float atX, float atY, float atZ, float upX, float upY, float upZ) {
  PlayerIPhoneOpenAL::setListenerOrientation(atX, atY, atZ, upX, upY, upZ);
}

int Manager::playerCount() {
  ManagerLock lock;
  return players().size();
}

}  // namespace midp
