// Sending a mail with a 20 MB attachment: composing alone, the whole send
// (store, copy, compose, SMTP) to a fast in-process sink and to the
// project's SMTP server, and fennel-cli send as a whole program. Prints
// wall times and memory beyond the base; asserts nothing.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <thread>

#include "bench/bench_support.h"
#include "config/mail_app.h"
#include "message/composer.h"
#include "platform/event_loop.h"
#include "platform/fs.h"
#include "transport/send_driver.h"
#include "ui/editor/mail_editor.h"

using namespace fennel;
using namespace fennel::bench;

namespace {

// Stands in for the send host: OpenStoredMail finds no window for any stored mail, so the send
// path gets nullptr.
class NoStoredMail : public SendHost {
 public:
  Window* OpenStoredMail(const std::string&) override { return nullptr; }
};

// Editor host with nothing to close or refresh, so the editor can be driven without a window.
class Host : public EditorHost {
 public:
  void CloseEditor() override {}
  void RefreshMailboxes() override {}
};

// An SMTP server that answers at once and throws the text away: what is
// left of the time is this program's.
class SinkServer {
 public:
  // Serve runs on its own thread from construction, so the send in the same thread can connect.
  // The listener is opened with a backlog of 1 and serves only a single connection.
  SinkServer() {
    listener_ = ListenOnLoopback(port, 1);
    thread_ = std::thread([this] { Serve(); });
  }
  // The join waits until Serve returns, that is until the one client has sent QUIT or closed the
  // connection, so the sink must outlive exactly one session.
  ~SinkServer() {
    thread_.join();
    close(listener_);
  }
  int port = 0;
  // Counts every byte read from the client, commands and message text alike.
  size_t bytes = 0;

 private:
  // Handles one SMTP session line by line. Every command but DATA and QUIT gets 250 at once. After
  // DATA it only looks for the end marker, so the time measured is the client's.
  void Serve() {
    int c = accept(listener_, nullptr, nullptr);
    auto say = [c](const char* s) { (void)!write(c, s, std::strlen(s)); };
    say("220 sink\r\n");
    std::string pending;
    bool data = false;
    char buf[1 << 16];
    for (;;) {
      ssize_t n = read(c, buf, sizeof buf);
      if (n <= 0) break;
      bytes += static_cast<size_t>(n);
      pending.append(buf, static_cast<size_t>(n));
      for (;;) {
        if (data) {
          size_t end = pending.find("\r\n.\r\n");
          if (end == std::string::npos) {
            // With no marker yet, only the last 4 bytes are kept: the 5-byte marker can straddle
            // two reads by at most 4 bytes, and the buffer stays small under a 20 MB body.
            if (pending.size() > 4) pending.erase(0, pending.size() - 4);
            break;
          }
          // Drops the text and the marker. Bytes after it stay in pending and are read as commands
          // by the continue below.
          pending.erase(0, end + 5);
          data = false;
          say("250 taken\r\n");
          continue;
        }
        size_t eol = pending.find("\r\n");
        if (eol == std::string::npos) break;
        std::string line = pending.substr(0, eol);
        pending.erase(0, eol + 2);
        if (line == "DATA") {
          data = true;
          // With the CRLF put in front, a client that sends ".\r\n" right after DATA still forms
          // the full "\r\n.\r\n" marker.
          pending.insert(0, "\r\n");  // the text may be empty
          say("354 go\r\n");
        } else if (line == "QUIT") {
          say("221 bye\r\n");
          close(c);
          return;
        } else {
          say("250 ok\r\n");
        }
      }
    }
    close(c);
  }
  int listener_ = -1;
  std::thread thread_;
};

// Results of one SendNow: wall time, peak resident memory minus the base given, and whether the
// SMTP session ended with SMTP_END_OK.
struct SendFigures {
  double seconds;
  long rssKb;
  bool ok;
};

// Builds a whole app around one editor and sends through it. The objects are made in dependency
// order: loop, receive host, animation, receive driver, send driver, editor. The destructors then
// run in reverse when the function returns.
SendFigures SendNow(const std::string& home, int port, const std::string& attachment, long baseKb) {
  Profile profile(home + "/Fennel.ini");
  QuietPrompter prompter;
  CMailApp app({profile, prompter, home});
  CUserInfo& u = app.user();
  u.userId = "taro";
  u.fullName = "山田太郎";
  u.mailAddress = "taro@example.jp";
  u.smtpServer = "127.0.0.1";
  u.smtpPort = port;
  u.mailDir = home + "/mail";
  u.serverTimeout = 1;
  MakeDirs(u.mailDir);
  PollEventLoop loop;
  NullReceiveHost receiveHost;
  AnimationWindow animation(loop, prompter);
  CReceiveDriver receive(app, loop, receiveHost, animation);
  NoStoredMail stored;
  CSendDriver sender(app, receive, stored);
  Host host;
  CMailEditor editor(app, loop, sender, host);
  editor.to = "jiro@example.jp";
  editor.subject = "大きな添付ファイル";
  editor.body = "資料を送ります。\r\n";
  editor.attachments = {attachment};
  // Timing starts after setup, so building the app is not counted.
  auto t0 = std::chrono::steady_clock::now();
  editor.SendNow();
  // Runs the loop until the editor leaves the Sending state, bounded by 60000. The RunUntil result
  // is not checked; ok reflects only lastEndCode.
  loop.RunUntil([&] { return editor.sendState() != CMailEditor::SendState::Sending; }, 60000);
  return {Seconds(t0), MaxRssKb() - baseKb, editor.lastEndCode() == CSmtpSocket::SMTP_END_OK};
}

}  // namespace

int main() {
  const std::string home = "/tmp/fnb-send-" + std::to_string(getpid());
  std::filesystem::create_directories(home + "/mail");
  const std::string attachment = home + "/資料 20MB.bin";
  {
    // Writes 20 blocks of 1 MiB. Each byte is the top byte of a linear congruential generator
    // seeded with 12345, so every run writes the same bytes. The file name holds non-ASCII text
    // and a space.
    std::ofstream out(ToFsPath(attachment), std::ios::binary);
    std::string block(1 << 20, '\0');
    uint32_t x = 12345;
    for (int mb = 0; mb < 20; ++mb) {
      for (char& c : block) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  // Peak memory before any composing. Every figure below is printed as the amount beyond this.
  const long base = MaxRssKb();
  std::printf("a mail with a 20 MB attachment (base of this program: %.1f MB)\n", base / 1024.0);

  {
    ComposeInput in;
    in.to = "jiro@example.jp";
    in.subject = "大きな添付ファイル";
    in.body = "資料を送ります。\r\n";
    in.attachments = {attachment};
    in.userName = "山田太郎";
    in.mailAddress = "taro@example.jp";
    in.popAccount = "taro";
    in.smtpServer = "127.0.0.1";
    in.mailDir = home + "/mail";
    auto t0 = std::chrono::steady_clock::now();
    // Composes straight from the input, without an app or network. The size printed is that of the
    // file at m.path.
    ComposedMessage m = ComposeMessage(in);
    double s = Seconds(t0);
    std::printf("  compose only            %6.0f ms  %5.1f MB beyond the base  (%s, %.1f MB written)\n", s * 1000,
                (MaxRssKb() - base) / 1024.0, m.ok ? "ok" : "FAILED",
                static_cast<double>(std::filesystem::file_size(m.path)) / (1024 * 1024));
  }
  {
    // Scoped so the sink's destructor joins its thread right after the one send that talks to it.
    SinkServer sink;
    SendFigures f = SendNow(home, sink.port, attachment, base);
    std::printf("  send now, fast sink     %6.0f ms  %5.1f MB beyond the base  (%s)\n", f.seconds * 1000,
                f.rssKb / 1024.0, f.ok ? "accepted" : "FAILED");
  }
  // Steps that need the project's servers are skipped, not failed, when they do not start.
  Servers servers;
  if (!servers.ok()) {
    std::printf("  (the project's servers did not start: run as root with ./scripts/deps done)\n");
  } else {
    SendFigures f = SendNow(home, servers.smtp, attachment, base);
    std::printf("  send now, aiosmtpd      %6.0f ms  %5.1f MB beyond the base  (%s)\n", f.seconds * 1000,
                f.rssKb / 1024.0, f.ok ? "accepted" : "FAILED");

    // The whole program, from its start to its end.
    const std::map<std::string, std::string> env = {
        {"FENNEL_HOME", home + "/cli"}, {"FENNEL_PROFILE_DIR", home + "/cli"}, {"FENNEL_PASSWORD", "pw"}};
    auto cli = [&](std::vector<std::string> args) {
      args.insert(args.begin(), {FENNEL_CLI_PATH, "--user", "taro"});
      return RunChild(args, env);
    };
    std::filesystem::create_directories(home + "/cli/mail");
    cli({"create-user"});
    cli({"set", "smtp_server=127.0.0.1", "smtp_port=" + std::to_string(servers.smtp), "mail_address=taro@example.jp",
         "mail_dir=" + home + "/cli/mail"});
    // A run that only prints settings gives the CLI's own peak memory, which is taken from the
    // send's peak below.
    ChildRun idle = cli({"settings"});
    ChildRun run = cli({"send", "--to", "jiro@example.jp", "--subject", "big", "--attach", ToFsPath(attachment)});
    std::printf("  fennel-cli send         %6.0f ms  %5.1f MB beyond its base of %.1f MB  (exit %d)\n",
                run.seconds * 1000, (run.maxRssKb - idle.maxRssKb) / 1024.0, idle.maxRssKb / 1024.0, run.exitCode);

    // The same, side by side: plain, and over STARTTLS with AUTH on the
    // submission server (medians of 3).
    const std::map<std::string, std::string> tlsEnv = {{"FENNEL_HOME", home + "/tls"},
                                                       {"FENNEL_PROFILE_DIR", home + "/tls"},
                                                       {"FENNEL_PASSWORD", "pw"},
                                                       {"FENNEL_TEST_CA_FILE", servers.dir() + "/tls/ca.pem"}};
    // Uses a separate home and profile directory, so the STARTTLS user is a second user with its
    // own settings.
    auto tlsCli = [&](std::vector<std::string> args) {
      args.insert(args.begin(), {FENNEL_CLI_PATH, "--user", "taro"});
      return RunChild(args, tlsEnv);
    };
    std::filesystem::create_directories(home + "/tls/mail");
    tlsCli({"create-user"});
    tlsCli({"set", "smtp_server=127.0.0.1", "smtp_port=" + std::to_string(servers.Port("smtp-starttls")),
            "smtp_security=starttls", "smtp_auth=password", "account=sender", "mail_password=pw-sender",
            "mail_address=taro@example.jp", "mail_dir=" + home + "/tls/mail"});
    std::vector<double> plain, tls;
    int exits = 0;
    // Plain and TLS sends alternate within each round, so both see the same conditions. Exit codes
    // are ORed, so any nonzero exit shows.
    for (int round = 0; round < 3; ++round) {
      ChildRun p = cli({"send", "--to", "jiro@example.jp", "--subject", "big", "--attach", ToFsPath(attachment)});
      ChildRun t = tlsCli({"send", "--to", "jiro@example.jp", "--subject", "big", "--attach", ToFsPath(attachment)});
      exits |= p.exitCode | t.exitCode;
      plain.push_back(p.seconds * 1000);
      tls.push_back(t.seconds * 1000);
    }
    std::printf("  fennel-cli send, plain  %6.0f ms; over STARTTLS with AUTH %6.0f ms (%.2fx; exit %d)\n",
                Median(plain), Median(tls), Median(tls) / Median(plain), exits);
  }
  // The error_code overload keeps a failed cleanup from throwing at exit.
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return 0;
}
