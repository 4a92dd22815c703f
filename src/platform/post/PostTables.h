#pragma once
// The chain's lookup tables and small formulas, kept apart from GL so they can be checked alone.
#include <cstdint>
#include <string>
#include <vector>

namespace port::platform::post {

// The colour LUT: sixteen 16×16 slices side by side (256×16 RGBA8, row 0 first); the pixel at
// column 16b + r, row g is the output for (r, g, b) / 15.
std::vector<uint8_t> builtInLut();
// The LUT from a 256×16 PNG at path, or empty when it is missing, not a PNG or another size.
std::vector<uint8_t> lutFromFile(const std::string& path);
// The same from the file's bytes.
std::vector<uint8_t> lutFromBytes(const uint8_t* data, size_t size);

// SMAA's orthogonal area table, 160×560 RGBA8 (columns 80..159 stay 0).
std::vector<uint8_t> smaaAreaTable();
// SMAA's search-length table, 64×16 RGBA8.
std::vector<uint8_t> smaaSearchTable();

// Radical inverse of i in base (the Halton sequence).
float halton(int i, int base);
// The sub-pixel offset in clip units for pass count frames at a framebuffer of w × h.
void taaJitter(int frames, float taaStrength, int w, int h, float offset[2]);
// How far the sun's texture point lies outside the frame (negative inside), and the flare and
// ray factors that follow from it.
float sunOutside(float x, float y);
float flareFactor(float outside);
float raysFactor(float outside);
// The motion-blur amount after dt seconds, moving towards target at a rate of 6 per second.
float motionStep(float amount, float target, double dt);
// The motion-blur target from the player's speed.
float motionTarget(float speed);
// u_amount's frame-rate factor: 1 at 60 frames per second, limited to 0.25..4.
float motionRateFactor(double dt);

}  // namespace port::platform::post
