#include "platform/hd/HdJob.h"

#include <memory>
#include <mutex>

#include "platform/textures/HdTextures.h"

namespace port::platform::hd {

namespace {

std::shared_ptr<const Job> builtIn() {
  return std::make_shared<const Job>(Job{startBuiltIn, statusBuiltIn, stopBuiltIn});
}

std::mutex s_mutex;
std::shared_ptr<const Job> s_job = builtIn();

std::shared_ptr<const Job> current() {
  std::lock_guard<std::mutex> lock(s_mutex);
  return s_job;
}

}  // namespace

void registerJob(Job job) {
  std::shared_ptr<const Job> next;
  if (job.start && job.status && job.stop) next = std::make_shared<const Job>(std::move(job));
  std::lock_guard<std::mutex> lock(s_mutex);
  s_job = std::move(next);
}

bool registered() { return current() != nullptr; }

void start(const std::string& gamePath, bool russian) {
  if (auto job = current()) job->start(gamePath, russian);
}

Status status() {
  if (auto job = current()) return job->status();
  Status s;
  // Written to the log as it stands, so in Russian like every log line.
  s.error = "HD-текстуры в этой сборке ещё не делаются";
  return s;
}

void stop(bool wait) {
  if (auto job = current()) job->stop(wait);
}

}  // namespace port::platform::hd
