#pragma once
// The program's PNG reader and writer. The reader also takes Apple's optimised
// variant of iOS application bundles (a "CgBI" chunk, raw deflate, BGRA with
// premultiplied alpha).

#include <string>
#include <vector>

namespace port::gfx {

// A decoded picture: 8-bit R, G, B, A, rows top first, each row 4 * width bytes.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;
};

// Largest width or height the reader accepts.
constexpr int kMaxPngSide = 16384;

// Fills out and returns true when the file decodes. premultiply asks for colour
// channels multiplied by alpha; Apple's variant is premultiplied either way.
// On false, out must not be used.
bool decodePNG(const unsigned char* data, unsigned long size, Image& out, bool premultiply);
// Whether the calling thread's last decodePNG failed for want of memory (not for its file); the
// answer is taken, so a second call says false.
bool takeOutOfMemory();
// How encodePNG reads its pixels: bottomUp for rows read back from GL (the last row first in
// memory); dropAlpha writes an RGB file.
struct PngLayout {
  bool bottomUp = false;
  bool dropAlpha = false;
};
// Encodes a tightly packed RGBA image as an 8-bit RGBA (or RGB) PNG into *out.
bool encodePNG(int width, int height, const unsigned char* rgba, std::string* out, PngLayout layout = {});
// Encodes and writes the file through a temporary beside it; true only when every byte reached
// the disk, and on failure an older file at path stays whole.
bool writePNG(const std::string& path, int width, int height, const unsigned char* rgba,
              PngLayout layout = {});

}  // namespace port::gfx
