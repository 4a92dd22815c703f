#pragma once
// A large JPEG of a few hundred kilobytes, for holding a decoder to a bound of memory.
#include <cstdlib>
#include <string>

#include "support/files/Files.h"
#include "support/child/Start.h"

namespace testsupport {

// A side² black JPEG made at path by cjpeg with options, from a PPM streamed into it; its bytes,
// or empty when cjpeg fails.
inline std::string oneColourJpeg(const std::string& path, int side, const std::string& options) {
  const std::string command = "(printf 'P6\\n" + std::to_string(side) + " " + std::to_string(side) + "\\n255\\n'; head -c " +
                              std::to_string(size_t(side) * size_t(side) * 3) + " /dev/zero) | cjpeg " + options + " -outfile '" + path + "'";
  return testsupport::runCommand(command.c_str()) == 0 ? readFile(path) : std::string();
}

}  // namespace testsupport
