#pragma once
// The Khronos glTF validator (from npm, put into the dependency cache by scripts/install-deps.sh)
// on one file. A test that includes this names, in its <name>_test.cmake, GLTF_NODE (node),
// GLTF_VALIDATOR (the validator's folder) and GLTF_VALIDATE_SCRIPT (tests/skins/validate_glb.js).
#include <cstdio>
#include <string>

#include "support/child/Start.h"

namespace testsupport::gltf {

// The validator is installed where the test expects it.
inline bool validatorInstalled() {
  FILE* f = std::fopen((std::string(GLTF_VALIDATOR) + "/package.json").c_str(), "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

// "errors N warnings M" and one line per issue; the exit status of the run in status.
inline std::string khronosReport(const std::string& path, int* status) {
  const std::string command = std::string("'") + GLTF_NODE + "' '" + GLTF_VALIDATE_SCRIPT + "' '" + GLTF_VALIDATOR + "' '" +
                              path + "' 2>&1";
  std::string out;
  FILE* pipe = testsupport::openCommand(command.c_str());
  if (!pipe) {
    *status = -1;
    return out;
  }
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  *status = testsupport::closeCommand(pipe);
  return out;
}

}  // namespace testsupport::gltf
