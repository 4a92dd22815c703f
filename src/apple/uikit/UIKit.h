#pragma once
// The UIKit and MediaPlayer objects the runtime and the game ask for: the application, the
// device, the system music player, and the video object behind the runtime's video player.

#include <string>

#include "apple/cf/CFString.h"
#include "apple/objc/Runtime.h"

class NSURL;

class UIApplication : public port::objc::Object {
 public:
  static UIApplication* sharedApplication();
  void setStatusBarOrientation(int) {}
  void openURL(NSURL* url);

  UIApplication();
};

class UIDevice : public port::objc::Object {
 public:
  static UIDevice* currentDevice();
  CFStringRef systemVersion();
  int platformType() const { return 0; }
  int orientation() const { return 3; }

  UIDevice();
};

class MPMusicPlayerController : public port::objc::Object {
 public:
  static MPMusicPlayerController* iPodMusicPlayer();
  int playbackState() const;

  MPMusicPlayerController();
};

extern port::objc::Class const kUIApplication;
extern port::objc::Class const kUIDevice;
extern port::objc::Class const kMPMusicPlayerController;
extern port::objc::Class const kPlayerIPhone2;
extern port::objc::Class const kPlayerIPhone2Meta;

// Stands for the video class when the runtime sends it "alloc".
extern port::objc::Object OBJC_CLASS_$_PlayerIPhone2;

namespace port::uikit {

// Which links the desktop is asked to open: web pages and mail only.
bool isOpenableURL(std::string const& url);

}  // namespace port::uikit
