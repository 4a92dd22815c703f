#pragma once
// The post-processing chain over the rendered world: its pass after every world render, the
// sub-pixel jitter it hands the 3D engine, and the temporal data it hands the frame presenter.
#include "gfx/gl/gles.h"

namespace port::platform {

// The world just rendered into the game framebuffer, with the camera's perspective (field of
// view in degrees, aspect, near, far): copies it out, runs the enabled passes, writes it back.
void postWorld(float fovy, float aspect, float nearPlane, float farPlane);
// This pass's TAA offset in clip units; false when there is none or it was already handed out.
bool postJitter(float* offset);
// The frame's depth texture, scene size, projection and reprojection rows for the temporal
// upscaler; false unless exactly one pass ran in the presenter's current frame.
bool postTemporalSource(GLuint* depth, int* width, int* height, float* proj, float* rows, bool* reset);
// Registers the three with the game, the 3D engine and the presenter.
void registerPostHooks();

// The camera of the first game screen (16 floats, row-major, camera → world) and the player's
// speed; false unless a level is loaded and shown.
bool gameCamera(float* matrix, float* speed);

namespace post {
// What the last pass did, and the chain's state (benchmarks and tests).
struct ChainStats {
  bool tried = false;
  bool ready = false;
  int draws = 0;
  int blits = 0;
  int width = 0, height = 0;
};
ChainStats chainStats();
// Forgets the chain as if no pass had run (a new GL context; tests). The old GL names are not
// deleted: they belonged to the context that is gone.
void resetChain();
// Whether the camera and the sun come from the game or from a fixed stand-in (tests, benchmarks).
void setCameraSource(bool (*camera)(float* matrix, float* speed), bool (*sun)(float* dir));
}  // namespace post

}  // namespace port::platform
