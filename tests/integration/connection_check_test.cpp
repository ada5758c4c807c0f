// The connection test of the settings windows against the real servers:
// Dovecot (plain, STLS, POP3S) and aiosmtpd (plain, STARTTLS with AUTH,
// implicit TLS with AUTH). It logs on and says so, or says why not, and
// the SMTP server never receives a mail from it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/event_loop.h"
#include "tests/integration/mail_servers.h"
#include "tests/support/loopback.h"
#include "ui/dialogs/connection_check.h"

namespace fennel {
namespace {

using test::MailServers;

// The tests' own authority trusted for the length of one test: the tests
// after it see the machine's trust alone again.
struct TestAuthority {
  TestAuthority() { setenv("FENNEL_TEST_CA_FILE", MailServers::CaFile().c_str(), 1); }
  ~TestAuthority() { unsetenv("FENNEL_TEST_CA_FILE"); }
};

ConnectionCheckTarget Target() {
  ConnectionCheckTarget t;
  t.popServer = "127.0.0.1";
  t.smtpServer = "127.0.0.1";
  t.account = "sender";  // the SMTP server's AUTH user, also a mailbox here
  t.password = "pw-sender";
  return t;
}

TEST(ConnectionCheckServers, LogsOnOverEachSecurityAndSendsNothing) {
  REQUIRE_MAIL_SERVERS();
  MailServers::AddUser("sender", "pw-sender");
  TestAuthority authority;
  struct Row {
    const char* name;
    Security pop;
    int popPort;
    Security smtp;
    SmtpAuth auth;
    int smtpPort;
    const char* says;
  };
  const Row rows[] = {
      {"plain", Security::None, MailServers::pop3Port(), Security::None, SmtpAuth::None, MailServers::smtpPort(),
       "○ ログオンできました。"},
      {"STLS, STARTTLS and AUTH", Security::StartTls, MailServers::pop3Port(), Security::StartTls,
       SmtpAuth::Password, MailServers::Port("smtp-starttls"), "STARTTLS で暗号化できました。"},
      {"POP3S, SMTPS and AUTH", Security::Tls, MailServers::Port("pop3s"), Security::Tls, SmtpAuth::Password,
       MailServers::Port("smtps"), "SSL/TLS で暗号化できました。"},
  };
  const size_t accepted = MailServers::Accepted().size();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PollEventLoop loop;
    CConnectionCheck check(loop, nullptr);
    ConnectionCheckTarget t = Target();
    t.security.pop = row.pop;
    t.popPort = row.popPort;
    t.security.smtp = row.smtp;
    t.security.smtpAuth = row.auth;
    t.smtpPort = row.smtpPort;
    const ConnectionCheckResult r = check.Run(t);
    EXPECT_TRUE(check.done());
    EXPECT_TRUE(r.popOk) << r.Text();
    EXPECT_TRUE(r.smtpOk) << r.Text();
    EXPECT_NE(r.Text().find(row.says), std::string::npos) << r.Text();
  }
  EXPECT_EQ(MailServers::Accepted().size(), accepted) << "a test sends no mail";
}

TEST(ConnectionCheckServers, RefusalsAreToldWithTheirReasons) {
  REQUIRE_MAIL_SERVERS();
  MailServers::AddUser("sender", "pw-sender");
  TestAuthority authority;
  PollEventLoop loop;
  {
    // A wrong password, to both.
    CConnectionCheck check(loop, nullptr);
    ConnectionCheckTarget t = Target();
    t.password = "wrong";
    t.security.smtp = Security::StartTls;
    t.security.smtpAuth = SmtpAuth::Password;
    t.smtpPort = MailServers::Port("smtp-starttls");
    t.popPort = MailServers::pop3Port();
    const ConnectionCheckResult r = check.Run(t);
    EXPECT_FALSE(r.popOk);
    EXPECT_FALSE(r.smtpOk);
    EXPECT_NE(r.Text().find("アカウント名かパスワードが違うため"), std::string::npos) << r.Text();
    EXPECT_NE(r.Text().find("認証（SMTP AUTH）に失敗しました（535"), std::string::npos) << r.Text();
    EXPECT_EQ(r.Text().find("wrong"), std::string::npos) << "no password in the report";
  }
  {
    // Nobody listens; a server that does not offer STARTTLS.
    CConnectionCheck check(loop, nullptr);
    ConnectionCheckTarget t = Target();
    t.popPort = test::UnusedLoopbackPort();
    t.security.smtp = Security::StartTls;
    t.smtpPort = MailServers::Port("smtp-notls");
    const ConnectionCheckResult r = check.Run(t);
    EXPECT_FALSE(r.popOk);
    EXPECT_FALSE(r.smtpOk);
    EXPECT_NE(r.Text().find("受信の設定を見直してください。"), std::string::npos) << r.Text();
    EXPECT_NE(r.Text().find("サーバーが STARTTLS に対応していません。"), std::string::npos) << r.Text();
  }
}

}  // namespace
}  // namespace fennel
