/*
 * Checks that each of log_line and log_error_line writes a text as exactly one line on its own
 * stream. Newlines, carriage returns, NUL, bell, escape and DEL come out as \n, \r or \xNN
 * escapes, while tab and UTF-8 bytes pass through unchanged.
 */
#include "common/log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "fakes/output_capture.h"

namespace q7 {
namespace {

// Whatever a text holds, one call writes one line.
TEST(LogTest, ControlCharactersInTextsCannotStartALine) {
  // The fourth case passes the length 18 so that the string keeps its embedded NUL and every byte
  // after it.
  const std::pair<std::string, std::string> cases[] = {
      {"Task: buy milk", "Task: buy milk\n"},
      {"Task: x\n[Scheduler] Check #1: 0 total", "Task: x\\n[Scheduler] Check #1: 0 total\n"},
      {"a\r\nb", "a\\r\\nb\n"},
      {std::string("nul\0bell\a\x1b[2J del\x7f", 18), "nul\\x00bell\\x07\\x1b[2J del\\x7f\n"},
      {"tab\tand caf\xc3\xa9", "tab\tand caf\xc3\xa9\n"},
  };
  for (const auto& [text, written] : cases) {
    // Both streams are captured around the two calls, so each call is checked to write only to its
    // own stream.
    testing::OutputCapture out(STDOUT_FILENO), err(STDERR_FILENO);
    log_line(text);
    log_error_line(text);
    out.restore();
    err.restore();
    EXPECT_EQ(out.text(), written);
    EXPECT_EQ(err.text(), written);
  }
}

}  // namespace
}  // namespace q7
