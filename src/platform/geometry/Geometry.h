#pragma once
// The game's frame: wide extra and render scale, fixed at window creation, and the off-screen
// framebuffer (optionally multisampled) the game renders into.

namespace port::platform {

// What the frame geometry is computed from (read from the video settings by window creation).
struct FrameInputs {
  bool original = false;  // "graphics" is "original": the iPad frame
  bool nearest = false;   // upscale kind is nearest
  bool widescreen = true;
  int renderPercent = 100;  // render setting: percent, or 0 for the frame's own units
  int renderWidth = 0;      // render setting: fixed size when both are positive
  int renderHeight = 0;
};

struct FrameGeometry {
  int wideExtra = 0;
  double renderScale = 1.0;
  // The scale as the exact fraction it was computed as (0 when unknown): pixel sizes are
  // rounded from it, so that exact halves round as they should.
  long long scaleNum = 0, scaleDen = 0;
};

// Pure computation of the wide extra and render scale for a screen of width by height.
FrameGeometry computeFrameGeometry(int width, int height, const FrameInputs& in);
// Computes, stores and logs the geometry (window creation, once).
void setupFrameGeometry(int width, int height, const FrameInputs& in);
// Stores a geometry as it is (no limits applied) and registers it with the display, which answers
// ostrel_wide_extra and ostrel_render_scale from it.
void setFrameGeometry(const FrameGeometry& g);

int wideExtra();
double renderScale();
int framebufferHeight();       // 1024 + 2 * wide extra, canvas units
int framebufferPixelWidth();   // 768 * scale, rounded
int framebufferPixelHeight();  // framebufferHeight() * scale, rounded

// The framebuffer the game renders into: the multisampled one when multisampling is on.
unsigned framebuffer();
// The plain framebuffer, its colour texture and the multisample count (0 when off).
unsigned plainFramebuffer();
unsigned colorTexture();
int samples();

// Clears the side bands: binds framebuffer(), full viewport, opaque black. Only with a wide extra.
void beginFrame();
// Copies the multisampled frame into the plain framebuffer; nothing without multisampling.
void resolveFramebuffer();

struct FramebufferOptions {
  int wantedSamples = 0;  // MSAA setting (0 when off or with the original graphics)
  bool depth24 = false;   // post-processing needs depth
};
// Creates the game framebuffer through the shell's GL table; false when it is incomplete.
bool createFramebuffer(const FramebufferOptions& options);
// The same with the options read from the settings.
bool createFramebuffer();

}  // namespace port::platform

extern "C" {
int ostrel_anisotropy();
const char* ostrel_texture_bias();
}

namespace port::platform {
// Anisotropic filtering level for a texture filter setting, from the driver's extension and maximum;
// logs it; 0 below 2.
int anisotropyLevel(int filterSetting, bool original);
}  // namespace port::platform
