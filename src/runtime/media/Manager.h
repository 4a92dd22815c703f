#pragma once
// The media manager: makes players for the game copy's sound and video resources, keeps every
// live player in one list and updates them every 100 ms from the runtime's timer.
#include "runtime/media/Player.h"

namespace midp {

class Manager {
 public:
  // A player for the file of exactly that name (a leading "/" is dropped) in the copy's "res"
  // folder, or null. The caller owns one reference; the manager's list holds another.
  static Player* createPlayer(String* name);
  // A player sharing the sound of player (sound effects only), or null; owned as above.
  static Player* createDuplicatePlayer(Player* player);
  // One pass over the list, on the main thread: updates every player, drops the ones only the
  // list still holds, and tears the sound effects' shared context down while a video plays.
  static void update();
  static bool isOtherAudioPlaying();

  static void setListenerPosition(float x, float y, float z);
  static void setListenerVelocity(float x, float y, float z);
  static void setListenerOrientation(float atX, float atY, float atZ, float upX, float upY, float upZ);

  // The number of listed players.
  static int playerCount();
};

}  // namespace midp
