#pragma once
// The post-processing chain's settings: typed readers with their defaults and clamps, writers
// for the launcher's display settings, and the depth need the frame presenter asks about.

namespace port::platform {

// The grade texts in index order.
extern const char* const kGradeKeys[4];

bool postSetting();  // "enhanced": bloom, tone curve, LUT and vignette
float postStrength();
void setPostSetting(int enhanced, float strength);
bool godRaysSetting();
void setGodRaysSetting(bool on);
bool motionBlurSetting();
void setMotionBlurSetting(bool on);
float ssrSetting();  // the reflection strength when on, else 0
float ssrStrengthSetting();
void setSsrSetting(bool on, float strength);
bool lensFlareSetting();
void setLensFlareSetting(bool on);
int gradeSetting();  // 0 off, 1 warm, 2 cold, 3 2008
void setGradeSetting(int grade);
bool taaSetting();
void setTaaSetting(bool on);
float taaStrengthSetting();
void setTaaStrengthSetting(float strength);
bool smaaSetting();
void setSmaaSetting(bool on);

// Whether the game framebuffer's depth must be 24-bit, so the chain can blit it into its own
// depth texture (a depth blit needs equal formats).
bool postNeedsDepth();

}  // namespace port::platform
