#pragma once
// Rivals mode against a network opponent: both hunt the same bags, a bag taken on one side goes
// on the other, a bag both took at once is the host's, a bag lost to a strike or a fall goes to the
// opponent, and the guest's clock follows the host's, whose end ends the guest's level too.
// Game thread only.
#include <cstdint>

class GameObject;

namespace port::net {

bool rivalsNetwork();
int32_t rivalsRemoteBags();
void rivalsBagTaken(GameObject* bag);
void rivalsGiveBag();
// On the guest: the host's clock now (counting down, never below 0).
bool rivalsSyncTime(int* out);
// The host's clock as seen at now, from its last value and when it came.
int32_t syncedClock(int32_t hostTime, int64_t hostTimeAt, int64_t now);

// Handlers of messages 6, 7, 9, 10 and 11.
void installBagHandlers();
// Per frame in a race scene with a peer in rivals mode: the host's clock out, the host's end in.
void rivalsFrame();
// A new race scene, and the end of a start hold.
void rivalsSceneChanged();
// The end of a start hold: the own bags and the host clock are forgotten.
void rivalsHoldEnded();

}  // namespace port::net
