#pragma once
// GLSL ES 1.00 texts of the post-processing programs. Every program uses kPostVertex, whose
// a_pos and a_uv are bound to the presenter's reserved attributes; v_uv (0, 0) is the image's
// bottom-left, as GL stores it.

namespace port::platform::post {

extern const char* const kPostVertex;
extern const char* const kComposite;
extern const char* const kBright;
extern const char* const kDown;
extern const char* const kBlur;
extern const char* const kRaysMask;
extern const char* const kRays;
extern const char* const kTaa;
extern const char* const kMotion;
extern const char* const kSmaaEdges;
extern const char* const kSmaaWeights;
extern const char* const kSmaaBlend;
// The floor reflections: view-space helpers, then the march; linked as one text.
extern const char* const kSsrPrefix;
extern const char* const kSsrBody;

// The colour grades: highlight tint and saturation, shadow lift and contrast.
struct Grade {
  float high[4];
  float shadow[4];
};
extern const Grade kGrades[4];

}  // namespace port::platform::post
