#pragma once
// The stand-in upscaler (FakeUpscaler.cpp), run as "<tool> -i IN -o OUT -n MODEL -s 4 -f png -m DIR".
// Its environment steers it:
//   FAKE_UPSCALER_SCALE=N   enlarges N times instead of -s (a wrong output size)
//   FAKE_UPSCALER_EXIT=N    exits with N without writing
//   FAKE_UPSCALER_FAIL_RUN=N  exits with 1 on its N-th run (runs counted in FAKE_UPSCALER_LOG)
//   FAKE_UPSCALER_LOG=FILE  appends "WxH\n" of each input it reads
//   FAKE_UPSCALER_HOLD=FILE creates FILE, then waits up to two minutes before it works (a slow run)
//   FAKE_UPSCALER_ENV=FILE  writes its environment to FILE, one entry a line, and exits with 0
#include <string>

namespace testsupport {

inline std::string fakeUpscalerPath() { return FAKE_REALESRGAN_PATH; }

}  // namespace testsupport
