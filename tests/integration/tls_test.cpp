// Secure servers, tried with the whole program (fennel-cli): Dovecot over
// POP3S and STLS, aiosmtpd with STARTTLS, implicit TLS and AUTH required,
// servers with certificates that must not be trusted, and every refusal
// with its words. The servers' certificates come from the tests' own
// authority (FENNEL_TEST_CA_FILE); the machine's trust store is not touched.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/fs.h"
#include "platform/text.h"
#include "tests/integration/cli_user.h"
#include "tests/integration/mail_servers.h"
#include "tests/support/loopback.h"
#include "tests/support/temp_dir.h"
#include "transport/sasl.h"

namespace fennel {
namespace {

using test::MailServers;
using test::ProcessResult;

// The counter together with getpid keeps account names distinct across calls and across test
// processes; for example, process 4242 makes "tls4242x1" on its first call and "tls4242x2" on its
// second.
int counter = 0;
std::string FreshUser() { return "tls" + std::to_string(getpid()) + "x" + std::to_string(++counter); }

// Builds a minimal message with CRLF line ends, putting the id into the Message-ID, the Subject
// and the body so that each stored fixture can be told apart.
std::string Message(const std::string& id) {
  return "Message-ID: <" + id + "@example.jp>\r\nFrom: sender@example.jp\r\nTo: taro@example.jp\r\nSubject: " + id +
         "\r\nDate: Mon, 07 Dec 2026 09:00:00 +0900\r\n\r\nbody of " + id + "\r\n";
}

// A user whose servers are the tests' own, trusting the tests' authority.
struct SecureUser {
  // The cli member is built from home.path(), which works because home is declared before cli.
  // Without the FENNEL_TEST_CA_FILE variable, the servers' certificates are not trusted; the
  // stranger user relies on this. The defaults give the account "sender" with password
  // "pw-sender", which the submission tests later expect to see as the authenticated user.
  explicit SecureUser(bool trustTheTestAuthority = true) : cli(home.path()) {
    if (trustTheTestAuthority) cli.SetEnv("FENNEL_TEST_CA_FILE", MailServers::CaFile());
    EXPECT_EQ(cli.Cli({"create-user"}).exitCode, 0);
    MakeDirs(home / "mail");
    Set({"pop_server=127.0.0.1", "smtp_server=127.0.0.1", "mail_address=taro@example.jp", "account=sender",
         "mail_password=pw-sender", "mail_dir=" + home / "mail", "server_timeout=1"});
  }
  // Puts "set" in front so that every key=value pair goes to a single set command. A failure is
  // reported with stderr but does not stop the test.
  void Set(std::vector<std::string> settings) {
    settings.insert(settings.begin(), "set");
    ProcessResult r = cli.Cli(settings);
    EXPECT_EQ(r.exitCode, 0) << r.err;
  }
  // The strings in before come ahead of the send subcommand, so options such as
  // --trust-fingerprint are given before "send".
  ProcessResult Send(const std::string& subject, std::vector<std::string> before = {}) {
    std::vector<std::string> args = before;
    for (const char* a : {"send", "--to", "hanako@example.jp", "--subject"}) args.push_back(a);
    args.push_back(subject);
    return cli.Cli(args, 60000);
  }
  // Counts the entries in the unsent folder as lines of the list output.
  int Unsent() { return Count(cli.Cli({"list", Cp932ToUtf8("未送信フォルダ")}).out); }
  // Counts newline characters, so "a\nb\n" gives 2, and a last line without a newline is not
  // counted.
  static int Count(const std::string& listing) {
    int n = 0;
    for (char c : listing) n += c == '\n';
    return n;
  }
  // Must stay declared above cli, because members are constructed in declaration order and cli's
  // constructor reads home.path().
  test::TempDir home;
  CliUser cli;
};

// The first receive runs over implicit TLS on the pop3s port. The second switches to STLS on the
// plain POP3 port after a second message is added, so the inbox count goes from 1 to 2.
TEST(TlsTest, ReceiveOverPop3sAndStls) {
  REQUIRE_MAIL_SERVERS();
  const std::string account = FreshUser();
  MailServers::AddUser(account, "pw-" + account);
  MailServers::AddMessage(account, Message("over-pop3s"), "0001.m");
  SecureUser u;
  u.Set({"account=" + account, "mail_password=pw-" + account, "pop_security=tls",
         "pop_port=" + std::to_string(MailServers::Port("pop3s"))});
  ProcessResult r = u.cli.Cli({"receive"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(SecureUser::Count(u.cli.Cli({"list", Cp932ToUtf8("受信フォルダ")}).out), 1);

  MailServers::AddMessage(account, Message("over-stls"), "0002.m");
  u.Set({"pop_security=starttls", "pop_port=" + std::to_string(MailServers::pop3Port())});
  r = u.cli.Cli({"receive"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(SecureUser::Count(u.cli.Cli({"list", Cp932ToUtf8("受信フォルダ")}).out), 2);
  // Checks that the security mode set through set is persisted and reported by the settings
  // command.
  EXPECT_NE(u.cli.Cli({"settings"}).out.find("pop_security = starttls"), std::string::npos);

  // Without the tests' authority the same server is a stranger: refused
  // with its reason and fingerprint, then taken once named, and then
  // remembered.
  SecureUser stranger(/*trustTheTestAuthority=*/false);
  // Uses the same account as the first user, so the mailbox already holds both messages.
  stranger.Set({"account=" + account, "mail_password=pw-" + account, "pop_security=tls",
                "pop_port=" + std::to_string(MailServers::Port("pop3s"))});
  r = stranger.cli.Cli({"receive"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("[POP_TLS_NG]"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(Cp932ToUtf8("発行者を確認できません")), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(MailServers::Fingerprint("good")), std::string::npos) << r.err;
  // The fingerprint is named only on this run. The following plain receive succeeding shows that
  // the trust was stored.
  r = stranger.cli.Cli({"--trust-fingerprint", MailServers::Fingerprint("good"), "receive"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  r = stranger.cli.Cli({"receive"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(SecureUser::Count(stranger.cli.Cli({"list", Cp932ToUtf8("受信フォルダ")}).out), 2);
}

TEST(TlsTest, SendThroughSubmissionAndImplicitTls) {
  REQUIRE_MAIL_SERVERS();
  struct Row {
    const char* name;
    std::vector<std::string> settings;
  };
  // Shared by the first and third rows, which both reach the STARTTLS server.
  const std::string starttls = "smtp_port=" + std::to_string(MailServers::Port("smtp-starttls"));
  const Row rows[] = {
      {"587, STARTTLS and AUTH", {starttls, "smtp_security=starttls", "smtp_auth=password"}},
      {"465, implicit TLS and AUTH",
       {"smtp_port=" + std::to_string(MailServers::Port("smtps")), "smtp_security=tls", "smtp_auth=password"}},
      {"STARTTLS and an OAuth2 token", {starttls, "smtp_security=starttls", "smtp_auth=oauth2",
                                         "oauth2_command=echo token-sender"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets a fresh user and home, so settings from one row never carry into the next.
    SecureUser u;
    u.Set(row.settings);
    // Taken before sending, so only the message from this run is counted against the server's
    // accepted list.
    const size_t before = MailServers::Accepted().size();
    ProcessResult r = u.Send(row.name);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> accepted = MailServers::Accepted();
    ASSERT_EQ(accepted.size(), before + 1);
    // The newest accepted entry belongs to this run. Its envelope must record a TLS session and
    // authentication as "sender", including in the OAuth2 row, where the account setting is still
    // "sender".
    const std::string envelope = MailServers::EnvelopeOf(accepted.back());
    EXPECT_NE(envelope.find("\"tls\": true"), std::string::npos) << envelope;
    EXPECT_NE(envelope.find("\"auth\": \"sender\""), std::string::npos) << envelope;
    EXPECT_EQ(u.Unsent(), 0);
  }
}

// Every refusal: the run ends with its tag and reason, nothing is sent, the
// mail stays in 未送信フォルダ. A certificate refused is taken when its
// fingerprint is named.
TEST(TlsTest, EveryRefusalSaysWhy) {
  REQUIRE_MAIL_SERVERS();
  struct Row {
    const char* name;
    const char* port;
    std::vector<std::string> settings;
    std::vector<const char*> says;  // in what fennel-cli prints
    const char* certificate;        // trusted by fingerprint afterwards
  };
  // Two rows share the smtp-notls server. Only the three certificate rows set certificate; the
  // others end after the common checks.
  const std::vector<Row> rows = {
      {"wrong password", "smtp-starttls", {"smtp_security=starttls", "smtp_auth=password", "mail_password=wrong"},
       {"[AUTH_NG]", "535"}, nullptr},
      {"no STARTTLS offered", "smtp-notls", {"smtp_security=starttls"}, {"[STARTTLS_NG]", "STARTTLS"}, nullptr},
      {"no AUTH offered", "smtp-notls", {"smtp_auth=password"}, {"[AUTH_NG]", "AUTH"}, nullptr},
      {"STARTTLS refused", "smtp-refuse-starttls", {"smtp_security=starttls"}, {"[STARTTLS_NG]", "454"}, nullptr},
      {"password in the clear not allowed", "smtp-auth-plain", {"smtp_auth=password"},
       {"[AUTH_NG]", "暗号化されていない接続"}, nullptr},
      {"another server's certificate", "smtp-bad-wronghost", {"smtp_security=tls"}, {"[TLS_NG]", "別のサーバー"},
       "wronghost"},
      {"expired certificate", "smtp-bad-expired", {"smtp_security=tls"}, {"[TLS_NG]", "有効期限"}, "expired"},
      {"self-signed certificate", "smtp-bad-selfsigned", {"smtp_security=tls"}, {"[TLS_NG]", "自己署名"},
       "selfsigned"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SecureUser u;
    // Copied because the row is const; the port for this row is appended to the copy.
    std::vector<std::string> settings = row.settings;
    settings.push_back("smtp_port=" + std::to_string(MailServers::Port(row.port)));
    u.Set(settings);
    const size_t before = MailServers::Accepted().size();
    ProcessResult r = u.Send(row.name);
    EXPECT_EQ(r.exitCode, 1) << r.err;
    for (const char* text : row.says) EXPECT_NE(r.err.find(Cp932ToUtf8(text)), std::string::npos) << text << "\n" << r.err;
    // The first row sets the password to "wrong", but for every other row this checks that the
    // default password never shows up in stderr.
    EXPECT_EQ(r.err.find("pw-sender"), std::string::npos) << "a password in the output";
    EXPECT_EQ(MailServers::Accepted().size(), before);
    // The refused message must still be waiting in the unsent folder.
    EXPECT_EQ(u.Unsent(), 1);
    if (!row.certificate) continue;
    const std::string fp = MailServers::Fingerprint(row.certificate);
    EXPECT_NE(r.err.find(fp), std::string::npos) << "the fingerprint to trust is shown";
    // The retry uses the same user, naming the fingerprint printed by the refused run. The server
    // must now accept exactly one more message.
    r = u.Send(row.name, {"--trust-fingerprint", fp});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(MailServers::Accepted().size(), before + 1);
  }
  // Allowed for this server, the password goes in the clear.
  SecureUser allowed;
  // smtp_plain_auth=1 lifts the refusal that the "password in the clear not allowed" row hit on
  // this same server.
  allowed.Set({"smtp_auth=password", "smtp_plain_auth=1",
               "smtp_port=" + std::to_string(MailServers::Port("smtp-auth-plain"))});
  ProcessResult r = allowed.Send("allowed");
  EXPECT_EQ(r.exitCode, 0) << r.err;
}

// POP3 with an OAuth2 token (Dovecot here has no OAuth2 of its own: a
// small server that knows the one token): the token from the command goes
// out in AUTH XOAUTH2; refused, the server's reasons are answered empty and
// the run ends with its box.
TEST(TlsTest, PopLogonWithAnOAuth2Token) {
  // Runs once with the token the fake server accepts and once with a stale token.
  for (bool good : {true, false}) {
    SCOPED_TRACE(good ? "accepted" : "refused");
    int port = 0;
    // ListenOnLoopback fills in port with the port that was bound.
    const int listener = test::ListenOnLoopback(port);
    std::vector<std::string> heard;
    // The thread writes to heard by reference. The test reads heard only after join, so the two
    // never touch it at the same time.
    std::thread server([&] {
      pollfd p{listener, POLLIN, 0};
      // If the client never connects within 20 seconds, the thread returns with heard empty, and
      // the later ASSERT_FALSE reports it.
      if (poll(&p, 1, 20000) != 1) return;
      const int c = accept(listener, nullptr, nullptr);
      auto say = [c](const std::string& s) { (void)!write(c, s.data(), s.size()); };
      // Reads one byte at a time up to LF and strips a trailing CR. End of stream also ends the
      // read, returning whatever was gathered, often an empty line.
      auto hear = [c] {
        std::string line;
        char ch;
        while (read(c, &ch, 1) == 1 && ch != '\n') line.push_back(ch);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
      };
      say("+OK ready\r\n");
      // Caps the dialogue at 8 client lines, so a client that never sends QUIT cannot keep the
      // thread alive.
      for (int i = 0; i < 8; ++i) {
        const std::string line = hear();
        heard.push_back(line);
        // An empty line after the first is the client's empty answer to the challenge, which this
        // server answers with -ERR. An empty first line falls through to the last branch and ends
        // the session.
        if (line.empty() && heard.size() > 1) {
          say("-ERR [AUTH] token not valid\r\n");
        } else if (line.rfind("AUTH XOAUTH2 ", 0) == 0) {
          say(line == "AUTH XOAUTH2 " + XOAuth2Response("sender", "token-sender") ? "+OK logged in\r\n"
                                                                                   : "+ eyJzdGF0dXMiOiI0MDEifQ==\r\n");
        } else if (line == "STAT") {
          say("+OK 0 0\r\n");
        } else {
          say("+OK\r\n");
          // QUIT, or an empty line caused by end of stream, ends the session.
          if (line == "QUIT" || line.empty()) break;
        }
      }
      close(c);
    });
    SecureUser u;
    u.Set({"pop_port=" + std::to_string(port), "pop_login=oauth2",
           std::string("oauth2_command=echo ") + (good ? "token-sender" : "stale-token")});
    ProcessResult r = u.cli.Cli({"receive", "--stop-on-error"}, 30000);
    // Joined before the listener is closed and before heard is read.
    server.join();
    close(listener);
    EXPECT_EQ(r.exitCode, good ? 0 : 1) << r.err;
    ASSERT_FALSE(heard.empty());
    // The first command must be the AUTH XOAUTH2 line, with no USER or PASS before it.
    EXPECT_EQ(heard[0].rfind("AUTH XOAUTH2 ", 0), 0u) << "no USER, no PASS";
    // Whether accepted or refused, the client must finish with QUIT.
    EXPECT_EQ(heard.back(), "QUIT");
    if (!good) {
      EXPECT_NE(r.err.find("[POP_AUTH_NG]"), std::string::npos) << r.err;
    }
    // No "token" anywhere in stderr. This excludes the token text itself and also the server's
    // "token not valid" reply, which therefore must not be printed verbatim.
    EXPECT_EQ(r.err.find("token"), std::string::npos) << "a token in the output: " << r.err;
  }
}

}  // namespace
}  // namespace fennel
