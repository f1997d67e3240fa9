/*
 * Tests the autostart entry written under the configuration home. Each test works in its own
 * temporary directory, with XDG_CONFIG_HOME pointed into it and restored afterwards. The tests
 * cover enabling and disabling, reading an entry the desktop switched off, falling back to HOME,
 * and reporting failures. They also check the quoting of Exec arguments and how the running
 * program's path is found.
 */
#include "platform/xdg_autostart.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace q7::platform {
namespace {

namespace fs = std::filesystem;

// Reads the whole file into a string, which is empty if the file cannot be opened.
std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class XdgAutostartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so the pattern string becomes the path that was made.
    std::string pattern = (fs::temp_directory_path() / "q7-autostart-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // The previous value is kept, or its absence is noted, so TearDown can put the environment
    // back exactly.
    const char* old = std::getenv("XDG_CONFIG_HOME");
    if (old != nullptr) old_config_ = old;
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  }
  void TearDown() override {
    if (old_config_) {
      ::setenv("XDG_CONFIG_HOME", old_config_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
    fs::remove_all(root_);
  }
  // The one file every test expects, under the redirected configuration home.
  fs::path entry() const { return root_ / "config/autostart/com.orvelmark.q7tasks.desktop"; }

  fs::path root_;
  std::optional<std::string> old_config_;
};

TEST_F(XdgAutostartTest, EnableWritesTheEntryAndDisableRemovesIt) {
  XdgAutostart autostart("/opt/q7/nv-task-manager", {"--autostarted"});
  // With no file present, is_enabled still gives a value, namely false.
  ASSERT_EQ(autostart.is_enabled().value(), false);

  // Twice: the second write replaces the first and leaves no temporary file behind.
  for (int i = 0; i < 2; ++i) {
    auto enabled = autostart.enable();
    ASSERT_TRUE(enabled.ok()) << enabled.error();
  }
  EXPECT_EQ(autostart.is_enabled().value(), true);
  EXPECT_EQ(read_file(entry()),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Q7 Task Manager\n"
            "Exec=\"/opt/q7/nv-task-manager\" \"--autostarted\"\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  // A single file in the folder shows that the second enable left no temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(entry().parent_path()), fs::directory_iterator()),
            1);
  struct stat info {};
  ASSERT_EQ(::stat(entry().c_str(), &info), 0);
  // Only the permission bits are compared: readable by everyone, writable by the owner.
  EXPECT_EQ(info.st_mode & 0777, 0644u);

  ASSERT_TRUE(autostart.disable().ok());
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_EQ(autostart.is_enabled().value(), false);
  // Already off: still a success.
  EXPECT_TRUE(autostart.disable().ok());
}

// The desktop's settings switch an entry off without removing it; enabling again
// writes it afresh.
TEST_F(XdgAutostartTest, AnEntryTheDesktopSwitchedOffIsOff) {
  XdgAutostart autostart("/opt/q7/nv-task-manager", {"--autostarted"});
  // Hidden=true, even with spaces around = or CRLF line ends, or X-GNOME-Autostart-enabled=false,
  // switches the entry off. Only keys in the [Desktop Entry] group count, so the same text in
  // another group, in a comment or inside a value leaves it on.
  const std::pair<std::string, bool> cases[] = {
      {"[Desktop Entry]\nType=Application\nHidden=true\n", false},
      {"[Desktop Entry]\r\nHidden = true\r\n", false},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nHidden=false\nX-GNOME-Autostart-enabled=true\n", true},
      {"[Desktop Entry]\nExec=q7\n[Desktop Action x]\nHidden=true\n", true},
      {"# Hidden=true\n[Desktop Entry]\nName=Hidden=true\n", true},
  };
  for (const auto& [text, on] : cases) {
    // The folder is recreated and the file overwritten for each case.
    fs::create_directories(entry().parent_path());
    std::ofstream(entry()) << text;
    EXPECT_EQ(autostart.is_enabled().value(), on) << text;
  }
  ASSERT_TRUE(autostart.enable().ok());
  EXPECT_EQ(autostart.is_enabled().value(), true);
}

TEST_F(XdgAutostartTest, FallsBackToHomeWhenTheConfigHomeIsNotAbsolute) {
  const char* old_home = std::getenv("HOME");
  // A relative XDG_CONFIG_HOME is ignored, and the path is built under $HOME/.config instead. HOME
  // is set back by hand, because TearDown restores only XDG_CONFIG_HOME.
  std::string saved_home = old_home != nullptr ? old_home : "";
  ::setenv("HOME", (root_ / "home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", "relative/dir", 1);
  EXPECT_EQ(XdgAutostart::entry_path(),
            (root_ / "home/.config/autostart/com.orvelmark.q7tasks.desktop").string());
  ::setenv("HOME", saved_home.c_str(), 1);
}

TEST_F(XdgAutostartTest, FailuresAreReported) {
  // The autostart folder's place is taken by a file.
  fs::create_directories(root_ / "config");
  // A plain file where the folder should be makes enable fail, yet is_enabled still answers false
  // rather than failing.
  std::ofstream(root_ / "config/autostart") << "not a folder";
  XdgAutostart autostart("/usr/bin/q7", {});
  auto enabled = autostart.enable();
  EXPECT_FALSE(enabled.ok());
  EXPECT_EQ(autostart.is_enabled().value(), false);

  // An empty program path is refused before anything is written.
  XdgAutostart nameless("", {"--autostarted"});
  fs::remove(root_ / "config/autostart");
  EXPECT_FALSE(nameless.enable().ok());
  EXPECT_FALSE(fs::exists(entry()));
}

TEST(QuoteExecArgument, DesktopEntryQuoting) {
  // Every argument is wrapped in double quotes. A quote, $, ` or backslash gets a backslash, and
  // each backslash is then doubled again, so one backslash becomes four. % is doubled, a newline
  // and a tab become backslash-n and backslash-t, and everything else passes unchanged.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/usr/bin/q7", R"("/usr/bin/q7")"},
      {"/home/a b/q7", R"("/home/a b/q7")"},
      {R"(/x/"q"/y)", R"("/x/\\"q\\"/y")"},
      {"/x/$HOME/`id`", R"("/x/\\$HOME/\\`id\\`")"},
      {R"(/x\y)", R"("/x\\\\y")"},
      {"/x/100%/%f", R"("/x/100%%/%%f")"},
      {"/x/new\nline\ttab", R"("/x/new\nline\ttab")"},
      {"--autostarted", R"("--autostarted")"},
      {"/x/caf\u00e9;#=", "\"/x/caf\u00e9;#=\""},
  };
  for (const auto& [argument, quoted] : cases) {
    EXPECT_EQ(quote_exec_argument(argument), quoted) << argument;
  }
}

TEST(CurrentExecutable, AReplacedProgramKeepsItsPath) {
  // Only a trailing " (deleted)" is removed, and only when a path is left in front of it; one in
  // the middle stays.
  const std::pair<std::string, std::string> cases[] = {
      {"/opt/q7/nv-task-manager (deleted)", "/opt/q7/nv-task-manager"},
      {"/opt/q7/nv-task-manager", "/opt/q7/nv-task-manager"},
      {"/opt/my (deleted) dir/q7", "/opt/my (deleted) dir/q7"},
      {" (deleted)", " (deleted)"},
  };
  for (const auto& [link, path] : cases) EXPECT_EQ(executable_from_link(link), path) << link;
}

TEST(CurrentExecutable, IsThisTestProgram) {
  auto path = current_executable();
  EXPECT_TRUE(fs::path(path).is_absolute());
  // The test binary's own path must be absolute and end in its file name.
  EXPECT_EQ(fs::path(path).filename(), "platform_tests");
}

}  // namespace
}  // namespace q7::platform
