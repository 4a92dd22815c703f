#pragma once
// What the 3D engine asks of the desktop layer above it while it writes shaders and uploads
// textures. The engine carries defaults that change nothing (EnhancementHooks.cpp, weak
// definitions); the desktop layer's own definitions replace them when it is linked in.
extern "C" {

// Non-zero when magnified textures are sharpened: every texture read goes through sampleTex.
int ostrel_sign_sharpen();
// True when runner shadows are on for this run.
bool ostrel_shadows_enabled();
// The level-of-detail bias as GLSL text ("-2.0" or "0.0").
const char* ostrel_texture_bias();
// The anisotropic filtering level, 0 when off.
int ostrel_anisotropy();

// Shader pieces of the runner shadows: vertex declarations, vertex body, fragment declarations
// with RunnerShadow(), and the fragment line that darkens the colour.
extern const char* const ostrel_shadow_vertex_header;
extern const char* const ostrel_shadow_vertex_footer;
extern const char* const ostrel_shadow_pixel_header;
extern const char* const ostrel_shadow_pixel_after;

// First-upload replacements of an immutable image's level 0 into the texture bound to target; each
// answers non-zero when it has filled the texture completely, 0 to leave it to the engine.
int ostrel_texture_replace(const void* data, int size, int width, int height, int format, int target);
int ostrel_fix_wire_alpha(const void* data, int size, int width, int height, int format, int target);
int ostrel_enlarge_sign(const void* data, int size, int width, int height, int format, int target,
                        int minFilter, int wrapS, int wrapT);
}
