// Nearest-neighbour enlargement of a PNG, standing in for the outside upscaler in tests.
#include <png.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

int runsSoFar(const char* log) {
  std::ifstream in(log);
  int n = 0;
  std::string line;
  while (std::getline(in, line)) ++n;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* path = env("FAKE_UPSCALER_ENV")) {
    std::ofstream out(path);
    for (char** e = environ; *e; ++e) out << *e << "\n";
    return 0;
  }
  std::string in, out;
  int scale = 0;
  for (int i = 1; i + 1 < argc; ++i) {
    if (!std::strcmp(argv[i], "-i")) in = argv[++i];
    else if (!std::strcmp(argv[i], "-o")) out = argv[++i];
    else if (!std::strcmp(argv[i], "-s")) scale = std::atoi(argv[++i]);
  }
  if (const char* s = env("FAKE_UPSCALER_SCALE")) scale = std::atoi(s);
  if (in.empty() || out.empty() || scale <= 0) return 2;
  if (const char* hold = env("FAKE_UPSCALER_HOLD")) {
    std::ofstream(hold) << getpid() << "\n";
    std::this_thread::sleep_for(std::chrono::minutes(2));
  }
  if (const char* code = env("FAKE_UPSCALER_EXIT")) return std::atoi(code);

  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, in.c_str())) return 3;
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return 3;
  const int w = static_cast<int>(image.width), h = static_cast<int>(image.height);

  const char* log = env("FAKE_UPSCALER_LOG");
  const int run = log ? runsSoFar(log) + 1 : 1;
  if (log) std::ofstream(log, std::ios::app) << w << "x" << h << "\n";
  if (const char* fail = env("FAKE_UPSCALER_FAIL_RUN"))
    if (std::atoi(fail) == run) return 1;

  const int W = w * scale, H = h * scale;
  std::vector<unsigned char> big(static_cast<size_t>(W) * H * 4);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      std::memcpy(&big[(static_cast<size_t>(y) * W + x) * 4], &pixels[(static_cast<size_t>(y / scale) * w + x / scale) * 4], 4);
  png_image result;
  std::memset(&result, 0, sizeof result);
  result.version = PNG_IMAGE_VERSION;
  result.width = static_cast<png_uint_32>(W);
  result.height = static_cast<png_uint_32>(H);
  result.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&result, out.c_str(), 0, big.data(), 0, nullptr) ? 0 : 4;
}
