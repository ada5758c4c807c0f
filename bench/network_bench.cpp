// Receiving over a network that is not loopback-fast: the project's Dovecot
// behind a relay that holds data a fixed time each way (10 ms by default,
// so 20 ms a round trip), plain and over POP3S, with fennel-cli, mpop and
// fetchmail side by side in one run. Each client takes N new 10 KB
// messages (leave on server), then checks again with all of them known;
// then a batch of 50 unsent mails through the SMTP server and the relay.
// Prints a table; asserts nothing. Needs root (Dovecot).
//   network_bench [--messages N] [--delay MS] [--batch-only] [--cli PATH] [--smtp-port P]
// (--cli measures another fennel-cli, an older build for instance;
// --smtp-port sends the batch to another SMTP server on 127.0.0.1, one that
// pipelines for instance: the project's server does not.)
#include <sys/stat.h>

#include <algorithm>

#include "bench/bench_support.h"
#include "bench/latency_proxy.h"

using namespace fennel::bench;

namespace {

std::string Message(int i) {
  std::string m = "Message-ID: <net" + std::to_string(i) + "@example.jp>\r\nFrom: sender" + std::to_string(i) +
                  "@example.jp\r\nTo: taro@example.jp\r\nSubject: message " + std::to_string(i) +
                  "\r\nDate: Mon, 07 Dec 2026 09:00:00 +0900\r\n\r\n";
  while (m.size() < 10 * 1024) m += "A line of the body of a benchmark message, number " + std::to_string(i) + ".\r\n";
  return m;
}

struct Pair {
  double fresh = -1;  // ms, all new
  double known = -1;  // ms, all known
  int exits = 0;
};

std::string Cell(const Pair& p) {
  char buf[64];
  if (p.fresh < 0) return "      (not installed)";
  std::snprintf(buf, sizeof buf, "%7.0f /%6.0f%s", p.fresh, p.known, p.exits ? " !" : "  ");
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  int messages = 200, delay = 10;
  bool batchOnly = false;
  std::string cliPath = FENNEL_CLI_PATH;
  int smtpPort = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--batch-only") batchOnly = true;
    if (i + 1 >= argc) continue;
    if (a == "--messages") messages = std::atoi(argv[++i]);
    if (a == "--delay") delay = std::atoi(argv[++i]);
    if (a == "--cli") cliPath = argv[++i];
    if (a == "--smtp-port") smtpPort = std::atoi(argv[++i]);
  }
  Servers servers;
  if (!servers.ok()) {
    std::printf("the project's servers did not start: run as root with ./scripts/deps done\n");
    return 1;
  }
  if (!batchOnly) FillBenchMailbox(servers, messages, Message);
  const std::string home = "/tmp/fnb-net-" + std::to_string(getpid());
  const std::string ca = servers.dir() + "/tls/ca.pem";
  std::printf("%d new messages of 10 KB, then the same check with all known (ms; \"!\": a run failed)\n", messages);
  std::printf("%-6s %-6s %-21s %-21s %-21s\n", "", "delay", "fennel-cli new/known", "mpop new/known",
              "fetchmail new/known");
  int round = 0;
  for (const bool tls : {false, true}) {
    for (const int ms : {0, delay}) {
      if (batchOnly) break;
      ++round;
      const int target = tls ? servers.Port("pop3s") : servers.pop3;
      LatencyProxy proxy(target, ms);
      const int port = ms == 0 ? target : proxy.port;
      const std::string dir = home + "/r" + std::to_string(round);
      std::filesystem::create_directories(dir + "/mail");

      Pair fennel;
      {
        const std::map<std::string, std::string> env = {{"FENNEL_HOME", dir},
                                                        {"FENNEL_PROFILE_DIR", dir},
                                                        {"FENNEL_PASSWORD", "pw"},
                                                        {"FENNEL_TEST_CA_FILE", ca}};
        auto cli = [&](std::vector<std::string> args) {
          args.insert(args.begin(), {cliPath, "--user", "taro"});
          return RunChild(args, env);
        };
        cli({"create-user"});
        cli({"set", "pop_server=127.0.0.1", "pop_port=" + std::to_string(port), "account=bench",
             "mail_password=pw-bench", "leave_on_server=1", "mail_dir=" + dir + "/mail",
             std::string("pop_security=") + (tls ? "tls" : "none")});
        ChildRun a = cli({"receive"});
        ChildRun b = cli({"receive"});
        fennel = {a.seconds * 1000, b.seconds * 1000, a.exitCode | b.exitCode};
      }
      Pair mpop;
      if (std::filesystem::exists("/usr/bin/mpop")) {
        const std::vector<std::string> run = MpopFor(dir + "/mpop", port, tls ? ca : "");
        ChildRun a = RunChild(run, {});
        ChildRun b = RunChild(run, {});
        mpop = {a.seconds * 1000, b.seconds * 1000, a.exitCode | b.exitCode};
      }
      Pair fetchmail;
      if (std::filesystem::exists("/usr/bin/fetchmail")) {
        const std::string rc = dir + "/fetchmailrc";
        std::ofstream(rc) << "set no bouncemail\npoll 127.0.0.1 service " << port
                          << " proto pop3 uidl\n  user \"bench\" password \"pw-bench\"\n  keep\n"
                          << (tls ? "  ssl sslcertck sslcertfile \"" + ca + "\" sslcommonname localhost\n"
                                  : "  sslproto \"\"\n");  // no STLS of its own accord on the plain port
        chmod(rc.c_str(), 0600);
        const std::vector<std::string> args = {"/usr/bin/fetchmail", "-f", rc, "--idfile", dir + "/fetchids",
                                               "--bsmtp", dir + "/fetched.bsmtp", "--nosyslog"};
        ChildRun a = RunChild(args, {{"HOME", dir}});
        ChildRun b = RunChild(args, {{"HOME", dir}});
        // fetchmail ends with 1 when there was nothing new.
        fetchmail = {a.seconds * 1000, b.seconds * 1000, a.exitCode | (b.exitCode == 1 ? 0 : b.exitCode)};
      }
      std::printf("%-6s %3d ms %-21s %-21s %-21s\n", tls ? "POP3S" : "plain", ms, Cell(fennel).c_str(),
                  Cell(mpop).c_str(), Cell(fetchmail).c_str());
      std::fflush(stdout);
    }
  }
  // A batch of 未送信フォルダ through the same relay: 50 mails saved, then
  // fennel-cli send-unsent (one connection for the batch).
  const int smtp = smtpPort > 0 ? smtpPort : servers.smtp;
  std::printf("\na batch of 50 unsent mails to %s (fennel-cli send-unsent)\n",
              smtpPort > 0 ? ("the SMTP server on port " + std::to_string(smtpPort)).c_str() : "the project's SMTP server");
  for (const int ms : {0, delay}) {
    LatencyProxy proxy(smtp, ms);
    const std::string dir = home + "/batch" + std::to_string(ms);
    std::filesystem::create_directories(dir + "/mail");
    const std::map<std::string, std::string> env = {
        {"FENNEL_HOME", dir}, {"FENNEL_PROFILE_DIR", dir}, {"FENNEL_PASSWORD", "pw"}};
    auto cli = [&](std::vector<std::string> args) {
      args.insert(args.begin(), {cliPath, "--user", "taro"});
      return RunChild(args, env);
    };
    cli({"create-user"});
    cli({"set", "smtp_server=127.0.0.1", "smtp_port=" + std::to_string(ms == 0 ? smtp : proxy.port),
         "mail_address=taro@example.jp", "mail_dir=" + dir + "/mail"});
    for (int i = 0; i < 50; ++i) cli({"save", "--to", "hanako@example.jp", "--subject", "batch " + std::to_string(i)});
    ChildRun run = cli({"send-unsent"});
    std::printf("  %3d ms each way   %7.0f ms  (exit %d)\n", ms, run.seconds * 1000, run.exitCode);
  }
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return 0;
}
