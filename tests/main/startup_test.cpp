/*
 * Tests startup pieces. build_context_on_large_stack must run its builder on a thread with at
 * least 8 MiB of stack even when the thread default is lowered to 1 MiB, and a builder that throws
 * must end the process with code 101 and one fixed line. The real binary, started with no display
 * variable in its environment, must exit with 101, print nothing on standard output and write one
 * line mentioning the display. The result must not depend on the arguments given. AppState must
 * start from its initial values, and each of its locks must break independently.
 */
#include "main/startup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell_core/app_state.h"

extern char** environ;

namespace q7 {
namespace {

// Threads get 1 MiB unless asked for more (as on the system the program was made
// for; Linux's own default is 8 MiB already), so only an explicit size passes.
TEST(ContextThreadTest, RunsOnAnEightMebibyteStack) {
  pthread_attr_t defaults, small;
  // The process default is saved so it can be restored once the check is done.
  ASSERT_EQ(pthread_getattr_default_np(&defaults), 0);
  pthread_attr_init(&small);
  pthread_attr_setstacksize(&small, 1024u * 1024u);
  // With the default set to 1 MiB, a thread created without an explicit size would fail the 8 MiB
  // check.
  ASSERT_EQ(pthread_setattr_default_np(&small), 0);
  pthread_attr_destroy(&small);
  std::size_t stack_size = 0;
  // The lambda runs on the created thread, so it reads that thread's own stack size.
  auto context = build_context_on_large_stack([&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack_size);
    pthread_attr_destroy(&attr);
    return create_app_context();
  });
  // Restored before the checks, so later tests create threads with the usual default.
  pthread_setattr_default_np(&defaults);
  pthread_attr_destroy(&defaults);
  EXPECT_GE(stack_size, 8u * 1024u * 1024u);
  EXPECT_EQ(context.identity.product_name, "Q7 Task Manager");
}

TEST(ContextThreadDeathTest, FailureEndsTheProcessWith101AndOneLine) {
  // The anchors and the trailing newline require standard error to be exactly this one line.
  EXPECT_EXIT(
      build_context_on_large_stack([]() -> fw::AppContext { throw std::runtime_error("boom"); }),
      ::testing::ExitedWithCode(101),
      "^the generated application context failed during its creation\n$");
}

struct ProcessRun {
  int exit_code = -1;
  std::string out, err;
};

// Runs the real binary with exactly this environment and these arguments.
ProcessRun run_binary(const std::vector<std::string>& env, const std::vector<std::string>& args) {
  int out_pipe[2], err_pipe[2];
  EXPECT_EQ(pipe(out_pipe), 0);
  EXPECT_EQ(pipe(err_pipe), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout and stderr go to the write ends. The read ends are closed in the child so
  // only the parent holds them.
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
  std::vector<std::string> argv_text{Q7_BINARY_PATH};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv, envp;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  // A mutable copy is made because data() must yield non-const char* for envp.
  std::vector<std::string> env_copy = env;
  for (auto& e : env_copy) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  // The child gets only env; nothing is inherited from the test's own environment.
  const int rc = posix_spawn(&pid, Q7_BINARY_PATH, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent closes its write ends, otherwise read would never see end of file while the parent
  // still held a writer.
  close(out_pipe[1]);
  close(err_pipe[1]);
  ProcessRun run;
  // A spawn failure leaves exit_code at -1, which fails the expected 101.
  if (rc != 0) return run;
  auto drain = [](int fd, std::string& into) {
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) into.append(buf, static_cast<std::size_t>(n));
    close(fd);
  };
  drain(out_pipe[0], run.out);
  drain(err_pipe[0], run.err);
  int status = 0;
  waitpid(pid, &status, 0);
  // Only a normal exit sets the code; a child killed by a signal keeps -1.
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

class NoDisplayTest : public ::testing::TestWithParam<std::vector<std::string>> {
 protected:
  void SetUp() override {
    // mkdtemp replaces the Xs in place, so pattern then holds the new directory's name.
    char pattern[] = "/tmp/q7-startup-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(home_); }
  std::string home_;
};

TEST_P(NoDisplayTest, EndsWith101AndOneLineOnStandardError) {
  // The environment sets only the path, home and XDG directories and no display variable, which is
  // what makes start-up fail.
  const std::vector<std::string> env{"PATH=/usr/bin:/bin", "HOME=" + home_,
                                     "XDG_DATA_HOME=" + home_ + "/data",
                                     "XDG_CACHE_HOME=" + home_ + "/cache"};
  const ProcessRun run = run_binary(env, GetParam());
  EXPECT_EQ(run.exit_code, 101);
  EXPECT_EQ(run.out, "");
  ASSERT_FALSE(run.err.empty());
  // The first newline is the last character, so standard error holds exactly one line.
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  EXPECT_NE(run.err.find("display"), std::string::npos) << run.err;
}

// Arguments are never read: with or without them the start behaves the same.
INSTANTIATE_TEST_SUITE_P(AnyArguments, NoDisplayTest,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"--autostarted"},
                                           std::vector<std::string>{"--help", "x"}),
                         [](const auto& info) {
                           // For example, {"--help", "x"} at index 2 is named "args2_2", and the
                           // empty list is named "none".
                           return info.param.empty() ? std::string("none")
                                                     : "args" + std::to_string(info.param.size()) +
                                                           "_" + std::to_string(info.index);
                         });

TEST(AppStateTest, StartsFromItsInitialValuesWithIndependentLocks) {
  AppState state;
  // lock yields an optional guard, so one dereference reaches the guard and the second reaches the
  // value.
  EXPECT_EQ(**state.current_hotkey.lock(), std::optional<std::string>("Alt+Space"));
  EXPECT_EQ(**state.autostart_item.lock(), nullptr);
  EXPECT_TRUE((*state.reminders.lock())->empty());
  EXPECT_FALSE(**state.is_recording.lock());
  // Breaking one lock empties its lock() result only; the other locks still return values.
  state.reminders.mark_broken();
  EXPECT_FALSE(state.reminders.lock().has_value());
  EXPECT_TRUE(state.current_hotkey.lock().has_value());
  EXPECT_TRUE(state.is_recording.lock().has_value());
}

}  // namespace
}  // namespace q7
