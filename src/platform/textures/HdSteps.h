#pragma once
// The pieces of the high-resolution job, on their own for the tests and the benchmark.
#include <string>
#include <vector>

#include "gfx/png/Png.h"

namespace port::platform::hd {

// <player folder>/tools/realesrgan
std::string toolDir();
// Every leading folder of the path, then the path itself, mode 0755; existing ones are fine.
bool makeDirs(const std::string& path);
// The named entry of a single-disk ZIP archive held in memory (stored or deflated).
bool unzipFile(const std::string& archive, const std::string& entryName, std::string* out);
// Through path + ".tmp", with the mode set before the rename.
bool writeFile(const std::string& path, const std::string& bytes, unsigned mode);

// Colours spread into pixels of alpha 8 or less from their known neighbours, up to 32 passes.
void bleed(gfx::Image& image);
// 16 pixels more on every side, wrapped as a tiled texture; alpha channel → R, G and B when asked.
enum class Channel { colour, alpha };
gfx::Image padded(const gfx::Image& image, Channel channel);
// Half the size, each pixel the mean of its 2 × 2 block (rounded down).
gfx::Image halved(const gfx::Image& image);

// Runs the program (no PATH search) with the program's environment less the automation variables,
// plus extra entries; output to /dev/null. True when it exited with status 0.
bool run(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment);
// One texture through the installed tool: 4× the picture (both passes when it has alpha), at most
// 4096 a side. An empty text on success, else the texture's error.
std::string upscaleTexture(const gfx::Image& picture, const std::string& workFolder, gfx::Image* result,
                           bool russian);

// The release archive's address and SHA-256 are built in. Only tests give others (a digest of
// their own archive on a local server); an empty digest fails every download's check.
void setArchiveSource(const std::string& url, const std::string& digest);

}  // namespace port::platform::hd
