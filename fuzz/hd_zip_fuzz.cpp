// A downloaded archive: the upscaler's three entries taken out of arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/textures/HdSteps.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  const std::string archive(reinterpret_cast<const char*>(data), size);
  std::string out;
  for (const char* name : {"realesrgan-ncnn-vulkan", "models/realesrgan-x4plus.param", "models/realesrgan-x4plus.bin"})
    port::platform::hd::unzipFile(archive, name, &out);
  return 0;
}
