// The libnotify backend against a stand-in notification server on a private bus.
#include <glib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/notifier.h"

namespace q7::platform {
namespace {

// A child process whose standard output is read line by line.
class Child {
 public:
  // argv is taken by value so data() gives writable pointers that live until the spawn call
  // returns.
  explicit Child(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    GError* error = nullptr;
    // The child is not reaped automatically, so stop can waitpid it. PATH is searched so a bare
    // program name works. Only standard output is piped.
    started_ = g_spawn_async_with_pipes(
        nullptr, args.data(), nullptr, GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH),
        nullptr, nullptr, &pid_, nullptr, &out_, nullptr, &error);
    // The error is only released; a failed spawn shows through started().
    if (error) g_error_free(error);
  }
  ~Child() { stop(); }

  bool started() const { return started_; }

  // The next line, or none when the child ends or stays silent for the guard time
  // (only so a broken child fails the test instead of hanging it).
  std::optional<std::string> read_line() {
    for (;;) {
      // A complete line already buffered is returned before polling for more.
      if (auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      pollfd fd{out_, POLLIN, 0};
      // The poll waits at most 20,000 ms.
      if (poll(&fd, 1, 20'000) <= 0) return std::nullopt;
      char chunk[4096];
      ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  void stop() {
    if (!started_) return;
    // started_ is cleared first, so the destructor after an explicit stop does nothing.
    started_ = false;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    g_spawn_close_pid(pid_);
    close(out_);
  }

 private:
  bool started_ = false;
  GPid pid_{};
  int out_ = -1;
  std::string buffer_;
};

// One bus for the whole binary: libnotify keeps its connection for the process.
class LibnotifyNotifierTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // --print-address=1 makes the daemon write its address on standard output, and the first line
    // read is that address.
    bus_ = new Child(
        {"dbus-daemon", "--config-file=" Q7_TEST_BUS_CONFIG, "--nofork", "--print-address=1"});
    auto address = bus_->started() ? bus_->read_line() : std::nullopt;
    // Exporting the address makes the notifier connect to this private bus. If the address could
    // not be read, each test's SetUp fails.
    if (address) setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete bus_;
    bus_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(bus_->started()); }
  void TearDown() override { server_.reset(); }
  void start_server(bool markup) {
    std::vector<std::string> argv{Q7_FAKE_NOTIFICATION_SERVER};
    if (!markup) argv.push_back("--plain");
    server_.emplace(argv);
    ASSERT_TRUE(server_->started());
    // The server prints "ready" before it writes any notification lines.
    ASSERT_EQ(server_->read_line(), "ready");
  }
  // A missing line becomes JSON null, so the field checks fail instead of throwing.
  nlohmann::json next_notification() {
    auto line = server_->read_line();
    if (!line) return nullptr;
    return nlohmann::json::parse(*line);
  }

  static Child* bus_;
  std::optional<Child> server_;
};

Child* LibnotifyNotifierTest::bus_ = nullptr;

TEST_F(LibnotifyNotifierTest, ShowsTextsAsTextAndFollowsTheServerAway) {
  start_server(/*markup=*/true);
  auto notifier = make_libnotify_notifier("Q7 Task Manager");
  struct Case {
    std::string title, body, title_seen, body_seen;
  };
  // The cases cover plain text, markup characters escaped for a server that accepts markup, empty
  // strings, and bytes that are not valid text. Each expected value is what the server receives.
  for (const Case& c : {
           Case{"Norrivane Tasks", "Water the plants", "Norrivane Tasks", "Water the plants"},
           Case{"Norrivane Tasks", "<b>Pay</b> rent & tax", "Norrivane Tasks",
                "&lt;b&gt;Pay&lt;/b&gt; rent &amp; tax"},
           Case{"", "", "", ""},
           Case{"T\x01itle", std::string("bad \xc3\x28\0x", 8), "Title", "bad \xef\xbf\xbd(x"},
       }) {
    auto shown = notifier->show(c.title, c.body);
    ASSERT_TRUE(shown.ok()) << shown.error();
    auto seen = next_notification();
    EXPECT_EQ(seen["app"], "Q7 Task Manager");
    EXPECT_EQ(seen["summary"], c.title_seen);
    EXPECT_EQ(seen["body"], c.body_seen);
  }

  server_->stop();
  // With the server stopped, show must fail and give a non-empty error.
  auto failed = notifier->show("Norrivane Tasks", "nobody listens");
  EXPECT_FALSE(failed.ok());
  EXPECT_FALSE(failed.error().empty());

  // A restarted server is found again.
  start_server(/*markup=*/true);
  // The same notifier object reaches the restarted server.
  auto again = notifier->show("Norrivane Tasks", "back");
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(next_notification()["body"], "back");
}

TEST_F(LibnotifyNotifierTest, ServerWithoutMarkupGetsTheTextUnescaped) {
  // With --plain the server accepts no markup, so the text arrives unescaped.
  start_server(/*markup=*/false);
  auto notifier = make_libnotify_notifier("Q7 Task Manager");
  auto shown = notifier->show("Norrivane Tasks", "a < b & c");
  ASSERT_TRUE(shown.ok()) << shown.error();
  EXPECT_EQ(next_notification()["body"], "a < b & c");
}

}  // namespace
}  // namespace q7::platform
