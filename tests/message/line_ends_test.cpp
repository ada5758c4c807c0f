// Line ends as the program keeps text (CR LF) and as files and the screen
// give them.
#include "message/line_ends.h"

#include <gtest/gtest.h>

namespace fennel {
namespace {

TEST(LineEndsTest, EveryFormOfLineEndBecomesCrLf) {
  const struct {
    const char* in;
    const char* out;
  } rows[] = {
      {"", ""},
      {"one", "one"},
      {"a\nb\n", "a\r\nb\r\n"},
      {"a\r\nb", "a\r\nb"},
      {"a\rb\r", "a\r\nb\r\n"},
      {"a\r\r\nb\n\n", "a\r\n\r\nb\r\n\r\n"},
      {"\x88\xea\n\x93\xf1", "\x88\xea\r\n\x93\xf1"},  // CP932 text passes as it is
  };
  for (const auto& r : rows) EXPECT_EQ(ToCrLf(r.in), r.out) << r.in;
}

}  // namespace
}  // namespace fennel
