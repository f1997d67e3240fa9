#pragma once
// Redirects a standard stream (by descriptor) into a temporary file for the life of
// the object, so tests can read what the shell logged, also from other threads.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace q7::testing {

class OutputCapture {
 public:
  explicit OutputCapture(int fd) : fd_(fd) {
    char path[] = "/tmp/q7-capture-XXXXXX";
    const int file = ::mkstemp(path);
    path_ = path;
    std::fflush(nullptr);
    saved_ = ::dup(fd_);
    ::dup2(file, fd_);
    ::close(file);
  }
  OutputCapture(const OutputCapture&) = delete;
  OutputCapture& operator=(const OutputCapture&) = delete;
  ~OutputCapture() {
    restore();
    ::unlink(path_.c_str());
  }

  // Puts the stream back; what was written stays readable.
  void restore() {
    if (saved_ < 0) return;
    std::fflush(nullptr);
    ::dup2(saved_, fd_);
    ::close(saved_);
    saved_ = -1;
  }

  std::string text() const {
    std::ifstream in(path_);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
  }

  // Waits until `needle` has been written; false after the deadline.
  bool wait_for(const std::string& needle,
                std::chrono::milliseconds deadline = std::chrono::seconds(10)) const {
    const auto until = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < until) {
      if (text().find(needle) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return text().find(needle) != std::string::npos;
  }

 private:
  int fd_;
  int saved_ = -1;
  std::string path_;
};

}  // namespace q7::testing
