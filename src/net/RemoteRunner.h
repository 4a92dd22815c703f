#pragma once
// The opponent's runner in the local level, moved by its frames, and the strikes between the two
// runners: sending the own frames, the runner's upkeep with the strike check, messages 2 and 8.
// Game thread only.
#include <cstdint>
#include <functional>

#include "game/GameObject.h"
#include "net/RunnerFrames.h"

namespace m3g {
class Node;
}

namespace port::net {

// The opponent's runner's body from its feet: its collision shape and what a bullet hits.
constexpr float kRunnerHalfWidth = 0.5f, kRunnerHeight = 1.8f;

class RemoteRunner : public GameObjectRunner {
 public:
  explicit RemoteRunner(SkyrendMap* map);
  void checkpointActivated() override {}
  void resetCheckpoint() override {}
  void resetLevel() override {}
  void update(int dt) override;
  // A strike of this side: the runner falls at once and waits for its frames to confirm it.
  void predictKnockdown();
  bool isShown() const { return shown_; }
  void hide();
  void hitReceived(int64_t now) { hitReceivedAt_ = now; }
  int getAppliedVisual() const { return applied_; }
  bool strikePending() const { return strike_.active(); }
  // The figure's node (null without a figure).
  m3g::Node* figure() const { return getObjectNode(); }

 private:
  void applyVisual(int visual);
  void setShown(bool shown);

  int applied_ = -2;
  bool shown_ = false;
  StrikePrediction strike_;
  MathVector predicted_;
  int64_t blendBackAt_ = 0;
  MathVector blendBackFrom_;
  int64_t hitReceivedAt_ = 0;
  bool blinkHidden_ = false;
};

// Handlers of messages 2 and 8.
void installRunnerHandlers();
// Per frame in a race scene with a player: the own frame when due.
void sendRunnerFrame(GameObjectPlayer* player);
// Per frame in a race scene when no follow or quit rule fired: the runner in the level, the
// strike, the diagnostics line.
void remoteRunnerUpkeep();
// A new race scene: the runner is given up (the old map holds its own reference).
void remoteRunnerSceneChanged();
// The peer went away: the frames and the clock offset are forgotten.
void remoteRunnerDisconnected();
// The runner, when one exists.
RemoteRunner* remoteRunner();
// The opponent's runner position while a peer is set and it is shown.
bool remoteLocator(MathVector* out);
// The opponent's strike on the local player; true when it landed.
bool remoteHitMe();
void hitSound();
// The opponent's bag count from its last frame.
int32_t remoteBagsFromFrames();
void resetRemoteBags();

namespace detail {
// The figure the runner is made of, by asset model number; by default a copy of the engine's.
using FigureSource = std::function<m3g::Node*(int model)>;
void setFigureSource(FigureSource source);
const FrameQueue& frameQueue();
}  // namespace detail

}  // namespace port::net
