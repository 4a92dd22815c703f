#include "apple/uikit/UIKit.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "apple/bundle/CFBundle.h"
#include "apple/objc/Runtime.h"
#include "platform/process/OpenURL.h"
#include "runtime/app/MinimalAudio.h"
#include "platform/log/Print.h"

namespace {

// The video object behind the runtime's video player. Video is not shown on the desktop, so
// playing reports at once that the video ended.
struct PlayerIPhone2 : port::objc::Object {
  PlayerIPhone2();
  ~PlayerIPhone2() {
    detach();
    if (url) CFRelease(url);
    url = nullptr;
  }
  void detach() {
    midp::VideoPlayerEvents* p = player;
    player = nullptr;
    midp::DECREF(midp::refCounted(p));
  }

  midp::VideoPlayerEvents* player = nullptr;
  CFTypeRef url = nullptr;
};

void* videoInit(port::objc::Object*, port::objc::Message&) { return nullptr; }

void* videoInitWithCppInterface(port::objc::Object* self, port::objc::Message& m) {
  auto* v = static_cast<PlayerIPhone2*>(self);
  void* url = va_arg(m.args, void*);
  auto* player = static_cast<midp::VideoPlayerEvents*>(va_arg(m.args, void*));
  if (url) CFRetain(url);
  if (v->url) CFRelease(v->url);
  v->url = url;
  midp::INCREF(midp::refCounted(player));
  v->detach();
  v->player = player;
  return v;
}

void* videoPlay(port::objc::Object* self, port::objc::Message&) {
  auto* v = static_cast<PlayerIPhone2*>(self);
  port::log::print("ostrel: видео пока не показывается: %s\n", port::cf::urlPath(v->url).c_str());
  CFRetain(v);
  port::objc::onMainThread(
      [v] {
        port::objc::send(v, "close");
        CFRelease(v);
      },
      false);
  return nullptr;
}

void* videoStop(port::objc::Object*, port::objc::Message&) { return nullptr; }

void* videoClose(port::objc::Object* self, port::objc::Message&) {
  auto* v = static_cast<PlayerIPhone2*>(self);
  if (midp::VideoPlayerEvents* p = v->player) {
    // The listeners may release the player; keep it for the two reports.
    midp::ReferenceCountedHardReference keep(midp::refCounted(p));
    p->notifyListeners("endOfMedia", nullptr);
    p->notifyListeners("stopped", nullptr);
    if (v->player) v->detach();
  }
  return nullptr;
}

void* videoAlloc(port::objc::Object*, port::objc::Message&) { return new PlayerIPhone2(); }

}  // namespace

port::objc::Class const kUIApplication{{"UIApplication", nullptr, nullptr}, &port::objc::NSObjectClass, {}};
port::objc::Class const kUIDevice{{"UIDevice", nullptr, nullptr}, &port::objc::NSObjectClass, {}};
port::objc::Class const kMPMusicPlayerController{
    {"MPMusicPlayerController", nullptr, nullptr}, &port::objc::NSObjectClass, {}};
port::objc::Class const kPlayerIPhone2{{"PlayerIPhone2", &port::objc::destroyAs<PlayerIPhone2>, nullptr},
                                       &port::objc::NSObjectClass,
                                       {{"initWithCppInterface::", &videoInitWithCppInterface},
                                        {"init", &videoInit},
                                        {"play", &videoPlay},
                                        {"stop", &videoStop},
                                        {"close", &videoClose}}};
port::objc::Class const kPlayerIPhone2Meta{
    {"PlayerIPhone2 class", nullptr, nullptr}, &port::objc::NSObjectClass, {{"alloc", &videoAlloc}}};

port::objc::Object OBJC_CLASS_$_PlayerIPhone2(&kPlayerIPhone2Meta);

PlayerIPhone2::PlayerIPhone2() : port::objc::Object(&kPlayerIPhone2) {}

UIApplication::UIApplication() : port::objc::Object(&kUIApplication) {}
UIDevice::UIDevice() : port::objc::Object(&kUIDevice) {}
MPMusicPlayerController::MPMusicPlayerController() : port::objc::Object(&kMPMusicPlayerController) {}

UIApplication* UIApplication::sharedApplication() {
  static UIApplication* app = new UIApplication();
  return app;
}

UIDevice* UIDevice::currentDevice() {
  static UIDevice* device = new UIDevice();
  return device;
}

CFStringRef UIDevice::systemVersion() {
  static CFStringRef version = CFStringCreateWithCString(nullptr, "4.3", kCFStringEncodingASCII);
  return version;
}

MPMusicPlayerController* MPMusicPlayerController::iPodMusicPlayer() {
  static MPMusicPlayerController* player = new MPMusicPlayerController();
  return player;
}

int MPMusicPlayerController::playbackState() const { return port::audio::ownMusicPlaying() ? 1 : 0; }

namespace port::uikit {

bool isOpenableURL(std::string const& url) {
  auto starts = [&](char const* scheme) {
    size_t n = std::strlen(scheme);
    return url.size() > n && strncasecmp(url.c_str(), scheme, n) == 0;
  };
  return starts("http://") || starts("https://") || starts("mailto:");
}

}  // namespace port::uikit

void UIApplication::openURL(NSURL* url) {
  std::string text = port::cf::urlPath(url);
  if (text.empty()) return;
  // Links come from game data and the online service: only web pages and mail are handed
  // to the desktop, never local files or other handlers.
  if (!port::uikit::isOpenableURL(text)) {
    port::log::print("ostrel: ссылка не открыта (разрешены http, https, mailto): %s\n", text.c_str());
    return;
  }
  port::platform::openURL(text.c_str());
}
