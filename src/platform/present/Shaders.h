#pragma once

// GLSL ES 1.00 sources of the presentation passes. All share one vertex shader that passes
// a_pos through and a_uv on to v_uv.
namespace port::platform::shaders {

extern const char* const kVertex;
extern const char* const kPlain;     // texture2D(u_tex, v_uv)
extern const char* const kEasu;      // edge-adaptive spatial upsampling
extern const char* const kRcas;      // contrast-adaptive sharpening
extern const char* const kTemporal;  // temporal history pass

}  // namespace port::platform::shaders
