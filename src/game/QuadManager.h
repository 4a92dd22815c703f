#pragma once
// The 2D quad layer of the HUD and menus: flat meshes by id (position, size in 16.16 fixed point,
// colour, alpha, rotation, layer and scope), groups that offset and hide their meshes, and
// animation players whose keyframes move mesh properties over time. Player 11 is the screen fade.
//
// The game copy's own quad data is not read: the layer loads a table of this program's own
// ("quads.bin", see loadData) through one loader, so that a reader of the copy's format can replace
// it. Scenes may add meshes of their own; those go when the scene changes.
#include <mutex>
#include <vector>

#include "runtime/core/ReferenceCountedPointer.h"
#include "runtime/display/Image.h"

namespace midp {
class Graphics;
class InputStream;
}  // namespace midp

class QuadManager;

// Keyframed values over time. Each track moves one property of one mesh (or, without a mesh, is a
// plain value such as the screen fade's darkness). Keyframe k of every track is "frame" k.
class AnimPlayerQuad {
 public:
  enum Property { PROP_X = 0, PROP_Y = 1, PROP_WIDTH = 2, PROP_HEIGHT = 3, PROP_ALPHA = 4, PROP_ROTATION = 5 };
  struct Keyframe {
    int time;
    float value;
  };
  struct Track {
    int mesh = -1;
    int property = PROP_ALPHA;
    std::vector<Keyframe> keys;
  };
  static constexpr int FLAG_LOOP = 1, FLAG_RESTART = 2;

  // A plain value track (no mesh): the keyframes replace the player's tracks.
  void setKeyframes(std::vector<Keyframe> keys);
  void setTracks(std::vector<Track> tracks);
  // From the first key (start() is playAnim(FLAG_RESTART)).
  void start() { playAnim(FLAG_RESTART); }
  // Forward / backward; while already playing that way only FLAG_RESTART starts again from the
  // first (last) keyframe.
  void playAnim(int flags);
  void playAnimReverse(int flags);
  // Plays (either way) until keyframe `frame` and stops there.
  void playAnimTo(int frame);
  // Snaps to a keyframe or a time and stops.
  void setAnimFrame(int frame);
  void setAnimTime(int t);
  void update(int dt);
  // The index of the keyframe last passed; −1 before the player has started.
  int getCurrentKeyframe() const { return current_; }
  int getTime() const { return time_; }
  int getDuration() const;
  int getKeyframeCount() const;
  // The first track's value at the current time.
  float getValue() const;
  bool isAnimating() const { return direction_ != 0; }
  bool isAnimatingForward() const { return direction_ > 0; }
  bool isAnimatingBackward() const { return direction_ < 0; }
  bool isRunning() const { return isAnimating(); }
  bool isFinished() const { return !isAnimating() && current_ >= 0; }
  // Writes the current values into the meshes of the manager it belongs to.
  void refreshMeshes();

 private:
  friend class QuadManager;
  float valueAt(Track const& t, int time) const;
  void settle();
  int keyTime(int frame) const;
  QuadManager* owner_ = nullptr;
  std::vector<Track> tracks_;
  int time_ = 0;
  int current_ = -1;
  int direction_ = 0;  // 1 forward, −1 backward, 0 stopped
  int stopAt_ = -1;    // time to stop at, −1 for the end
  bool loop_ = false;
};

class QuadMesh {
 public:
  void setVisible(bool v) { visible = v; }
  bool isVisible() const { return visible; }
  // Screen pixels, y downwards: the top left; size in 16.16 fixed point.
  float x = 0.0f, y = 0.0f;
  int width = 0, height = 0;
  int color = 0xFFFFFF;  // 0xRRGGBB
  float alpha = 1.0f;
  float rotation = 0.0f;  // degrees, about the centre
  int group = -1;
  int layer = 0;
  int scope = 1;
  int texture = -1;  // index into the layer's textures, −1 none
  bool visible = true;
};

// Used by the game thread and by input and diagnostics on the main thread: every operation takes
// the manager's own lock.
class QuadManager {
 public:
  static constexpr int FADE_PLAYER = 11;
  static constexpr int MIN_PLAYERS = 12;
  static constexpr int LAYER_COUNT = 5;
  static constexpr int TOP_LAYER = 4;  // drawn over the windows, with the screen fade
  static constexpr int SCREEN_W = 1024, SCREEN_H = 768;

  QuadManager();

  // The table of this program's own, big-endian: u16 texture count, each an i16 image resource;
  // u16 group count, each f32 x, f32 y, u8 visible; u16 mesh count, each i16 group, u8 layer,
  // i32 scope, i32 x, y, width, height (16.16), u32 ARGB colour, i16 texture, u8 anchor (as
  // setMeshPosition), u8 visible; u16 animation count, each u16 track count, each i16 mesh,
  // u8 property, u16 key count, each i32 time (ms) and f32 value. Animations take player numbers
  // from 0; the fade stays player 11. False (the layer empty but usable) when the data is cut
  // short or names what it lacks; the reason is logged once.
  bool loadData(midp::InputStream* in);
  // "quads.bin" of the game copy's resources; a copy without it has no quads (logged once).
  bool loadData();
  int getFixtureMeshCount() const;

  // A scene's own mesh (left, top, width, height in pixels); answers its id.
  int addMesh(int x, int y, int width, int height, int color);
  // Removes the scenes' own meshes and resets every player but the fade; the table's meshes stay.
  void clearMeshes();

  // Unknown ids (−1 among them) are ignored; queries on them answer 0 / false.
  QuadMesh* getMesh(int id);
  void updateMesh(QuadMesh* mesh);
  int getMeshCount() const;
  float getMeshX(int id) const;
  float getMeshY(int id) const;
  int getMeshTop(int id) const;
  int getMeshBottom(int id) const;
  int getMeshRight(int id) const;
  int getMeshWidth(int id) const;
  int getMeshHeight(int id) const;
  bool getMeshVisible(int id) const;
  void setMeshVisible(int id, bool visible);
  void setGroupVisible(int group, bool visible);
  // False for a group the table lacks.
  bool isGroupVisible(int group) const;
  void setGroupPosition(int group, float x, float y);
  int getGroupCount() const;
  // Anchor bit 1: x is the left side, 4: the right side, else the centre; bit 8: y is the top,
  // 32: the bottom, else the centre.
  void setMeshPosition(int id, float x, float y, int anchor);
  void setMeshBounds(int id, float x, float y, float w, float h, int anchor);
  // Opaque colour; the alpha byte becomes the mesh's alpha.
  void setMeshColor(int id, unsigned argb);
  void setMeshAlpha(int id, float alpha);
  float getMeshAlpha(int id) const;
  void setMeshRotation(int id, float degrees);
  bool isPointWithinMesh(int id, int x, int y) const;
  // The image of a texture index (loaded on first use), or null.
  midp::Image* getTexture(int index);

  // Null for numbers the layer lacks.
  AnimPlayerQuad* getAnimPlayer(int index);
  int getAnimCount() const;
  void playAnim(int anim, int flags);
  void playAnimReverse(int anim, int flags);
  void playAnimTo(int anim, int frame);
  void setAnimFrame(int anim, int frame);
  void setAnimTime(int anim, int t);
  void updateAnim(int anim, int dt);
  bool isAnimating(int anim) const;

  // The fade: to its colour (out) or from it (in) over ms (0: at once).
  void fadeOut(int ms);
  void fadeIn(int ms);
  void setFadeColor(int rgb);
  // 0 clear, 1 covered.
  float getFade() const;
  bool isFadeFinished() const;

  void update(int dt);
  // The visible meshes of a layer, the top layer ending with the fade; of the layers lo … hi.
  void render(midp::Graphics* g, int layer);
  void renderLayers(midp::Graphics* g, int lo, int hi);
  // Every visible mesh of the scope bits, layer by layer (the fade is not a mesh).
  void renderScope(midp::Graphics* g, int scope);
  // Every layer.
  void render(midp::Graphics* g) { renderLayers(g, 0, TOP_LAYER); }
  // A split screen's part: drawing is offset to and clipped by it.
  void setViewport(int x, int y, int w, int h, int orientation);
  void clearViewport();

 private:
  friend class AnimPlayerQuad;
  QuadMesh const* meshOf(int id) const;
  float groupX(QuadMesh const& m) const;
  float groupY(QuadMesh const& m) const;
  bool shown(QuadMesh const& m) const;
  void drawMesh(midp::Graphics* g, QuadMesh const& m);
  void drawFade(midp::Graphics* g);
  bool fail(char const* what);
  void reset();

  struct Group {
    float x = 0.0f, y = 0.0f;
    bool visible = true;
  };
  mutable std::recursive_mutex mu_;
  std::vector<QuadMesh> meshes_;
  std::vector<Group> groups_;
  std::vector<int> textureIds_;
  std::vector<midp::ReferenceCountedPointer<midp::Image>> textures_;
  std::vector<AnimPlayerQuad> players_;
  int fixtureMeshes_ = 0;
  int fixturePlayers_ = 0;
  int fadeColor_ = 0x000000;
  bool viewport_ = false;
  int viewX_ = 0, viewY_ = 0, viewW_ = SCREEN_W, viewH_ = SCREEN_H;
};
