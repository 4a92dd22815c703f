// HD textures in the terminal over a stand-in job that plays a list of statuses, one per look.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/textures/HdTextures.h"
#include "platform/launcher/Launcher.h"

namespace platform = port::platform;
namespace hd = port::platform::hd;

namespace {

// A FILE* whose text can be read at any time.
class Capture {
 public:
  Capture() : file_(open_memstream(&data_, &size_)) {}
  ~Capture() {
    std::fclose(file_);
    std::free(data_);
  }
  std::FILE* file() const { return file_; }
  std::string text() {
    std::fflush(file_);
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

// The job's statuses in order; each wait of the terminal moves to the next one.
struct StandIn {
  std::vector<hd::Status> steps;
  size_t at = 0;
  std::vector<std::string> calls;

  void install() {
    hd::registerJob({[this](const std::string& path, bool russian) {
                       calls.push_back("start " + path + (russian ? " ru" : " en"));
                     },
                     [this] { return steps[std::min(at, steps.size() - 1)]; },
                     [this](bool wait) { calls.push_back(wait ? "stop wait" : "stop"); }});
  }
  ~StandIn() { hd::registerJob({}); }
};

hd::Status step(bool running, const char* text, int done = 0, int total = 0, const char* error = "") {
  hd::Status s;
  s.running = running;
  s.message = text;
  s.done = done;
  s.total = total;
  s.error = error;
  return s;
}

struct TerminalRun {
  int result;
  std::string out, err;
  std::vector<int> waits;
};

TerminalRun runTerminal(StandIn& job) {
  Capture out, err;
  TerminalRun r;
  platform::HdTerminalIo io;
  io.out = out.file();
  io.err = err.file();
  io.wait = [&](int ms) {
    r.waits.push_back(ms);
    ++job.at;
  };
  r.result = platform::hdTexturesInTerminal("/games/copy.ipa", io);
  r.out = out.text();
  r.err = err.text();
  return r;
}

TEST(HdTerminal, PrintsEachNewProgressLineAndEndsWithTheJobsResult) {
  StandIn job;
  job.steps = {step(true, "Скачиваю Real-ESRGAN"),
               step(true, "Скачиваю Real-ESRGAN"),  // unchanged: nothing printed
               step(true, "Увеличиваю", 3, 10),
               step(true, "Увеличиваю", 4, 10),
               step(true, "", 0, 0),  // an empty line is not printed
               step(false, "Готово", 10, 10)};
  job.install();
  const TerminalRun r = runTerminal(job);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.out, "Скачиваю Real-ESRGAN\n3/10 Увеличиваю\n4/10 Увеличиваю\n10/10 Готово\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.waits, std::vector<int>(5, 500));
  EXPECT_EQ(job.calls, (std::vector<std::string>{"start /games/copy.ipa en", "stop wait"}));
}

TEST(HdTerminal, AJobThatFailsAtOncePrintsItsLastLineAndTheError) {
  StandIn job;
  job.steps = {step(false, "Проверяю архив", 0, 0, "скачанный Real-ESRGAN не сходится по SHA-256")};
  job.install();
  const TerminalRun r = runTerminal(job);
  EXPECT_EQ(r.result, 1);
  EXPECT_EQ(r.out, "Проверяю архив\n");
  EXPECT_EQ(r.err, "ostrel: скачанный Real-ESRGAN не сходится по SHA-256\n");
  EXPECT_TRUE(r.waits.empty());
  EXPECT_EQ(job.calls.back(), "stop wait");

  // An error after progress: the progress stays, the error follows once.
  job.steps = {step(true, "Увеличиваю", 1, 2), step(false, "Увеличиваю", 1, 2, "нужен GPU с Vulkan")};
  job.at = 0;
  const TerminalRun later = runTerminal(job);
  EXPECT_EQ(later.result, 1);
  EXPECT_EQ(later.out, "1/2 Увеличиваю\n");
  EXPECT_EQ(later.err, "ostrel: нужен GPU с Vulkan\n");
}

TEST(HdTerminal, AStandInMissingACallLeavesTheRealJob) {
  hd::registerJob({[](const std::string&, bool) {}, nullptr, [](bool) {}});
  EXPECT_FALSE(hd::registered());
  EXPECT_FALSE(hd::status().running) << "the real job, idle";
}

}  // namespace
