// The connection test against scripted servers: each row of a dialogue is
// what the server says (S:), what the client must say next (C:), the TLS
// handshake's outcome, or the server hanging up. Every dialogue must be
// used up, end in QUIT, and never reach MAIL FROM.
#include "ui/dialogs/connection_check.h"

#include <gtest/gtest.h>

#include <deque>

#include "platform/clock.h"

namespace fennel {
namespace {

// One server's side of a test: connects false makes Connect fail before any row is read, rows are
// used up from the front, and sent keeps every line the client wrote with its CRLF stripped, so a
// case can check that the last one is QUIT.
struct Dialogue {
  bool connects = true;
  std::deque<std::string> rows;
  std::vector<std::string> sent;
};

// Plays a Dialogue as the check's channel: client lines are matched against "C: " rows, StartTls
// consumes a "TLS " row, and server rows reach the sink only through tasks posted to the loop.
class ScriptedChannel : public LineChannel {
 public:
  ScriptedChannel(EventLoop& loop, Dialogue& d, LineSink& sink) : loop_(loop), d_(d), sink_(sink) {}
  // Host and port are ignored; after connecting, the server's rows up to the client's first turn
  // are queued, e.g. "+OK ready" in the plain POP3 script, stopping at "C: USER taro".
  bool Connect(const std::string&, int) override {
    if (!d_.connects) return false;
    open_ = true;
    PlayServer();
    return true;
  }
  // The line is recorded before it is matched, so a line that breaks the script still shows up in
  // sent.
  void Send(std::string_view bytes) override {
    std::string line(bytes);
    EXPECT_TRUE(line.size() >= 2 && line.substr(line.size() - 2) == "\r\n") << line;
    line.resize(line.size() - 2);
    d_.sent.push_back(line);
    // rfind with position 0 is a prefix test: any line that starts with MAIL FROM fails the test.
    EXPECT_EQ(line.rfind("MAIL FROM", 0), std::string::npos) << "a test never sends mail";
    // A client line where the script expects a server line, a TLS outcome or nothing fails the
    // test and leaves the row in place, so Run's leftover check reports it as well.
    if (d_.rows.empty() || d_.rows.front().rfind("C: ", 0) != 0) {
      ADD_FAILURE() << "the client sent \"" << line << "\" where the script has "
                    << (d_.rows.empty() ? "nothing" : d_.rows.front());
      return;
    }
    EXPECT_EQ(d_.rows.front().substr(3), line);
    d_.rows.pop_front();
    // The server's answer to this line is queued here and delivered only when the loop runs.
    PlayServer();
  }
  void Close() override { open_ = false; }
  // An "ok" outcome marks the link encrypted and plays the rows after it, which for implicit TLS
  // is the greeting. Any other outcome fills why with the certificate message that the failure
  // table expects, and returns Refused for "refused" and Failed otherwise.
  TlsResult StartTls(std::string& why) override {
    if (d_.rows.empty() || d_.rows.front().rfind("TLS ", 0) != 0) {
      ADD_FAILURE() << "TLS started where the script has " << (d_.rows.empty() ? "nothing" : d_.rows.front());
      return TlsResult::Failed;
    }
    const std::string outcome = d_.rows.front().substr(4);
    d_.rows.pop_front();
    if (outcome == "ok") {
      encrypted_ = true;
      PlayServer();
      return TlsResult::Ok;
    }
    why = "証明書を信頼できません。";
    return outcome == "refused" ? TlsResult::Refused : TlsResult::Failed;
  }
  bool encrypted() const override { return encrypted_; }

 private:
  // The server's lines up to the client's next turn, from the loop.
  void PlayServer() {
    // The lines are gathered first and handed over in one posted task, so the sink never hears a
    // reply from inside Connect, Send or StartTls.
    std::vector<std::string> lines;
    bool hangUp = false;
    // The turn ends at a "C: " or "TLS " row, or right after CLOSE, whichever comes first.
    while (!d_.rows.empty() && (d_.rows.front().rfind("S: ", 0) == 0 || d_.rows.front() == "CLOSE")) {
      if (d_.rows.front() == "CLOSE") hangUp = true;
      else lines.push_back(d_.rows.front().substr(3));
      d_.rows.pop_front();
      if (hangUp) break;
    }
    // With nothing to say no task is posted: this is how a silent server is scripted.
    if (lines.empty() && !hangUp) return;
    // The lines are captured by value; the channel itself is captured by pointer and must still
    // exist when the loop runs the task.
    loop_.Post([this, lines, hangUp] {
      for (const std::string& l : lines)
        if (open_) sink_.OnLine(l, false);
      // OnClosed is reported at most once, and not after the client has closed the channel itself.
      if (hangUp && open_) {
        open_ = false;
        sink_.OnClosed();
      }
    });
  }

  EventLoop& loop_;
  Dialogue& d_;
  LineSink& sink_;
  bool open_ = false;
  bool encrypted_ = false;
};

class ConnectionCheckTest : public testing::Test {
 protected:
  // The first channel gets the POP3 script if it has rows; every other channel gets the SMTP one.
  // A case with an empty POP3 script therefore sends its first channel to SMTP. After the posted
  // work has run, the check must be done and both scripts used up.
  ConnectionCheckResult Run(const ConnectionCheckTarget& t) {
    CConnectionCheck check(loop, nullptr, [this](LineSink& sink) {
      Dialogue& d = used_ == 0 && !pop.rows.empty() ? pop : smtp;
      ++used_;
      return std::unique_ptr<LineChannel>(new ScriptedChannel(loop, d, sink));
    });
    // This is the name each script expects after EHLO and HELO.
    check.heloName = "client.example.jp";
    check.Start(t);
    loop.RunPosted();
    EXPECT_TRUE(check.done());
    EXPECT_TRUE(pop.rows.empty()) << "left in the POP3 script: " << (pop.rows.empty() ? "" : pop.rows.front());
    EXPECT_TRUE(smtp.rows.empty()) << "left in the SMTP script: " << (smtp.rows.empty() ? "" : smtp.rows.front());
    return check.result();
  }
  // No ports or security are set, so every test that needs them sets them on its own copy.
  static ConnectionCheckTarget Target() {
    ConnectionCheckTarget t;
    t.popServer = "pop.example.jp";
    t.smtpServer = "smtp.example.jp";
    t.account = "taro";
    t.password = "secret";
    return t;
  }
  static bool Says(const ConnectionCheckResult& r, const std::string& words) {
    return r.Text().find(words) != std::string::npos;
  }

  ManualClock clock;
  ManualEventLoop loop{clock};
  Dialogue pop, smtp;
  int used_ = 0;
};

TEST_F(ConnectionCheckTest, PlainLogonsBothWork) {
  // The POP3 logon order is USER then PASS; the client quits after PASS succeeds.
  pop.rows = {"S: +OK ready", "C: USER taro", "S: +OK", "C: PASS secret", "S: +OK logged in", "C: QUIT", "S: +OK bye"};
  smtp.rows = {"S: 220 smtp ready", "C: EHLO client.example.jp", "S: 250-smtp.example.jp", "S: 250 8BITMIME",
               "C: QUIT", "S: 221 bye"};
  const ConnectionCheckResult r = Run(Target());
  EXPECT_TRUE(r.popTried && r.popOk);
  EXPECT_TRUE(r.smtpTried && r.smtpOk);
  EXPECT_TRUE(Says(r, "受信（POP3）サーバー pop.example.jp:110（なし）")) << r.Text();
  EXPECT_TRUE(Says(r, "○ ログオンできました。"));
  EXPECT_TRUE(Says(r, "受信の設定は使えます。"));
  EXPECT_TRUE(Says(r, "送信の設定は使えます。"));
}

// Against this script, STARTTLS on both servers and a password AUTH pass only if the client
// repeats EHLO after the handshake and sends the AUTH line exactly as written.
TEST_F(ConnectionCheckTest, SecureLogonsWithAuthStopBeforeMail) {
  ConnectionCheckTarget t = Target();
  t.popPort = 110;
  t.smtpPort = 587;
  t.security.pop = Security::StartTls;
  t.security.smtp = Security::StartTls;
  t.security.smtpAuth = SmtpAuth::Password;
  // Here the "TLS ok" row falls between the server's +OK to STLS and the client's USER, so the
  // handshake must come before the logon.
  pop.rows = {"S: +OK ready", "C: STLS", "S: +OK begin", "TLS ok", "C: USER taro", "S: +OK", "C: PASS secret",
              "S: +OK", "C: QUIT", "S: +OK"};
  smtp.rows = {"S: 220 ready", "C: EHLO client.example.jp", "S: 250-smtp", "S: 250 STARTTLS", "C: STARTTLS",
               "S: 220 go ahead", "TLS ok", "C: EHLO client.example.jp", "S: 250-smtp", "S: 250 AUTH PLAIN LOGIN",
               "C: AUTH PLAIN AHRhcm8Ac2VjcmV0", "S: 235 ok", "C: QUIT", "S: 221 bye"};
  const ConnectionCheckResult r = Run(t);
  EXPECT_TRUE(r.popOk) << r.Text();
  EXPECT_TRUE(r.smtpOk) << r.Text();
  EXPECT_TRUE(Says(r, "STLS で暗号化できました。"));
  EXPECT_TRUE(Says(r, "STARTTLS で暗号化できました。"));
  EXPECT_TRUE(Says(r, "認証（SMTP AUTH PLAIN）できました。"));
}

TEST_F(ConnectionCheckTest, ImplicitTlsAndLoginChallenges) {
  ConnectionCheckTarget t = Target();
  t.security.pop = Security::Tls;
  t.security.smtp = Security::Tls;
  t.security.smtpAuth = SmtpAuth::Password;
  // Because a separate SMTP user name is set, the first LOGIN answer the script expects belongs to
  // that name rather than to the account.
  t.security.smtpUser = "smtp-user";
  // With implicit TLS the handshake row comes before the greeting, and no STLS command is sent.
  pop.rows = {"TLS ok", "S: +OK ready", "C: USER taro", "S: +OK", "C: PASS secret", "S: +OK", "C: QUIT", "S: +OK"};
  smtp.rows = {"TLS ok", "S: 220 ready", "C: EHLO client.example.jp", "S: 250 AUTH LOGIN", "C: AUTH LOGIN",
               "S: 334 VXNlcm5hbWU6", "C: c210cC11c2Vy", "S: 334 UGFzc3dvcmQ6", "C: c2VjcmV0", "S: 235 ok",
               "C: QUIT", "S: 221 bye"};
  const ConnectionCheckResult r = Run(t);
  EXPECT_TRUE(r.popOk && r.smtpOk) << r.Text();
  EXPECT_TRUE(Says(r, "SSL/TLS で暗号化できました。"));
}

TEST_F(ConnectionCheckTest, FailuresAreToldInPlainWordsAndEndWithQuit) {
  // In each case, setup changes the default target, and words must appear somewhere in the result
  // text.
  struct Case {
    const char* name;
    std::deque<std::string> pop, smtp;
    void (*setup)(ConnectionCheckTarget&);
    bool popOk, smtpOk;
    const char* words;
  } cases[] = {
      {"wrong password",
       {"S: +OK ready", "C: USER taro", "S: +OK", "C: PASS secret", "S: -ERR [AUTH] Authentication failed.", "C: QUIT",
        "S: +OK"},
       {"S: 220 ready", "C: EHLO client.example.jp", "S: 250 ok", "C: QUIT", "S: 221"},
       [](ConnectionCheckTarget&) {}, false, true,
       "アカウント名かパスワードが違うため、ログオンできませんでした（-ERR [AUTH] Authentication failed.）。"},
      {"no STARTTLS offered",
       {"S: +OK ready", "C: USER taro", "S: +OK", "C: PASS secret", "S: +OK", "C: QUIT", "S: +OK"},
       {"S: 220 ready", "C: EHLO client.example.jp", "S: 250 ok", "C: QUIT", "S: 221"},
       [](ConnectionCheckTarget& t) { t.security.smtp = Security::StartTls; }, true, false,
       "サーバーが STARTTLS に対応していません。"},
      {"STLS refused",
       {"S: +OK ready", "C: STLS", "S: -ERR no", "C: QUIT", "S: +OK"},
       {},
       [](ConnectionCheckTarget& t) {
         // An empty SMTP script and a cleared SMTP server mean only POP3 runs; after the STLS
         // refusal the client still has to send QUIT.
         t.security.pop = Security::StartTls;
         t.smtpServer.clear();
       },
       false, false, "サーバーが STLS（暗号化）に応じませんでした。"},
      {"certificate refused: QUIT inside TLS",
       {"TLS refused", "C: QUIT", "S: +OK"},
       {},
       [](ConnectionCheckTarget& t) {
         // Even after the certificate is refused, the script expects QUIT and its answer.
         t.security.pop = Security::Tls;
         t.smtpServer.clear();
       },
       false, false, "証明書を信頼できません。"},
      {"AUTH refused",
       {},
       {"S: 220 ready", "C: EHLO client.example.jp", "S: 250-x", "S: 250 AUTH CRAM-MD5", "C: AUTH CRAM-MD5",
        "S: 334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+",
        "C: dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw", "S: 535 5.7.8 no", "C: QUIT", "S: 221"},
       [](ConnectionCheckTarget& t) {
         // With no POP3 server and an empty POP3 script, Run sends the first channel to the SMTP
         // script.
         t.popServer.clear();
         t.account = "tim";  // the example of RFC 2195
         t.password = "tanstaaftanstaaf";
         t.security.smtpAuth = SmtpAuth::Password;
       },
       false, false, "認証（SMTP AUTH）に失敗しました（535 5.7.8 no）。"},
      {"password in the clear refused by us",
       {},
       {"S: 220 ready", "C: EHLO client.example.jp", "S: 250 AUTH PLAIN LOGIN", "C: QUIT", "S: 221"},
       [](ConnectionCheckTarget& t) {
         // The server offers only PLAIN and LOGIN on an unencrypted link, so the client quits
         // without trying AUTH.
         t.popServer.clear();
         t.security.smtpAuth = SmtpAuth::Password;
       },
       false, false, "パスワードをそのまま送る認証方式しかないため"},
      {"server hangs up",
       {"S: +OK ready", "C: USER taro", "CLOSE"},
       {},
       [](ConnectionCheckTarget& t) { t.smtpServer.clear(); }, false, false, "サーバーが接続を切りました。"},
      {"old server: HELO",
       {},
       {"S: 220 ready", "C: EHLO client.example.jp", "S: 502 what", "C: HELO client.example.jp", "S: 250 hi",
        "C: QUIT", "S: 221"},
       [](ConnectionCheckTarget& t) { t.popServer.clear(); }, false, true, "メールを送る手前まで進めました"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Resetting the whole Dialogue also clears connects and sent, not just the rows.
    pop = {};
    smtp = {};
    used_ = 0;
    pop.rows = c.pop;
    smtp.rows = c.smtp;
    ConnectionCheckTarget t = Target();
    c.setup(t);
    const ConnectionCheckResult r = Run(t);
    EXPECT_EQ(r.popOk, c.popOk) << r.Text();
    EXPECT_EQ(r.smtpOk, c.smtpOk) << r.Text();
    EXPECT_TRUE(Says(r, c.words)) << r.Text();
    // The server-hang-up case is exempt because its client's last line is USER, cut off by CLOSE.
    for (Dialogue* d : {&pop, &smtp})
      if (!d->sent.empty() && std::string(c.name) != "server hangs up") EXPECT_EQ(d->sent.back(), "QUIT");
  }
}

TEST_F(ConnectionCheckTest, UnreachableServerAndSilence) {
  // The "unused" row is never read; this test does not go through Run, so it is not checked for
  // leftovers.
  pop.connects = false;
  pop.rows = {"unused"};
  smtp.rows = {};  // never answers
  ConnectionCheckTarget t = Target();
  CConnectionCheck check(loop, nullptr, [this](LineSink& sink) {
    // Here the channel is chosen by count alone: the first goes to POP3 and the second to SMTP.
    Dialogue& d = used_++ == 0 ? pop : smtp;
    return std::unique_ptr<LineChannel>(new ScriptedChannel(loop, d, sink));
  });
  check.Start(t);
  loop.RunPosted();
  // POP3 has already failed; the SMTP channel is open but its greeting never comes.
  EXPECT_FALSE(check.done()) << "SMTP waits for its greeting";
  // Advancing the clock by exactly the reply timeout is enough to end the silent SMTP wait.
  loop.Advance(CConnectionCheck::kReplyTimeoutMs);
  loop.RunPosted();
  ASSERT_TRUE(check.done());
  const std::string text = check.result().Text();
  EXPECT_NE(text.find("サーバーに接続できませんでした。"), std::string::npos) << text;
  EXPECT_NE(text.find("サーバーから応答がありません。"), std::string::npos) << text;
  EXPECT_NE(text.find("受信の設定を見直してください。"), std::string::npos);
  EXPECT_NE(text.find("送信の設定を見直してください。"), std::string::npos);

  // Built without a channel factory, and Run returns the result directly: with both servers empty,
  // the result says nothing was tested.
  CConnectionCheck none(loop, nullptr);
  const ConnectionCheckResult r = none.Run(ConnectionCheckTarget{.popServer = "", .smtpServer = ""});
  EXPECT_NE(r.Text().find("サーバーが入力されていないため、テストしませんでした。"), std::string::npos);
}

}  // namespace
}  // namespace fennel
