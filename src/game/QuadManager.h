#pragma once
// The 2D quad layer: flat meshes by id with their screen extents and alpha, and the animation
// players that move them. Player 11 is the screen fade.
#include <mutex>
#include <vector>

namespace midp {
class Graphics;
}  // namespace midp

// One animated value over keyframes (time in ms from the start, value).
class AnimPlayerQuad {
 public:
  struct Keyframe {
    int time;
    float value;
  };
  void setKeyframes(std::vector<Keyframe> keys);
  void start();
  void update(int dt);
  // The index of the keyframe last passed; −1 before the player has started.
  int getCurrentKeyframe() const { return current_; }
  float getValue() const { return value_; }
  bool isRunning() const { return running_; }
  bool isFinished() const { return !running_ && current_ >= 0; }

 private:
  std::vector<Keyframe> keys_;
  int time_ = 0;
  int current_ = -1;
  float value_ = 0.0f;
  bool running_ = false;
};

// Used by the game thread and by input and diagnostics on the main thread: every operation takes
// the manager's own lock.
class QuadManager {
 public:
  static constexpr int PLAYER_COUNT = 12;
  static constexpr int FADE_PLAYER = 11;

  struct Mesh {
    int x = 0, y = 0, width = 0, height = 0;  // canvas units
    int color = 0;                            // 0xRRGGBB
    float alpha = 1.0f;
    bool visible = false;
  };

  // Returns the id of a new mesh.
  int addMesh(int x, int y, int width, int height, int color);
  void setMeshVisible(int id, bool visible);
  // Unknown ids (−1 among them) are ignored; the extents of unknown ids are 0.
  void setMeshAlpha(int id, float alpha);
  float getMeshAlpha(int id) const;
  int getMeshWidth(int id) const;
  int getMeshRight(int id) const;
  int getMeshTop(int id) const;
  int getMeshBottom(int id) const;
  int getMeshCount() const {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    return static_cast<int>(meshes_.size());
  }
  Mesh const* getMesh(int id) const;
  void clearMeshes() {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    meshes_.clear();
  }

  // Null for numbers outside 0 … 11.
  AnimPlayerQuad* getAnimPlayer(int index);

  // The fade: to black (out) or from black (in) over ms.
  void fadeOut(int ms);
  void fadeIn(int ms);
  // 0 clear, 1 black.
  float getFade() const {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    return players_[FADE_PLAYER].getValue();
  }
  bool isFadeFinished() const {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    return !players_[FADE_PLAYER].isRunning();
  }

  void update(int dt);
  // Draws the visible meshes, then the fade over them.
  void render(midp::Graphics* g);

 private:
  mutable std::recursive_mutex mu_;
  std::vector<Mesh> meshes_;
  AnimPlayerQuad players_[PLAYER_COUNT];
};
