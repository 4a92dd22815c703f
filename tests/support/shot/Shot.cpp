#include "support/shot/Shot.h"

#include <cstdio>
#include <cstdlib>

// The one stb_image of every program that links this helper.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace testsupport {

Shot loadShot(std::string const& path) {
  Shot s;
  int comp = 0;
  unsigned char* d = stbi_load(path.c_str(), &s.w, &s.h, &comp, 3);
  if (!d) return Shot{};
  s.rgb.assign(d, d + static_cast<size_t>(s.w) * s.h * 3);
  stbi_image_free(d);
  return s;
}

bool nearColour(int a, int b, int tolerance) {
  for (int shift : {16, 8, 0})
    if (std::abs(((a >> shift) & 255) - ((b >> shift) & 255)) > tolerance) return false;
  return true;
}

std::string hexColour(int c) {
  char b[16];
  std::snprintf(b, sizeof b, "%06X", c);
  return b;
}

bool hasDisplay() {
  const char* d = std::getenv("DISPLAY");
  return d && *d;
}

}  // namespace testsupport
