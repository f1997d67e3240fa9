#pragma once
// Puts a full pipe in place of a standard stream, so every write to it blocks until
// the test drains it: shows what a slow or stuck console holds up.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace q7::testing {

class StalledStream {
 public:
  explicit StalledStream(int fd) : fd_(fd) {
    int ends[2];
    if (::pipe(ends) != 0) return;
    read_end_ = ends[0];
    ::fcntl(ends[1], F_SETPIPE_SZ, 4096);
    ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
    const char fill[256] = {};
    while (::write(ends[1], fill, sizeof fill) > 0) {
    }
    ::fcntl(ends[1], F_SETFL, 0);
    saved_ = ::dup(fd_);
    ::dup2(ends[1], fd_);
    ::close(ends[1]);
  }
  StalledStream(const StalledStream&) = delete;
  StalledStream& operator=(const StalledStream&) = delete;
  ~StalledStream() {
    release();
    done_ = true;
    if (drain_.joinable()) drain_.join();
    if (read_end_ >= 0) ::close(read_end_);
  }

  // Puts the stream back and drains the pipe until the end of the object, so writers
  // blocked on it finish.
  void release() {
    if (saved_ < 0) return;
    drain_ = std::thread([this] {
      char buffer[4096];
      ::fcntl(read_end_, F_SETFL, O_NONBLOCK);
      while (!done_) {
        if (::read(read_end_, buffer, sizeof buffer) <= 0) ::usleep(1000);
      }
    });
    ::dup2(saved_, fd_);
    ::close(saved_);
    saved_ = -1;
  }

 private:
  int fd_;
  int saved_ = -1;
  int read_end_ = -1;
  std::atomic<bool> done_{false};
  std::thread drain_;
};

}  // namespace q7::testing
