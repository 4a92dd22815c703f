#pragma once
// Standard error of the whole process (file descriptor 2, so C stdio, iostreams and other threads
// alike) captured into an unnamed temporary file. Unlike GoogleTest's capture, the text so far can
// be read while capturing goes on, for tests that wait for a line another thread logs.
#include <unistd.h>

#include <cstdio>
#include <string>

namespace testsupport {

class StderrCapture {
 public:
  StderrCapture() : file_(std::tmpfile()) {
    std::fflush(stderr);
    saved_ = ::dup(2);
    if (file_ != nullptr) ::dup2(::fileno(file_), 2);
  }
  ~StderrCapture() {
    stop();
    if (file_ != nullptr) std::fclose(file_);
  }
  StderrCapture(StderrCapture const&) = delete;
  StderrCapture& operator=(StderrCapture const&) = delete;

  // Everything written so far.
  std::string text() const {
    std::fflush(stderr);
    std::string out;
    if (file_ == nullptr) return out;
    char buf[4096];
    for (off_t at = 0;;) {
      ssize_t const n = ::pread(::fileno(file_), buf, sizeof buf, at);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
      at += n;
    }
    return out;
  }

  // Puts standard error back and answers everything written while captured.
  std::string stop() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      ::dup2(saved_, 2);
      ::close(saved_);
      saved_ = -1;
    }
    return text();
  }

 private:
  std::FILE* file_;
  int saved_ = -1;
};

}  // namespace testsupport
