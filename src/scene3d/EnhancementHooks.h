#pragma once
// What the 3D engine asks of the desktop layer above it while it writes shaders, uploads textures
// and renders a frame, in groups named for the part that provides them. Each provider registers
// its group whole at start-up; until then (and in a
// program without it) each entry answers as if its feature were absent: no sharpening, no
// shadows, no bias, no anisotropy, no replacement pictures, no jitter.
namespace midp {
class GLES20;
}

namespace m3g {

class Renderer;
class Transform;
class RenderNode;

// The shadow pass's shader pieces that the engine carries, so that a shadowed program always builds.
extern const char kShadowVertexHeader[];
extern const char kShadowVertexFooter[];
extern const char kShadowPixelHeader[];
extern const char kShadowPixelAfter[];

// Provided by start-up (platform/startup): how textures are sampled.
struct SamplingHooks {
  // ostrel_texture_bias: the level-of-detail bias as GLSL text ("-2.0" or "0.0").
  const char* (*textureBias)() = [] { return "0.0"; };
  // ostrel_anisotropy: the anisotropic filtering level, 0 when off.
  int (*anisotropy)() = [] { return 0; };
};

// Provided by the texture pack and the remastering (platform/textures).
struct TextureHooks {
  // ostrel_sign_sharpen: non-zero when magnified textures are sharpened (every texture read goes
  // through sampleTex).
  int (*signSharpen)() = [] { return 0; };
  // First-upload replacements of an immutable image's level 0 into the texture bound to target
  // (ostrel_texture_replace, ostrel_fix_wire_alpha, ostrel_enlarge_sign); each answers non-zero
  // when it has filled the texture completely, 0 to leave it to the engine.
  int (*textureReplace)(const void* data, int size, int width, int height, int format, int target) =
      [](const void*, int, int, int, int, int) { return 0; };
  int (*fixWireAlpha)(const void* data, int size, int width, int height, int format, int target) =
      [](const void*, int, int, int, int, int) { return 0; };
  int (*enlargeSign)(const void* data, int size, int width, int height, int format, int target, int minFilter,
                     int wrapS, int wrapT) = [](const void*, int, int, int, int, int, int, int, int) { return 0; };
};

// Provided by the runner shadows (platform/shadows).
struct ShadowHooks {
  // ostrel_shadows_enabled: runner shadows are on for this run.
  bool (*shadowsEnabled)() = [] { return false; };
  // Shader pieces of the runner shadows: vertex declarations, vertex body, fragment declarations
  // with RunnerShadow(), and the fragment line that darkens the colour.
  const char* shadowVertexHeader = kShadowVertexHeader;
  const char* shadowVertexFooter = kShadowVertexFooter;
  const char* shadowPixelHeader = kShadowPixelHeader;
  const char* shadowPixelAfter = kShadowPixelAfter;
  // ostrel_shadow_pass, ostrel_shadow_end: the shadow pass over the sorted queue before it is
  // drawn, and its end after the frame.
  void (*shadowPass)(const RenderNode* nodes, int count, Renderer* renderer) = [](const RenderNode*, int,
                                                                                  Renderer*) {};
  void (*shadowEnd)() = [] {};
  // ostrel_shadows_active, ostrel_shadow_receive: this frame has a shadow map, and a receiving
  // draw's program gets its uniforms.
  bool (*shadowsActive)() = [] { return false; };
  void (*shadowReceive)(midp::GLES20* gl, int program, const Transform* model) = [](midp::GLES20*, int,
                                                                                    const Transform*) {};
};

// Provided by the post-processing (platform/post).
struct TemporalHooks {
  // ostrel_taa_jitter: fills the frame's sub-pixel jitter and answers true when there is one.
  bool (*taaJitter)(float* jitter) = [](float*) { return false; };
};

// Each replaces its group whole. Safe while the game thread renders: every registration is kept,
// and the engine reads the newest one.
void registerEnhancementHooks(SamplingHooks const& hooks);
void registerEnhancementHooks(TextureHooks const& hooks);
void registerEnhancementHooks(ShadowHooks const& hooks);
void registerEnhancementHooks(TemporalHooks const& hooks);
// The current groups (their defaults before any registration).
SamplingHooks const& samplingHooks();
TextureHooks const& textureHooks();
ShadowHooks const& shadowHooks();
TemporalHooks const& temporalHooks();

}  // namespace m3g
