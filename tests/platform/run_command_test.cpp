// The token command: its first line, with the loop running; every way it
// gives none is told, never taken for a token.
#include "platform/run_command.h"

#include <gtest/gtest.h>

#include "platform/text.h"

namespace fennel {
namespace {

TEST(RunCommandTest, FirstLineOrWhyThereIsNone) {
  struct Row {
    const char* command;
    bool ok;
    const char* line;  // or a piece of the reason
  };
  const Row rows[] = {
      {"echo ya29.token-value", true, "ya29.token-value"},
      {"printf 'first\\r\\nsecond\\n'", true, "first"},
      {"printf 'no line end'", true, "no line end"},
      {"echo token; exit 3", false, "失敗"},
      {"true", false, "何も出力"},
      {"exec /no/such/program", false, "失敗"},
      {"sleep 5", false, "時間内"},
      {"", false, "設定されていません"},
  };
  PollEventLoop loop;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command);
    const CommandLine r = FirstLineOfCommand(loop, row.command, 300);
    EXPECT_EQ(r.ok, row.ok);
    if (row.ok)
      EXPECT_EQ(r.line, row.line);
    else
      EXPECT_NE(r.error.find(row.line), std::string::npos) << Cp932ToUtf8(r.error);
  }
}

}  // namespace
}  // namespace fennel
