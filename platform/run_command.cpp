/*
 * Spawns /bin/sh -c with its output on a pipe and lets the event loop fill a buffer until a line
 * end arrives, the output ends or the time runs out. It then reaps the child and returns the first
 * line or a CP932 error. The watcher captures locals by reference, so it is unwatched before they
 * go out of scope.
 */
#include "platform/run_command.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/text.h"

extern char** environ;

namespace fennel {

CommandLine FirstLineOfCommand(EventLoop& loop, const std::string& command, int64_t timeoutMs) {
  CommandLine result;
  if (command.empty()) {
    result.error = "コマンドが設定されていません。";
    return result;
  }
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    result.error = "コマンドを実行できませんでした。";
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  const std::string utf8 = Cp932ToUtf8(command);
  const char* argv[] = {"/bin/sh", "-c", utf8.c_str(), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its write end, or the read end would never see the end of output after
  // the child exits.
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    result.error = "コマンドを実行できませんでした。";
    return result;
  }
  // Non-blocking, so the watcher can drain every byte that is ready and stop at EAGAIN instead of
  // hanging.
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  std::string output;
  bool closed = false;
  loop.WatchFd(out[0], EventLoop::kReadable, [&](int) {
    char buf[4096];
    for (;;) {
      const ssize_t n = read(out[0], buf, sizeof buf);
      if (n > 0) {
        // A token is short; a command that floods is cut off.
        if (output.size() < 64 * 1024) output.append(buf, static_cast<size_t>(n));
        continue;
      }
      // End of output or a real error marks the pipe closed; EAGAIN or EINTR simply waits for the
      // next readiness.
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) closed = true;
      return;
    }
  });
  const bool done = loop.Wait([&] { return closed || output.find('\n') != std::string::npos; }, timeoutMs);
  loop.UnwatchFd(out[0]);
  close(out[0]);
  int status = 0;
  if (!done) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    result.error = "コマンドが時間内に終わりませんでした。";
    return result;
  }
  // The line is there; the command may still be finishing.
  for (int i = 0; i < 200 && waitpid(pid, &status, WNOHANG) == 0; ++i) usleep(5000);
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  // A killed command counts as failed, so its line is discarded even if one was read.
  const bool failed = !WIFEXITED(status) || WEXITSTATUS(status) != 0;
  // Without a line end, the whole output is taken as the line.
  std::string line = output.substr(0, output.find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
  if (failed) {
    result.error = "コマンドが失敗しました。";
    return result;
  }
  if (line.empty()) {
    result.error = "コマンドが何も出力しませんでした。";
    return result;
  }
  result.ok = true;
  result.line = line;
  return result;
}

}  // namespace fennel
