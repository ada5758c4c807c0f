// The SMTP session, line by line against a fake server: the dialogue, the
// message text as it goes out, filing the mail as sent, refused recipients,
// and every way a run ends early.
#include "transport/smtp_socket.h"

#include <gtest/gtest.h>

#include "config/record_file.h"
#include "platform/fs.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "store/folder_detail.h"
#include "store/outbox.h"
#include "tests/support/scripted_prompter.h"
#include "tests/support/temp_dir.h"
#include "tests/transport/fake_smtp.h"

namespace fennel {
namespace {

using test::FakeSmtp;

class RecordingSmtpOwner : public SmtpOwner {
 public:
  intptr_t SendMessage(unsigned msg, uintptr_t, intptr_t lParam) override {
    if (msg == WM_SMTP_DONE) endCodes.push_back(static_cast<int32_t>(lParam));
    return 0;
  }
  void ShowSendAnimation() override { ++animations; }
  void OnServerSilent() override { ++silences; }
  // Files the mail as the mail window does.
  void OnMessageAccepted() override {
    ++accepted;
    if (outbox) outbox->FileAsSent(path);
  }
  std::vector<int32_t> endCodes;
  int animations = 0;
  int silences = 0;
  int accepted = 0;
  COutbox* outbox = nullptr;
  std::string path;
};

class SmtpSessionTest : public testing::Test {
 protected:
  SmtpSessionTest() {
    SetCurrentClock(&clock);
    MakeDirs(mailDir());
    CUserInfo& u = app.user();
    u.userId = "taro";
    u.mailDir = mailDir();
    u.smtpServer = "smtp.example.jp";
    u.smtpPort = 587;
    u.mailAddress = "taro@example.jp";
    u.serverTimeout = 2;
    u.logonDir = dir.path();
    // The mail being sent, as the mail window stores it.
    auto m = std::make_unique<CMailDetail>();
    m->state = CMailDetail::kComposed;
    m->filePath = JoinPath(mailDir(), "SNDabcde.tmp");
    m->subject = "件名";
    record = app.user().store.FolderOrCreate(kUnsentFolder)->AddMail(std::move(m));
    owner.outbox = &outbox;
    owner.path = record->filePath;
    session.heloName = "client.example.jp";
    message.path = JoinPath(mailDir(), "sending.tmp");
    message.recipients = {"a@example.jp"};
    WriteText("Subject: x\r\n\r\nhello\r\n");
  }
  ~SmtpSessionTest() override { SetCurrentClock(nullptr); }

  std::string mailDir() const { return dir / "mail"; }
  void WriteText(const std::string& text) { test::WriteFile(message.path, text); }
  bool Start() { return session.Start(owner, message); }
  // Up to the reply that asks for the text.
  void UpToData(size_t recipients = 1) {
    ASSERT_TRUE(Start());
    smtp.server("220 ready");
    smtp.expectClient("EHLO client.example.jp");
    smtp.server("250 hello");
    smtp.expectClient("MAIL FROM:<taro@example.jp>");
    smtp.server("250 ok");
    for (size_t i = 0; i < recipients; ++i) {
      smtp.next();
      smtp.server("250 ok");
    }
    smtp.expectClient("DATA");
  }
  CFolderDetail* Folder(const std::string& name) { return app.user().store.FindFolder(name); }
  std::vector<CMailDetail*> Live(const std::string& name) {
    std::vector<CMailDetail*> out;
    if (CFolderDetail* f = Folder(name))
      for (auto& m : f->mails)
        if (m->state != CMailDetail::kDeleted) out.push_back(m.get());
    return out;
  }

  test::TempDir dir;
  ManualClock clock;
  Profile profile{dir / "Fennel.ini"};
  test::ScriptedPrompter prompter;
  CMailApp app{{profile, prompter, dir.path()}};
  ManualEventLoop loop{clock};
  FakeSmtp smtp;
  COutbox outbox{app.user().store, mailDir(), [this] { return app.SaveUserRecord(); }};
  RecordingSmtpOwner owner;
  CSmtpSocket session{app, loop, smtp.Factory()};
  ComposedMessage message;
  CMailDetail* record = nullptr;
};

TEST_F(SmtpSessionTest, WholeDialogueFilesTheMailAsSent) {
  message.recipients = {"  a@example.jp ", "\x81\x40" "b@example.jp\x81\x40", "c@example.jp"};
  // A dot line, an empty line, a byte with the eighth bit set, a last line
  // without its line end.
  WriteText("Subject: x\r\n\r\n.abc\r\n\r\n..\r\nx\xE9y\r\nlast");
  ASSERT_TRUE(Start());
  EXPECT_FALSE(app.transfer.idle);
  EXPECT_EQ(owner.animations, 1);
  EXPECT_EQ(smtp.connects, std::vector<std::string>{"smtp.example.jp:587"});
  // A greeting in several lines: EHLO once, on its last line.
  smtp.server("220-first");
  smtp.server("220-second");
  smtp.expectNothingMore();
  smtp.server("220 ready");
  smtp.expectClient("EHLO client.example.jp");
  smtp.server("250-smtp.example.jp");
  smtp.server("250 PIPELINING");
  smtp.expectClient("MAIL FROM:<taro@example.jp>");
  smtp.server("250 ok");
  // Recipients trimmed of blanks (also the full-width one), in brackets.
  smtp.expectClient("RCPT TO:<a@example.jp>");
  smtp.server("250 ok");
  smtp.expectClient("RCPT TO:<b@example.jp>");
  smtp.server("250 ok");
  smtp.expectClient("RCPT TO:<c@example.jp>");
  smtp.server("250 ok");
  smtp.expectClient("DATA");
  smtp.server("354 go ahead");
  for (const char* line : {"Subject: x", "", "..abc", "", "...", "xiy", "last", "."}) smtp.expectClient(line);
  smtp.expectNothingMore();
  EXPECT_EQ(Live(kUnsentFolder).size(), 1u) << "not filed before the server took it";
  EXPECT_EQ(Folder(kSentFolder), nullptr);
  EXPECT_EQ(owner.accepted, 0);

  smtp.server("250 queued");
  EXPECT_EQ(owner.accepted, 1);
  smtp.expectClient("QUIT");
  ASSERT_EQ(Live(kSentFolder).size(), 1u) << "created for the mail";
  EXPECT_EQ(Live(kSentFolder)[0]->subject, "件名");
  EXPECT_EQ(Live(kSentFolder)[0]->state, CMailDetail::kRead);
  EXPECT_TRUE(Live(kUnsentFolder).empty());
  EXPECT_TRUE(owner.endCodes.empty());
  // The index on disk knows already.
  CUserInfo onDisk;
  ASSERT_EQ(LoadRecordFile(CMailApp::IdFilePath(dir.path(), "taro"), onDisk, false, nullptr), RecordLoad::Ok);
  ASSERT_NE(onDisk.store.FindFolder(kSentFolder), nullptr);
  EXPECT_EQ(onDisk.store.FindFolder(kSentFolder)->mails.size(), 1u);

  smtp.server("221 bye");
  EXPECT_EQ(owner.endCodes, std::vector<int32_t>{CSmtpSocket::SMTP_END_OK});
  EXPECT_TRUE(app.transfer.idle);
  EXPECT_FALSE(smtp.open());
  EXPECT_TRUE(session.refused().empty());
  EXPECT_FALSE(loop.HasTimer(&owner, TIMER_PROBE));
}

TEST_F(SmtpSessionTest, RefusedRecipientIsPassedOverAndRemembered) {
  message.recipients = {"a@example.jp", "nobody@example.jp", "c@example.jp"};
  ASSERT_TRUE(Start());
  smtp.refusedRcpts = {"nobody@example.jp"};
  smtp.Serve();
  ASSERT_EQ(smtp.accepted.size(), 1u);
  EXPECT_EQ(smtp.accepted[0].rcpts, (std::vector<std::string>{"a@example.jp", "c@example.jp"}));
  EXPECT_EQ(owner.endCodes, std::vector<int32_t>{CSmtpSocket::SMTP_END_OK});
  EXPECT_EQ(session.refused(), std::vector<std::string>{"nobody@example.jp"});
  EXPECT_EQ(Live(kSentFolder).size(), 1u);
}

TEST_F(SmtpSessionTest, EveryRecipientRefusedIsARefusedMail) {
  message.recipients = {"x@example.jp", "y@example.jp"};
  smtp.refusedRcpts = {"x@example.jp", "y@example.jp"};
  ASSERT_TRUE(Start());
  smtp.Serve();
  EXPECT_TRUE(smtp.accepted.empty());
  EXPECT_EQ(owner.endCodes, std::vector<int32_t>{CSmtpSocket::SMTP_REJECTED});
  EXPECT_EQ(session.refused().size(), 2u);
  EXPECT_EQ(Live(kUnsentFolder).size(), 1u);
  EXPECT_EQ(Folder(kSentFolder), nullptr);
}

TEST_F(SmtpSessionTest, PermanentRefusalEndsWithQuit) {
  // A 5xx anywhere but RCPT TO: QUIT, then the code of the phase refused
  // (a DATA refused after the server refused every recipient: the relay
  // refusal), with the server's words kept for the box.
  const int32_t codes[] = {CSmtpSocket::SMTP_CONNECT_NG, CSmtpSocket::SMTP_HELO_NG, CSmtpSocket::SMTP_MAIL_NG, 0};
  for (int answered : {0, 1, 2, 3}) {
    FakeSmtp server;
    CSmtpSocket s{app, loop, server.Factory()};
    RecordingSmtpOwner o;
    o.outbox = &outbox;
    o.path = owner.path;
    ASSERT_TRUE(s.Start(o, message));
    const char* replies[] = {"220 ready", "250 hello", "250 sender ok", "250 rcpt ok"};
    for (int i = 0; i < answered; ++i) server.server(replies[i]);
    if (answered == 1) {
      // EHLO refused by an old server: HELO, whose refusal is the one.
      server.server("502 command not implemented");
      EXPECT_EQ(server.next().rfind("EHLO ", 0), 0u);
      EXPECT_EQ(server.next().rfind("HELO ", 0), 0u);
    }
    server.server("554-go");
    server.server("554 away");
    if (answered == 3) {
      // After RCPT TO a refusal only passes the recipient over; DATA
      // refused then is the server taking no recipient at all.
      server.server("554 no valid recipients");
      server.server("221 bye");
      EXPECT_EQ(o.endCodes, std::vector<int32_t>{CSmtpSocket::SMTP_REJECTED});
      EXPECT_EQ(s.serverReply(), "554 no valid recipients");
      continue;
    }
    std::string lastCommand;
    for (std::string c; (c = server.next()) != "(nothing)";) lastCommand = c;
    EXPECT_EQ(lastCommand, "QUIT") << answered;
    EXPECT_TRUE(o.endCodes.empty());
    server.server("221 bye");
    EXPECT_EQ(o.endCodes, std::vector<int32_t>{codes[answered]}) << answered;
    EXPECT_EQ(s.serverReply(), "554-go\r\n554 away");
    EXPECT_TRUE(app.transfer.idle);
  }
  EXPECT_EQ(Live(kUnsentFolder).size(), 1u);
}

// The server refuses the mail at the end of its text: the text-phase code
// and the server's words, never the recipients' refusal.
TEST_F(SmtpSessionTest, RefusalAtTheEndOfDataSaysSo) {
  UpToData();
  smtp.server("354 go ahead");
  for (int i = 0; i < 20 && smtp.next() != "."; ++i) {
  }
  smtp.server("554 5.7.1 message content rejected");
  smtp.expectClient("QUIT");
  smtp.server("221 bye");
  EXPECT_EQ(owner.endCodes, std::vector<int32_t>{CSmtpSocket::SMTP_DATA_NG});
  EXPECT_EQ(session.serverReply(), "554 5.7.1 message content rejected");
  EXPECT_EQ(owner.accepted, 0);
  EXPECT_EQ(Live(kUnsentFolder).size(), 1u);
  EXPECT_EQ(SmtpEndText(CSmtpSocket::SMTP_DATA_NG), "[DATA_NG]メールを送信に失敗しました。");
}

// A server that pipelines (RFC 2920) gets the envelope in one go; DATA waits
// for every reply, and a refused sender's recipients' replies are read
// before QUIT's.
TEST_F(SmtpSessionTest, PipeliningSendsTheEnvelopeInOneGo) {
  message.recipients = {"a@example.jp", "b@example.jp", "c@example.jp"};
  for (bool senderRefused : {false, true}) {
    SCOPED_TRACE(senderRefused ? "sender refused" : "accepted");
    FakeSmtp server;
    CSmtpSocket s{app, loop, server.Factory()};
    s.heloName = "client.example.jp";
    RecordingSmtpOwner o;
    o.outbox = &outbox;
    o.path = owner.path;
    ASSERT_TRUE(s.Start(o, message));
    for (const char* line : {"220 ready", "250-fake", "250 PIPELINING"}) server.server(line);
    for (const char* c : {"EHLO client.example.jp", "MAIL FROM:<taro@example.jp>", "RCPT TO:<a@example.jp>",
                          "RCPT TO:<b@example.jp>", "RCPT TO:<c@example.jp>"})
      server.expectClient(c);
    server.expectNothingMore();
    if (senderRefused) {
      server.server("550 5.7.1 sender refused");
      server.expectClient("QUIT");
      for (int i = 0; i < 3; ++i) server.server("503 5.5.1 no sender");
      EXPECT_TRUE(o.endCodes.empty()) << "the recipients' replies are not QUIT's";
      server.server("221 bye");
      EXPECT_EQ(o.endCodes, std::vector<int32_t>{CSmtpSocket::SMTP_MAIL_NG});
      EXPECT_EQ(s.serverReply(), "550 5.7.1 sender refused");
      continue;
    }
    for (const char* line : {"250 ok", "250 ok", "550 no such user"}) server.server(line);
    server.expectNothingMore();  // DATA waits for the last reply
    server.server("250 ok");
    server.expectClient("DATA");
    server.server("354 go ahead");
    for (int i = 0; i < 10 && server.next() != "."; ++i) {
    }
    server.server("250 queued");
    server.expectClient("QUIT");
    server.server("221 bye");
    EXPECT_EQ(o.endCodes, std::vector<int32_t>{CSmtpSocket::SMTP_END_OK});
    EXPECT_EQ(s.refused(), std::vector<std::string>{"b@example.jp"});
  }
}

// A batch's session keeps its connection after an accepted mail: the next
// mail goes over it after RSET (no second greeting or logon); a refused
// RSET ends that mail's run as a refused sender; a connection the server
// closed meanwhile cannot be continued, and a held one is left with QUIT.
TEST_F(SmtpSessionTest, HeldConnectionCarriesTheNextMail) {
  auto sendText = [&](FakeSmtp& server) {
    server.server("354 go ahead");
    for (int i = 0; i < 10 && server.next() != "."; ++i) {
    }
    server.server("250 queued");
  };
  session.holdAfterAccept = true;
  UpToData();
  sendText(smtp);
  EXPECT_EQ(owner.endCodes, std::vector<int32_t>{CSmtpSocket::SMTP_END_OK});
  EXPECT_EQ(owner.accepted, 1);
  smtp.expectNothingMore();  // no QUIT
  EXPECT_EQ(session.state(), CSmtpSocket::State::Held);
  EXPECT_TRUE(session.CanContinue());
  EXPECT_TRUE(app.transfer.idle);
  EXPECT_FALSE(loop.HasTimer(&owner, TIMER_PROBE));
  // A line nobody asked for while held changes nothing.
  smtp.server("250 stray");
  EXPECT_TRUE(session.CanContinue());

  RecordingSmtpOwner second;
  message.recipients = {"b@example.jp"};
  session.Continue(second, message);
  EXPECT_FALSE(app.transfer.idle);
  EXPECT_TRUE(loop.HasTimer(&second, TIMER_PROBE));
  smtp.expectClient("RSET");
  smtp.server("250 flushed");
  smtp.expectClient("MAIL FROM:<taro@example.jp>");
  smtp.server("250 ok");
  smtp.expectClient("RCPT TO:<b@example.jp>");
  smtp.server("250 ok");
  smtp.expectClient("DATA");
  sendText(smtp);
  EXPECT_EQ(second.endCodes, std::vector<int32_t>{CSmtpSocket::SMTP_END_OK});
  EXPECT_EQ(second.accepted, 1);
  EXPECT_EQ(smtp.connects.size(), 1u);

  // RSET refused: that mail is not sent, and the session says goodbye.
  RecordingSmtpOwner third;
  session.Continue(third, message);
  smtp.expectClient("RSET");
  smtp.server("554 no more");
  smtp.expectClient("QUIT");
  smtp.server("221 bye");
  EXPECT_EQ(third.endCodes, std::vector<int32_t>{CSmtpSocket::SMTP_MAIL_NG});
  EXPECT_EQ(third.accepted, 0);
  EXPECT_FALSE(session.CanContinue());

  // Held, then closed by the server: nobody is told, and it cannot go on.
  FakeSmtp other;
  CSmtpSocket s{app, loop, other.Factory()};
  s.heloName = "client.example.jp";
  s.holdAfterAccept = true;
  RecordingSmtpOwner o;
  ASSERT_TRUE(s.Start(o, message));
  for (const char* line : {"220 ready", "250 hello", "250 ok", "250 ok"}) other.server(line);
  sendText(other);
  ASSERT_TRUE(s.CanContinue());
  other.hangUp();
  EXPECT_FALSE(s.CanContinue());
  EXPECT_EQ(o.endCodes.size(), 1u);
  // Other settings: not this connection.
  ASSERT_TRUE(s.Start(o, message));
  for (const char* line : {"220 ready", "250 hello", "250 ok", "250 ok"}) other.server(line);
  sendText(other);
  app.user().smtpPort = 465;
  EXPECT_FALSE(s.CanContinue());
  app.user().smtpPort = 587;
  // Left: QUIT, closed on the answer.
  s.Leave();
  EXPECT_EQ(s.state(), CSmtpSocket::State::Leaving);
  other.server("221 bye");
  EXPECT_EQ(s.state(), CSmtpSocket::State::Ended);
  EXPECT_FALSE(other.open());
  EXPECT_EQ(o.endCodes.size(), 2u);
  EXPECT_EQ(other.raw.substr(other.raw.size() - 6), "QUIT\r\n");

  // A pipelining server gets RSET and the envelope in one go; a refused
  // RSET's envelope replies are read before QUIT's.
  for (bool rsetRefused : {false, true}) {
    SCOPED_TRACE(rsetRefused ? "RSET refused" : "RSET taken");
    FakeSmtp server;
    CSmtpSocket p{app, loop, server.Factory()};
    p.heloName = "client.example.jp";
    p.holdAfterAccept = true;
    RecordingSmtpOwner first, next;
    ASSERT_TRUE(p.Start(first, message));
    for (const char* line : {"220 ready", "250-fake", "250 PIPELINING", "250 ok", "250 ok"}) server.server(line);
    server.expectClient("EHLO client.example.jp");
    server.expectClient("MAIL FROM:<taro@example.jp>");
    server.expectClient("RCPT TO:<b@example.jp>");
    server.expectClient("DATA");
    sendText(server);
    ASSERT_TRUE(p.CanContinue());
    p.Continue(next, message);
    for (const char* c : {"RSET", "MAIL FROM:<taro@example.jp>", "RCPT TO:<b@example.jp>"}) server.expectClient(c);
    server.expectNothingMore();
    if (rsetRefused) {
      server.server("554 no");
      server.expectClient("QUIT");
      server.server("503 no");
      server.server("503 no");
      EXPECT_TRUE(next.endCodes.empty());
      server.server("221 bye");
      EXPECT_EQ(next.endCodes, std::vector<int32_t>{CSmtpSocket::SMTP_MAIL_NG});
      continue;
    }
    for (const char* line : {"250 flushed", "250 ok"}) server.server(line);
    server.expectNothingMore();
    server.server("250 ok");
    server.expectClient("DATA");
    sendText(server);
    EXPECT_EQ(next.endCodes, std::vector<int32_t>{CSmtpSocket::SMTP_END_OK});
    EXPECT_EQ(next.accepted, 1);
    EXPECT_EQ(server.connects.size(), 1u);
  }
}

// The HELO name: this machine's qualified name, else the address literal of
// the local end.
TEST(HeloDomainTest, QualifiedNameElseTheAddressLiteral) {
  EXPECT_EQ(HeloDomain("mail.example.jp", "[127.0.0.1]"), "mail.example.jp");
  EXPECT_EQ(HeloDomain("vm", "[127.0.0.1]"), "[127.0.0.1]");
  EXPECT_EQ(HeloDomain("localhost.localdomain", "[IPv6:::1]"), "[IPv6:::1]");
  EXPECT_EQ(HeloDomain("", ""), "localhost");
  EXPECT_EQ(HeloDomain("bad name.example", "[10.0.0.2]"), "[10.0.0.2]");
}

TEST_F(SmtpSessionTest, TemporaryFailureEndsTheRunAtOnce) {
  // A 4xx reply, whatever the phase, ends the run with the tag of that
  // phase; the mail stays unsent.
  struct Case {
    int answered;
    int32_t code;
  };
  const char* replies[] = {"220 ready", "250 hello", "250 sender ok", "250 rcpt ok", "354 go"};
  for (const Case& c : {Case{0, CSmtpSocket::SMTP_CONNECT_NG}, Case{1, CSmtpSocket::SMTP_EHLO_NG},
                        Case{2, CSmtpSocket::SMTP_MAIL_NG}, Case{3, CSmtpSocket::SMTP_RCPT_DATA_NG},
                        Case{4, CSmtpSocket::SMTP_RCPT_DATA_NG}, Case{5, CSmtpSocket::SMTP_DATA_NG}}) {
    FakeSmtp server;
    CSmtpSocket s{app, loop, server.Factory()};
    RecordingSmtpOwner o;
    o.outbox = &outbox;
    o.path = owner.path;
    ASSERT_TRUE(s.Start(o, message));
    for (int i = 0; i < c.answered; ++i) server.server(replies[i]);
    server.server("451 try again later");
    EXPECT_EQ(o.endCodes, std::vector<int32_t>{c.code}) << c.answered;
    EXPECT_EQ(o.accepted, 0);
    EXPECT_TRUE(app.transfer.idle);
    EXPECT_FALSE(server.open());
    EXPECT_FALSE(loop.HasTimer(&o, TIMER_PROBE));
  }
  EXPECT_EQ(Live(kUnsentFolder).size(), 1u);
  EXPECT_EQ(Folder(kSentFolder), nullptr);
}

TEST_F(SmtpSessionTest, OverlongLineStopsBeforeTheEndOfData) {
  WriteText("Subject: x\r\n\r\n" + std::string(20477, 'a') + "\r\n" + std::string(20478, 'b') + "\r\nafter\r\n");
  UpToData();
  smtp.server("354 go ahead");
  EXPECT_EQ(smtp.raw.find(std::string(20478, 'b')), std::string::npos);
  EXPECT_EQ(smtp.raw.find("\r\n.\r\n"), std::string::npos) << "no end of data";
  EXPECT_EQ(smtp.raw.find("after"), std::string::npos);
  EXPECT_EQ(smtp.raw.find("QUIT"), std::string::npos) << "a QUIT here would be text";
  EXPECT_EQ(owner.endCodes, std::vector<int32_t>{CSmtpSocket::SMTP_DATA_NG});
  EXPECT_FALSE(smtp.open()) << "closed without the end of data: the server drops the mail";
  EXPECT_TRUE(app.transfer.idle);
  EXPECT_EQ(Live(kUnsentFolder).size(), 1u);
}

TEST_F(SmtpSessionTest, ServerGoneOrBabblingEndsTheRun) {
  UpToData();
  smtp.hangUp();
  EXPECT_EQ(owner.endCodes, std::vector<int32_t>{CSmtpSocket::SMTP_RCPT_DATA_NG});
  EXPECT_TRUE(app.transfer.idle);

  // A reply longer than the buffer.
  FakeSmtp server;
  CSmtpSocket s{app, loop, server.Factory()};
  RecordingSmtpOwner o;
  ASSERT_TRUE(s.Start(o, message));
  s.OnLine(std::string(20480, '2'), true);
  EXPECT_EQ(o.endCodes, std::vector<int32_t>{CSmtpSocket::SMTP_CONNECT_NG});
  EXPECT_FALSE(server.open());

  // A hang-up after QUIT is the end the run waited for.
  FakeSmtp third;
  CSmtpSocket t{app, loop, third.Factory()};
  RecordingSmtpOwner p;
  ASSERT_TRUE(t.Start(p, message));
  third.server("220 ready");
  third.server("500 what");  // a refusal of EHLO: HELO goes, and the server is gone
  third.hangUp();
  EXPECT_EQ(p.endCodes, std::vector<int32_t>{CSmtpSocket::SMTP_HELO_NG});
}

TEST_F(SmtpSessionTest, TimersGuardTheLogonAndTheRest) {
  ASSERT_TRUE(Start());
  // T = 2 minutes: the time-out at 120 s, the probe every 60 s.
  EXPECT_TRUE(loop.HasTimer(&owner, TIMER_SMTP_TIMEOUT));
  EXPECT_TRUE(loop.HasTimer(&owner, TIMER_PROBE));
  EXPECT_EQ(loop.TimerPeriod(&owner, TIMER_SMTP_TIMEOUT), 120000);
  EXPECT_EQ(loop.TimerPeriod(&owner, TIMER_PROBE), 60000);
  smtp.server("220 ready");
  EXPECT_TRUE(loop.HasTimer(&owner, TIMER_SMTP_TIMEOUT));
  smtp.server("250 hello");
  EXPECT_FALSE(loop.HasTimer(&owner, TIMER_SMTP_TIMEOUT)) << "stopped once MAIL FROM is sent";
  EXPECT_TRUE(loop.HasTimer(&owner, TIMER_PROBE));
  // The owner's no-response handling drops the run without a report.
  session.Close();
  EXPECT_FALSE(smtp.open());
  EXPECT_FALSE(loop.HasTimer(&owner, TIMER_PROBE));
  smtp.expectClient("EHLO client.example.jp");
  smtp.expectClient("MAIL FROM:<taro@example.jp>");
  EXPECT_TRUE(owner.endCodes.empty());
}

// Silent after MAIL FROM: the time-out of silence ends the send (the logon
// time-out has stopped by then, and the probe connects fine).
TEST_F(SmtpSessionTest, SilenceAfterTheLogonEndsTheSend) {
  ASSERT_TRUE(Start());  // T = 2 minutes
  smtp.server("220 ready");
  smtp.server("250 hello");
  smtp.expectClient("EHLO client.example.jp");
  smtp.expectClient("MAIL FROM:<taro@example.jp>");
  loop.Advance(119999);
  EXPECT_EQ(owner.silences, 0);
  loop.Advance(1);
  EXPECT_EQ(owner.silences, 1);
  session.Close();
  loop.Advance(10 * 60000);
  EXPECT_EQ(owner.silences, 1);
}

TEST_F(SmtpSessionTest, NoConnectionNoRun) {
  smtp.refuseConnect = true;
  EXPECT_FALSE(Start());
  EXPECT_TRUE(app.transfer.idle);
  EXPECT_EQ(owner.animations, 0);
  EXPECT_FALSE(loop.HasTimer(&owner, TIMER_SMTP_TIMEOUT));
}

TEST_F(SmtpSessionTest, SentFolderDeletedByTheUserComesBack) {
  app.user().store.FolderOrCreate(kSentFolder);
  app.user().store.DeleteFolder(kSentFolder, nullptr);
  ASSERT_EQ(Folder(kSentFolder), nullptr);
  ASSERT_TRUE(Start());
  smtp.Serve();
  EXPECT_EQ(Live(kSentFolder).size(), 1u);
}

TEST(SmtpTextTest, EndTextsAndTrimming) {
  EXPECT_EQ(SmtpEndText(7), "メールを送信しました。");
  EXPECT_EQ(SmtpEndText(14), "[RCPT_NG]メールを送信に失敗しました。一度、メールの受信を行ってください。");
  EXPECT_EQ(SmtpEndText(16), "[DATA_NG]メールを送信に失敗しました。");
  EXPECT_EQ(SmtpEndText(99), "メールを送信に失敗しました。");
  EXPECT_EQ(TrimCp932Space(" \t\x81\x40x y\x81\x40 "), "x y");
  // The second byte of a character is never taken for a blank.
  EXPECT_EQ(TrimCp932Space("\x81\x40\x82\x81\x40"), "\x82\x81\x40") << "0x81 0x40 after a lead byte";
  EXPECT_EQ(TrimCp932Space("   "), "");
}

}  // namespace
}  // namespace fennel

namespace fennel {
namespace {

// A session of its own over the fake server, with the connection settings
// given (saved in the profile, as the settings do).
struct SecureSmtpRig {
  SecureSmtpRig(EventLoop& loop, const AccountSecurity& security, const std::string& account) {
    CUserInfo& u = app.user();
    u.userId = "taro";
    u.account = account;
    u.mailPassword = "secret";
    u.smtpServer = "smtp.example.jp";
    u.smtpPort = 587;
    u.mailAddress = "taro@example.jp";
    EXPECT_TRUE(SaveAccountSecurity(profile, "taro", security));
    session = std::make_unique<CSmtpSocket>(app, loop, smtp.Factory());
    session->heloName = "client.example.jp";
    message.path = dir / "sending.tmp";
    message.recipients = {"a@example.jp"};
    test::WriteFile(message.path, "Subject: x\r\n\r\nhello\r\n");
  }
  bool Start() { return session->Start(owner, message); }

  test::TempDir dir;
  Profile profile{dir / "Fennel.ini"};
  test::ScriptedPrompter prompter;
  CMailApp app{{profile, prompter, dir.path()}};
  FakeSmtp smtp;
  RecordingSmtpOwner owner;
  std::unique_ptr<CSmtpSocket> session;
  ComposedMessage message;
};

// Connection security and the logon, against the fake server: every row a
// setting, what the server offers and says, the dialogue the client must
// keep to, and how the run ends. A password never goes out where it must
// not, and never before TLS when TLS is asked for.
TEST(SmtpSecurityTable, TlsAndLogonGoAsSetOrNotAtAll) {
  const std::string plain = PlainResponse("taro", "secret");
  struct Row {
    const char* name;
    Security security;
    SmtpAuth auth;
    bool plainAllowed;
    TlsResult tls;
    std::vector<std::string> dialogue;  // "S: " the server, "C: " the client
    int32_t end;
  };
  const std::vector<std::string> starttls = {"S: 220 ready", "C: EHLO client.example.jp", "S: 250-fake",
                                             "S: 250 STARTTLS", "C: STARTTLS", "S: 220 go ahead", "C: (TLS)",
                                             "C: EHLO client.example.jp"};
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<std::string> mail = {"C: MAIL FROM:<taro@example.jp>"};
  const std::vector<Row> rows = {
      {"STARTTLS, then PLAIN", Security::StartTls, SmtpAuth::Password, false, TlsResult::Ok,
       with(with(starttls, {"S: 250-fake", "S: 250 AUTH LOGIN PLAIN", "C: AUTH PLAIN " + plain, "S: 235 ok"}), mail),
       -1},
      {"STARTTLS not offered", Security::StartTls, SmtpAuth::Password, false, TlsResult::Ok,
       {"S: 220 ready", "C: EHLO client.example.jp", "S: 250-fake", "S: 250 AUTH PLAIN", "C: QUIT", "S: 221 bye"},
       CSmtpSocket::SMTP_STARTTLS_NG},
      {"STARTTLS refused for now", Security::StartTls, SmtpAuth::None, false, TlsResult::Ok,
       {"S: 220 ready", "C: EHLO client.example.jp", "S: 250 STARTTLS", "C: STARTTLS", "S: 454 TLS not available",
        "C: QUIT"},
       CSmtpSocket::SMTP_STARTTLS_NG},
      {"handshake failed: nothing more is said", Security::StartTls, SmtpAuth::Password, false, TlsResult::Failed,
       {"S: 220 ready", "C: EHLO client.example.jp", "S: 250 STARTTLS", "C: STARTTLS", "S: 220 go ahead",
        "C: (TLS)"},
       CSmtpSocket::SMTP_TLS_NG},
      {"certificate not trusted: QUIT through TLS", Security::StartTls, SmtpAuth::Password, false,
       TlsResult::Refused,
       {"S: 220 ready", "C: EHLO client.example.jp", "S: 250 STARTTLS", "C: STARTTLS", "S: 220 go ahead",
        "C: (TLS)", "C: QUIT", "S: 221 bye"},
       CSmtpSocket::SMTP_TLS_NG},
      {"implicit TLS before the greeting", Security::Tls, SmtpAuth::None, false, TlsResult::Ok,
       {"C: (TLS)", "S: 220 ready", "C: EHLO client.example.jp", "S: 250 fake", "C: MAIL FROM:<taro@example.jp>"},
       -1},
      {"plain connection, plain mechanisms only", Security::None, SmtpAuth::Password, false, TlsResult::Ok,
       {"S: 220 ready", "C: EHLO client.example.jp", "S: 250-fake", "S: 250 AUTH PLAIN LOGIN", "C: QUIT",
        "S: 221 bye"},
       CSmtpSocket::SMTP_AUTH_NG},
      {"plain connection, allowed: LOGIN", Security::None, SmtpAuth::Password, true, TlsResult::Ok,
       with({"S: 220 ready", "C: EHLO client.example.jp", "S: 250-fake", "S: 250 AUTH=LOGIN", "C: AUTH LOGIN",
             "S: 334 VXNlcm5hbWU6", "C: dGFybw==", "S: 334 UGFzc3dvcmQ6", "C: c2VjcmV0", "S: 235 ok"},
            mail),
       -1},
      {"CRAM-MD5 even without TLS", Security::None, SmtpAuth::Password, false, TlsResult::Ok,
       with({"S: 220 ready", "C: EHLO client.example.jp", "S: 250 AUTH PLAIN CRAM-MD5", "C: AUTH CRAM-MD5",
             "S: 334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+",
             "C: " + CramMd5Response("taro", "secret",
                                      "PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+"),
             "S: 235 ok"},
            mail),
       -1},
      {"password refused", Security::StartTls, SmtpAuth::Password, false, TlsResult::Ok,
       with(starttls, {"S: 250 AUTH PLAIN", "C: AUTH PLAIN " + plain, "S: 535 5.7.8 bad credentials", "C: QUIT",
                       "S: 221 bye"}),
       CSmtpSocket::SMTP_AUTH_NG},
      {"no AUTH offered", Security::StartTls, SmtpAuth::Password, false, TlsResult::Ok,
       with(starttls, {"S: 250 fake", "C: QUIT", "S: 221 bye"}), CSmtpSocket::SMTP_AUTH_NG},
      {"EHLO refused where it is needed", Security::StartTls, SmtpAuth::None, false, TlsResult::Ok,
       {"S: 220 ready", "C: EHLO client.example.jp", "S: 502 no", "C: QUIT", "S: 221 bye"},
       CSmtpSocket::SMTP_EHLO_NG},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ManualClock clock;
    ManualEventLoop loop{clock};
    AccountSecurity a;
    a.smtp = row.security;
    a.smtpAuth = row.auth;
    a.plainAuthAllowed = row.plainAllowed;
    SecureSmtpRig rig(loop, a, "taro");
    FakeSmtp& smtp = rig.smtp;
    smtp.tlsResult = row.tls;
    RecordingSmtpOwner& owner = rig.owner;
    CSmtpSocket& session = *rig.session;
    ASSERT_TRUE(rig.Start());
    loop.RunPosted();
    for (const std::string& step : row.dialogue) {
      if (step[0] == 'S')
        smtp.server(step.substr(3));
      else
        smtp.expectClient(step.substr(3));
    }
    smtp.expectNothingMore();
    if (row.end < 0) {
      EXPECT_TRUE(owner.endCodes.empty());
    } else {
      EXPECT_EQ(owner.endCodes, std::vector<int32_t>{row.end});
      EXPECT_FALSE(smtp.open());
      EXPECT_FALSE(session.serverReply().empty()) << "the box says why";
    }
    // The password travels only where the row let it.
    const bool sentPassword = smtp.raw.find(plain) != std::string::npos || smtp.raw.find("c2VjcmV0") != std::string::npos;
    const size_t tlsAt = smtp.raw.find("(TLS)");
    if (row.security != Security::None && sentPassword) {
      EXPECT_LT(tlsAt, smtp.raw.find("AUTH")) << "a password before TLS";
    }
    if (row.security == Security::None && !row.plainAllowed) {
      EXPECT_FALSE(sentPassword);
    }
  }
}

}  // namespace
}  // namespace fennel

namespace fennel {
namespace {

// OAuth2: the token comes from the user's command, goes out once in the
// XOAUTH2 response, and a refusal (the server's reasons as a challenge,
// answered empty, then 535) ends the run with its box.
TEST(SmtpTokenTest, TokenFromTheCommandAndTheRefusalAfterItsReasons) {
  for (bool accepted : {true, false}) {
    SCOPED_TRACE(accepted ? "accepted" : "refused");
    AccountSecurity a;
    a.smtp = Security::StartTls;
    a.smtpAuth = SmtpAuth::OAuth2;
    a.tokenCommand = "echo ya29.token";
    PollEventLoop loop;  // the command runs with a real loop
    SecureSmtpRig rig(loop, a, "taro@example.jp");
    FakeSmtp& smtp = rig.smtp;
    RecordingSmtpOwner& owner = rig.owner;
    CSmtpSocket& session = *rig.session;
    ASSERT_TRUE(rig.Start());
    for (const char* line : {"220 ready", "250 STARTTLS", "220 go"}) smtp.server(line);
    smtp.server("250 AUTH PLAIN XOAUTH2 OAUTHBEARER");
    for (const char* c : {"EHLO client.example.jp", "STARTTLS", "(TLS)", "EHLO client.example.jp"}) smtp.expectClient(c);
    smtp.expectClient("AUTH XOAUTH2 " + XOAuth2Response("taro@example.jp", "ya29.token"));
    if (accepted) {
      smtp.server("235 2.7.0 accepted");
      smtp.expectClient("MAIL FROM:<taro@example.jp>");
      continue;
    }
    smtp.server("334 eyJzdGF0dXMiOiI0MDEiLCJzY2hlbWVzIjoiQmVhcmVyIn0=");
    smtp.expectClient("");
    smtp.server("535 5.7.8 token expired");
    smtp.expectClient("QUIT");
    smtp.server("221 bye");
    EXPECT_EQ(owner.endCodes, std::vector<int32_t>{CSmtpSocket::SMTP_AUTH_NG});
    EXPECT_EQ(session.serverReply(), "535 5.7.8 token expired");
  }
}

}  // namespace
}  // namespace fennel

namespace fennel {
namespace {

TEST(SaslTest, MechanismsAndResponses) {
  struct Row {
    const char* offered;
    bool encrypted, plainAllowed;
    SaslMechanism chosen;
  };
  const Row rows[] = {
      {"PLAIN LOGIN CRAM-MD5", true, false, SaslMechanism::Plain},
      {"LOGIN CRAM-MD5", true, false, SaslMechanism::Login},
      {"PLAIN LOGIN CRAM-MD5", false, false, SaslMechanism::CramMd5},
      {"PLAIN LOGIN", false, false, SaslMechanism::None},
      {"login", false, true, SaslMechanism::Login},
      {"=PLAIN", true, false, SaslMechanism::Plain},  // the old "AUTH=PLAIN"
      {"GSSAPI", true, true, SaslMechanism::None},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.offered);
    EXPECT_EQ(ChoosePasswordMechanism(ParseMechanisms(row.offered), row.encrypted, row.plainAllowed), row.chosen);
  }
  EXPECT_EQ(ChooseTokenMechanism(ParseMechanisms("PLAIN OAUTHBEARER XOAUTH2")), SaslMechanism::XOAuth2);
  EXPECT_EQ(ChooseTokenMechanism(ParseMechanisms("OAUTHBEARER")), SaslMechanism::OAuthBearer);
  EXPECT_EQ(ChooseTokenMechanism(ParseMechanisms("PLAIN")), SaslMechanism::None);
  // RFC 4616, RFC 2195 (its example), Google's XOAUTH2 and RFC 7628.
  EXPECT_EQ(PlainResponse("tim", "tanstaaftanstaaf"), "AHRpbQB0YW5zdGFhZnRhbnN0YWFm");
  EXPECT_EQ(CramMd5Response("tim", "tanstaaftanstaaf", "PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+"),
            "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw");
  EXPECT_EQ(XOAuth2Response("someuser@example.com", "ya29.vF9dft4qmTc2Nvb3RlckBhdHRhdmlzdGEuY29tCg"),
            "dXNlcj1zb21ldXNlckBleGFtcGxlLmNvbQFhdXRoPUJlYXJlciB5YTI5LnZGOWRmdDRxbVRjMk52YjNSbGNrQmhkSFJoZG1semRH"
            "RXVZMjl0Q2cBAQ==");
  EXPECT_EQ(OAuthBearerResponse("user@example.com", "server.example.com", 143, "vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg=="),
            "bixhPXVzZXJAZXhhbXBsZS5jb20sAWhvc3Q9c2VydmVyLmV4YW1wbGUuY29tAXBvcnQ9MTQzAWF1dGg9QmVhcmVyIHZGOWRmdDRxbVRj"
            "Mk52YjNSbGNrQmhiSFJoZG1semRHRXVZMjl0Q2c9PQEB");
}

}  // namespace
}  // namespace fennel
