#pragma once
// A screenshot file read back as 8-bit RGB, and the colour checks the program tests make on it.
#include <string>
#include <vector>

namespace testsupport {

struct Shot {
  int w = 0, h = 0;
  std::vector<unsigned char> rgb;
  // The picture's own pixel (x, y): its red, green and blue bytes.
  const unsigned char* pixel(int x, int y) const { return &rgb[(static_cast<size_t>(y) * w + x) * 3]; }
  // A canvas point (1024 × 768) on the window's picture, as 0xRRGGBB.
  int at(int x, int y) const {
    const unsigned char* p = pixel(x * w / 1024, y * h / 768);
    return p[0] << 16 | p[1] << 8 | p[2];
  }
};

// The picture at path; w is 0 when it is missing or unreadable (as while it is still written).
Shot loadShot(std::string const& path);

// Every channel of 0xRRGGBB colours a and b within tolerance of the other's.
bool nearColour(int a, int b, int tolerance);

// 0xRRGGBB as six hex digits, for failure messages.
std::string hexColour(int c);

// The X display of test.sh is there (DISPLAY set).
bool hasDisplay();

}  // namespace testsupport
