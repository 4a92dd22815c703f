#include "runtime/media/PlayerIPhoneVideo.h"

#include "apple/foundation/Foundation.h"
#include "apple/objc/Runtime.h"
#include "apple/uikit/UIKit.h"
#include "runtime/media/PlayerIPhoneOpenAL.h"
#include "runtime/thread/Thread.h"

namespace midp {

void performOnMain(void* object, char const* selector) {
  objc_msgSend(object, "performSelectorOnMainThread:withObject:waitUntilDone:", sel_registerName(selector),
               nullptr, true);
}

PlayerIPhoneVideo::PlayerIPhoneVideo(CFURLRef url) {
  void* video = objc_msgSend(&OBJC_CLASS_$_PlayerIPhone2, "alloc");
  video = objc_msgSend(video, "initWithCppInterface::", url, static_cast<VideoPlayerEvents*>(this));
  video_ = video;
}

PlayerIPhoneVideo::~PlayerIPhoneVideo() {
  if (void* video = video_.exchange(nullptr)) objc_msgSend(video, "release");
}

void PlayerIPhoneVideo::realize() {
  if (getState() != UNREALIZED) return;
  stateTransition(REALIZED);
  setContentType(ReferenceCountedPointer<String>(new String("video/mp4")));
}

void PlayerIPhoneVideo::prefetch() {
  Player::prefetch();
  if (getState() != REALIZED) return;
  performOnMain(video_.load(), "init");
  stateTransition(PREFETCHED);
}

void PlayerIPhoneVideo::start() {
  Player::start();
  if (getState() == STARTED) return;
  stateTransition(STARTED);
  notifyListeners(PlayerListener::STARTED, nullptr);
  // The media manager's next pass (at most 100 ms away) sees a started video and tears the
  // effects' context down.
  waiting_ = true;
  while (PlayerIPhoneOpenAL::doesSharedContextExist() && getState() == STARTED) Thread::yield();
  performOnMain(video_.load(), getState() == STARTED ? "play" : "close");
  waiting_ = false;
}

void PlayerIPhoneVideo::stop() {
  if (getState() != STARTED) return;
  if (void* video = video_.load()) performOnMain(video, "stop");
  stateTransition(PREFETCHED);
}

void PlayerIPhoneVideo::deallocate() {
  if (getState() == CLOSED) return;
  if (getState() == STARTED) stop();
  if (getState() != PREFETCHED) return;
  if (void* video = video_.exchange(nullptr)) objc_msgSend(video, "release");
  stateTransition(REALIZED);
}

void PlayerIPhoneVideo::close() {
  if (getState() == CLOSED) return;
  // The video object holds the player; dropping it may drop the last reference.
  bool counted = getRefCount() > 0;
  if (counted) INCREF(refCounted(this));
  deallocate();
  // A player closed before it was prefetched still has its video object, which holds it: let go
  // of it here, or neither would ever be freed.
  if (void* video = video_.exchange(nullptr)) objc_msgSend(video, "release");
  stateTransition(CLOSED);
  if (counted) DECREF(refCounted(this));
}

}  // namespace midp
