#pragma once

#include <cstdint>

#include "gfx/gl/gles.h"

namespace port::platform {

// Vertex attribute locations of every presentation program: the driver's last two slots,
// so they never meet the game's own attributes.
extern GLuint s_attrPos;
extern GLuint s_attrUV;

// Upscale kinds as presentation numbers them.
enum PresentUpscale : int { kUpscaleFsr = 0, kUpscaleLinear = 1, kUpscaleNearest = 2, kUpscaleTemporal = 3 };

// Set by window creation from the video settings.
void setPresentUpscale(int kind);
int presentUpscale();
// Sharpness 0..1; the sharpening strength becomes 2^(-2 * (1 - sharpness)).
void setPresentSharpness(float sharpness);
float presentSharpStrength();

bool createProgram();
GLuint link(const char* vertexSource, const char* fragmentSource);
void present();
bool presentSplash();
// Presents once more from the main thread for the text-entry line, when no other thread holds
// the context.
void presentTextField();
uint64_t presentCount();

bool toScreen(int x, int y, int* canvasX, int* canvasY);
void toFrame(int x, int y, float* frameX, float* frameY);
void warpPointer(int canvasX, int canvasY);

// Which path the last present took (diagnostics and tests).
enum class PresentPath { none, plain, fsr, temporal };
PresentPath lastPresentPath();

// Forgets upscaling programs as if they had not linked (driver fallbacks, tests).
void dropPresentPrograms(bool fsr, bool temporal);

// Deletes the presentation targets and programs (before the context goes away).
void destroyPresentResources();

}  // namespace port::platform
