#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "apple/bundle/CFBundle.h"
#include "apple/cf/CFString.h"
#include "apple/foundation/Foundation.h"
#include "apple/objc/Runtime.h"
#include "apple/uikit/UIKit.h"
#include "runtime/app/MinimalAudio.h"
#include "runtime/core/ReferenceCountedPointer.h"
#include "support/gamecopy/GameCopy.h"
#include "support/gamecopy/PlayerFolder.h"
#include "support/wait/WaitUntil.h"

namespace {

testing::Environment* const kEnv = testing::AddGlobalTestEnvironment(new gamecopy::PlayerFolder);

using midp::ReferenceCountedPointer;

std::vector<std::string> lines(std::string const& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TEST(UIKitURL, OnlyWebAndMailLinksAreOpenable) {
  struct Case {
    char const* url;
    bool openable;
  };
  Case cases[] = {
      {"https://example.org/a?b=1", true},
      {"http://example.org", true},
      {"HTTPS://EXAMPLE.ORG", true},
      {"mailto:someone@example.org", true},
      {"/tmp/a.html", false},
      {"file:///etc/passwd", false},
      {"ftp://example.org", false},
      {"javascript:alert(1)", false},
      {"smb://host/share", false},
      {"https://", false},
      {"mailto:", false},
      {"", false},
  };
  for (Case const& c : cases) EXPECT_EQ(port::uikit::isOpenableURL(c.url), c.openable) << c.url;
}

// The links reach the desktop's handler, a stand-in xdg-open on PATH that writes what it got.
TEST(UIKitURL, OpenURLGoesToTheDesktopHandler) {
  gamecopy::TempDir bin;
  std::string log = bin / "opened.txt";
  std::string script = "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log + "'\n";
  ASSERT_TRUE(gamecopy::writeFile(bin / "xdg-open", script));
  chmod((bin / "xdg-open").c_str(), 0755);
  std::string path = bin.path() + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
  setenv("PATH", path.c_str(), 1);

  auto open = [](char const* url) {
    NSAutoreleasePool* pool = NSAutoreleasePool::alloc()->init();
    CFStringRef s = CFStringCreateWithCString(nullptr, url, kCFStringEncodingUTF8);
    UIApplication::sharedApplication()->openURL(NSURL::URLWithString((NSString*)s));
    CFRelease(s);
    pool->release();
  };
  testing::internal::CaptureStderr();
  for (char const* refused : {"/tmp/a.html", "file:///etc/passwd", "ftp://example.org/x"}) open(refused);
  open("");  // nothing at all, not even a log line
  std::string err = testing::internal::GetCapturedStderr();
  size_t refusals = 0;
  for (auto const& l : lines(err)) refusals += l.find("ostrel: ссылка не открыта") == 0;
  EXPECT_EQ(refusals, 3u) << err;
  EXPECT_NE(err.find("/etc/passwd"), std::string::npos) << err;

  std::vector<std::string> wanted = {"https://example.org/a?b=1&c=2", "mailto:someone@example.org"};
  for (auto const& u : wanted) open(u.c_str());
  // The handler runs detached: wait until it has written both lines.
  std::vector<std::string> got;
  testsupport::waitUntil([&] {
    got = lines(gamecopy::readFile(log));
    return got.size() >= wanted.size();
  });
  std::sort(got.begin(), got.end());
  std::sort(wanted.begin(), wanted.end());
  EXPECT_EQ(got, wanted);
}

// The runtime's side of the video object: it records the events it is sent.
struct VideoPlayer : midp::VideoPlayerEvents {
  std::vector<std::string> events;
  void notifyListeners(char const* event, midp::Object* data) override {
    events.push_back(event);
    EXPECT_EQ(data, nullptr);
  }
};

TEST(UIKitVideo, PlayReportsEndOfMediaThenStoppedOnce) {
  ReferenceCountedPointer<VideoPlayer> player(new VideoPlayer());
  VideoPlayer* listener = player;

  CFTypeRef url = port::cf::makeFileURL("/tmp/intro.m4v");
  void* video = port::objc::send(&OBJC_CLASS_$_PlayerIPhone2, "alloc");
  ASSERT_TRUE(port::objc::isObject(video));
  EXPECT_EQ(
      port::objc::send(video, "initWithCppInterface::", url, static_cast<midp::VideoPlayerEvents*>(player)),
      video);
  CFRelease(url);  // the video object keeps its own
  EXPECT_EQ(player->getRefCount(), 2) << "the video object holds the player";
  EXPECT_EQ(port::objc::send(video, "init"), nullptr);
  EXPECT_EQ(port::objc::send(video, "stop"), nullptr);

  testing::internal::CaptureStderr();
  EXPECT_EQ(port::objc::send(video, "play"), nullptr);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "ostrel: видео пока не показывается: /tmp/intro.m4v\n");
  EXPECT_TRUE(listener->events.empty()) << "reported on the main loop's next pass";

  CFRelease(video);  // the posted work keeps the object until it has run
  port::objc::runMainThreadQueue();
  EXPECT_EQ(listener->events, (std::vector<std::string>{"endOfMedia", "stopped"}));
  EXPECT_EQ(player->getRefCount(), 1) << "detached from the player after reporting";
  port::objc::runMainThreadQueue();
  EXPECT_EQ(listener->events.size(), 2u);
}

TEST(UIKitVideo, CloseWithoutPlayerDoesNothing) {
  ReferenceCountedPointer<VideoPlayer> player(new VideoPlayer());
  VideoPlayer* listener = player;
  void* video = port::objc::send(&OBJC_CLASS_$_PlayerIPhone2, "alloc");
  port::objc::send(video, "close");  // never initialised
  port::objc::send(video, "initWithCppInterface::", nullptr, static_cast<midp::VideoPlayerEvents*>(player));
  port::objc::send(video, "close");
  port::objc::send(video, "close");
  EXPECT_EQ(listener->events, (std::vector<std::string>{"endOfMedia", "stopped"}));
  CFRelease(video);
  EXPECT_EQ(player->getRefCount(), 1);
}

TEST(UIKitSingletons, Answers) {
  EXPECT_EQ(UIApplication::sharedApplication(), UIApplication::sharedApplication());
  UIApplication::sharedApplication()->setStatusBarOrientation(4);
  UIDevice* device = UIDevice::currentDevice();
  EXPECT_EQ(device, UIDevice::currentDevice());
  CFStringRef v = device->systemVersion();
  EXPECT_EQ(v, device->systemVersion()) << "one string, shared";
  EXPECT_EQ(port::cf::utf8(v), "4.3");
  EXPECT_EQ(device->platformType(), 0);
  EXPECT_EQ(device->orientation(), 3);

  MPMusicPlayerController* music = MPMusicPlayerController::iPodMusicPlayer();
  EXPECT_EQ(music, MPMusicPlayerController::iPodMusicPlayer());
  for (bool playing : {true, false, true, false}) {
    port::audio::setOwnMusicPlaying(playing);
    EXPECT_EQ(music->playbackState(), playing ? 1 : 0);
  }
}

}  // namespace
