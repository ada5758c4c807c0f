// Sending to a real SMTP server on 127.0.0.1 (aiosmtpd storing each
// accepted message with its envelope), with the POP logon against Dovecot.
// What arrived is read back by an independent decoder (Python's e-mail
// package), not by this program's own.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <thread>

#include "config/mail_app.h"
#include "message/composer.h"
#include "store/mail_detail.h"
#include "message/display.h"
#include "platform/fs.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "store/folder_detail.h"
#include "tests/integration/mail_servers.h"
#include "tests/support/process.h"
#include "tests/support/scripted_prompter.h"
#include "tests/support/temp_dir.h"
#include "transport/send_driver.h"
#include "ui/editor/mail_editor.h"

namespace fennel {
namespace {

// Undoes the decoder's escapes: a backslash before n, r or t gives newline, CR or tab, and before
// any other character gives that character, so "\\\\" becomes one backslash; a backslash at the
// very end is kept.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
  }
  return out;
}

// One accepted message as the independent decoder reads it (UTF-8).
struct Decoded {
  // Repeated headers appear once per occurrence, as X-Mail-Agent does twice in the send test.
  std::string headerNames;  // "Date,From,..." in order
  // A header that occurs twice keeps only the value of its last line.
  std::map<std::string, std::string> headers;
  // -1 means the decoder printed no "defects" line.
  int defects = -1;
  struct Text {
    std::string type, charset, content;
  };
  std::vector<Text> texts;
  struct Attachment {
    std::string name, type, disposition, contentId, bytes;
  };
  std::vector<Attachment> attachments;
  std::string envelope;  // the .json beside it
  struct Address {
    std::string field, display, address;
    bool operator==(const Address&) const = default;
    // Lets gtest print mismatched address lists as field|display|address.
    friend void PrintTo(const Address& a, std::ostream* os) { *os << a.field << "|" << a.display << "|" << a.address; }
  };
  std::vector<Address> addresses;
  // Both stay -1 when the decoder reports no such line.
  int maxHeaderLine = -1, maxLine = -1;
};

// Runs decode_mail.py on one .eml and turns its tab-separated output lines into a Decoded, the
// first field naming the kind; a line with a field count other than the expected one is ignored.
// Attachments are written to a temporary directory that is removed when this returns.
Decoded Decode(const std::string& eml) {
  Decoded d;
  test::TempDir out;
  test::ProcessResult r = test::RunProcess(
      "/usr/bin/python3", {std::string(FENNEL_SOURCE_DIR) + "/tests/integration/decode_mail.py", eml, out.path()});
  // EXPECT rather than ASSERT, so a failed decoder still yields a Decoded whose fields keep their
  // defaults.
  EXPECT_EQ(r.exitCode, 0) << r.err;
  size_t at = 0;
  while (at < r.out.size()) {
    size_t end = r.out.find('\n', at);
    // A last line without a newline is still read, up to the end of the output.
    if (end == std::string::npos) end = r.out.size();
    std::vector<std::string> f;
    std::string line = r.out.substr(at, end - at);
    at = end + 1;
    size_t s = 0;
    for (;;) {
      size_t tab = line.find('\t', s);
      // The line is split on tabs before unescaping, so a tab inside a value has to arrive escaped
      // to stay in one field.
      f.push_back(Unescape(line.substr(s, tab == std::string::npos ? std::string::npos : tab - s)));
      if (tab == std::string::npos) break;
      s = tab + 1;
    }
    // An empty line gives f = {""}, which matches no kind.
    if (f[0] == "header-names" && f.size() == 2) d.headerNames = f[1];
    if (f[0] == "header" && f.size() == 3) d.headers[f[1]] = f[2];
    if (f[0] == "defects" && f.size() == 2) d.defects = std::stoi(f[1]);
    if (f[0] == "address" && f.size() == 4) d.addresses.push_back({f[1], f[2], f[3]});
    if (f[0] == "max-header-line" && f.size() == 2) d.maxHeaderLine = std::stoi(f[1]);
    if (f[0] == "max-line" && f.size() == 2) d.maxLine = std::stoi(f[1]);
    if (f[0] == "text" && f.size() == 4) d.texts.push_back({f[1], f[2], f[3]});
    // The bytes are read now because the TempDir holding the saved file is deleted when Decode
    // returns.
    if (f[0] == "attachment" && f.size() == 6) d.attachments.push_back({f[1], f[2], f[3], f[4], test::ReadFile(f[5])});
  }
  // Same name derivation as MailServers::EnvelopeOf; a missing envelope leaves the field empty.
  const std::string json = eml.substr(0, eml.size() - 4) + ".json";
  if (std::filesystem::exists(json)) d.envelope = test::ReadFile(json);
  return d;
}

// Together with the pid, gives each test a POP user name of its own.
int counter = 0;

// The fixture is the sender's SendHost, so the driver calls OpenStoredMail back into it to get a
// window for a stored mail.
class SendTest : public testing::Test, public SendHost {
 protected:
  // Each editor needs an EditorHost; the Slot is that host and records whether the editor asked to
  // close.
  struct Slot : EditorHost {
    explicit Slot(SendTest& t) : editor(t.app, t.loop, t.sender, *this) {}
    void CloseEditor() override { closed = true; }
    void RefreshMailboxes() override {}
    CMailEditor editor;
    bool closed = false;
  };

  void SetUp() override {
    // A skip here also skips the test body; only PopLogonBeforeTheSend registers the POP user on
    // the server.
    REQUIRE_MAIL_SERVERS();
    user_ = "snd" + std::to_string(getpid()) + "x" + std::to_string(++counter);
    MakeDirs(mailDir());
    CUserInfo& u = app.user();
    u.userId = "taro";
    u.logonDir = env.home();
    u.fullName = "山田太郎";
    u.mailAddress = "taro@example.jp";
    u.smtpServer = "127.0.0.1";
    u.smtpPort = test::MailServers::smtpPort();
    u.popServer = "127.0.0.1";
    u.popPort = test::MailServers::pop3Port();
    u.account = user_;
    u.mailPassword = "pw-" + user_;
    u.mailDir = mailDir();
    u.serverTimeout = 1;
    // The spool is shared by every test in the program, so the count taken now separates this
    // test's messages.
    before_ = test::MailServers::Accepted().size();
  }
  // Destroys the editors first, while the app, loop and send driver they were built with still
  // exist.
  void TearDown() override { slots_.clear(); }

  std::string mailDir() const { return env.home() + "/mail"; }
  Window* OpenStoredMail(const std::string& path) override {
    // The Slot is kept even when OpenComposed fails; it is released in TearDown.
    slots_.push_back(std::make_unique<Slot>(*this));
    if (!slots_.back()->editor.OpenComposed(path)) return nullptr;
    // Each Slot lives on the heap, so the returned editor stays at the same address as more slots
    // are added.
    return &slots_.back()->editor;
  }
  CMailEditor& NewMail(const std::string& to, const std::string& subject, const std::string& body = "本文\r\n") {
    slots_.push_back(std::make_unique<Slot>(*this));
    CMailEditor& e = slots_.back()->editor;
    e.to = to;
    e.subject = subject;
    e.body = body;
    return e;
  }
  // Runs until no transfer runs and no mail window waits for one.
  void RunToTheEnd() {
    // Waits up to the 30000 passed here until no transfer runs and no editor still has a send
    // pending, covering batch and POP-first sends.
    bool ended = loop.RunUntil(
        [&] {
          if (!app.transfer.idle) return false;
          for (auto& s : slots_)
            if (s->editor.sendPending()) return false;
          return true;
        },
        30000);
    EXPECT_TRUE(ended) << "the send did not end";
  }
  // What the server accepted during this test.
  std::vector<std::string> NewlyAccepted() const {
    std::vector<std::string> all = test::MailServers::Accepted();
    // The min keeps the start inside the list if the spool now holds fewer files than before.
    return std::vector<std::string>(all.begin() + static_cast<long>(std::min(before_, all.size())), all.end());
  }
  // Mails marked kDeleted stay in the folder's list, so only the others are counted.
  std::vector<CMailDetail*> Live(const std::string& folder) {
    std::vector<CMailDetail*> out;
    if (CFolderDetail* f = app.user().store.FindFolder(folder))
      for (auto& m : f->mails)
        if (m->state != CMailDetail::kDeleted) out.push_back(m.get());
    return out;
  }

  // Declaration order matters: each member below is built from those above it, ending with the
  // send driver, which takes the receive driver and the fixture.
  test::TempEnvironment env;
  Profile profile{JoinPath(env.profileDir(), "Fennel.ini")};
  test::ScriptedPrompter prompter;
  CMailApp app{{profile, prompter, env.home()}};
  PollEventLoop loop;
  NullReceiveHost receiveHost;
  AnimationWindow animation{loop, prompter};
  CReceiveDriver receive{app, loop, receiveHost, animation};
  CSendDriver sender{app, receive, *this};
  std::list<std::unique_ptr<Slot>> slots_;
  std::string user_;
  size_t before_ = 0;
};

TEST_F(SendTest, JapaneseMailArrivesAndDecodesBackExactly) {
  const std::string subject = "会議の件（再送）について";
  // Lines starting with dots, including a bare ".", would end the SMTP data if sent undoubled; the
  // decoder must see them as typed.
  const std::string body = "山田です。\r\n.先頭が点の行\r\n..\r\n.\r\nお世話になっております。\r\n";
  CMailEditor& e = NewMail("jiro@example.jp, 次郎 <jiro2@example.jp>", subject, body);
  e.cc = "花子 <hanako@example.jp>";
  e.bcc = "boss@example.jp";
  // A binary attachment with a Japanese name, of a size that ends mid-group.
  std::string bytes;
  for (int i = 0; i < 100003; ++i) bytes.push_back(static_cast<char>((i * 7919) >> 3));
  const std::string attachment = env.home() + "/報告書 第1版.pdf";
  test::WriteFile(ToFsPath(attachment), bytes);
  e.attachments = {attachment};
  e.SendNow();
  RunToTheEnd();
  // Exactly one box, the success message, and no other prompts.
  EXPECT_EQ(prompter.Texts(), std::vector<std::string>{"メールを送信しました。"});

  std::vector<std::string> got = NewlyAccepted();
  ASSERT_EQ(got.size(), 1u);
  Decoded d = Decode(got[0]);
  EXPECT_EQ(d.defects, 0);
  // Envelope: Bcc, then Cc, then To; no Bcc header in what everyone reads.
  EXPECT_NE(d.envelope.find("\"rcpt_tos\": [\"boss@example.jp\", \"hanako@example.jp\", \"jiro@example.jp\", "
                            "\"jiro2@example.jp\"]"),
            std::string::npos)
      << d.envelope;
  EXPECT_NE(d.envelope.find("\"mail_from\": \"taro@example.jp\""), std::string::npos);
  // The whole header order is checked, X-Mail-Agent twice, with no Bcc among them.
  EXPECT_EQ(d.headerNames,
            "Date,From,To,Cc,Subject,Reply-To,Message-ID,MIME-Version,X-Mail-Agent,X-Mail-Agent,Content-Type");
  EXPECT_EQ(d.headers.count("Bcc"), 0u);
  // The encoded word keeps its closing blank; the text is the text typed.
  std::string decodedSubject = d.headers["Subject"];
  while (!decodedSubject.empty() && decodedSubject.back() == ' ') decodedSubject.pop_back();
  // Trailing blanks are trimmed before the comparison.
  EXPECT_EQ(decodedSubject, Cp932ToUtf8(subject));
  EXPECT_EQ(d.headers["From"], Cp932ToUtf8("山田太郎 <taro@example.jp>"));
  EXPECT_EQ(d.headers["To"], Cp932ToUtf8("jiro@example.jp, 次郎 <jiro2@example.jp>"));
  EXPECT_EQ(d.headers["Cc"], Cp932ToUtf8("花子 <hanako@example.jp>"));
  ASSERT_EQ(d.texts.size(), 1u);
  EXPECT_EQ(d.texts[0].type, "text/plain");
  EXPECT_EQ(d.texts[0].charset, "iso-2022-jp");
  // The blank line before the boundary belongs to the text part as written.
  EXPECT_EQ(d.texts[0].content, Cp932ToUtf8(body) + "\r\n");
  ASSERT_EQ(d.attachments.size(), 1u);
  EXPECT_EQ(d.attachments[0].name, Cp932ToUtf8("報告書 第1版.pdf"));
  EXPECT_EQ(d.attachments[0].type, "application/pdf");
  EXPECT_EQ(d.attachments[0].disposition, "attachment");
  // EXPECT_TRUE keeps a failure from printing two 100003-byte strings.
  EXPECT_TRUE(d.attachments[0].bytes == bytes) << "attachment changed on the way";
  // Filed as sent, the attachment copied beside the mail.
  ASSERT_EQ(Live(kSentFolder).size(), 1u);
  EXPECT_TRUE(Live(kUnsentFolder).empty());
  // The copy beside the mail must match the original bytes.
  EXPECT_EQ(test::ReadFile(ToFsPath(mailDir() + "/報告書 第1版.pdf")), bytes);
  // The Message-ID the server received contains the id recorded for the sent mail.
  EXPECT_NE(d.headers["Message-ID"].find(Live(kSentFolder)[0]->messageId), std::string::npos);
}

TEST_F(SendTest, HtmlBodyReferringToAnAttachedPicture) {
  const std::string picture = env.home() + "/pic.png";
  test::WriteFile(picture, std::string("\x89PNG\r\n\x1a\n", 8) + std::string(300, '\x01'));
  CMailEditor& e = NewMail("jiro@example.jp", "写真", "<html><body><img src=\"" + picture + "\">写真です</body></html>\r\n");
  e.attachments = {picture};
  e.SendNow();
  RunToTheEnd();
  std::vector<std::string> got = NewlyAccepted();
  ASSERT_EQ(got.size(), 1u);
  Decoded d = Decode(got[0]);
  ASSERT_EQ(d.texts.size(), 1u);
  EXPECT_EQ(d.texts[0].type, "text/html");
  ASSERT_EQ(d.attachments.size(), 1u);
  EXPECT_EQ(d.attachments[0].disposition, "inline");
  // The page shows the attached copy: its src is the part's Content-ID.
  const std::string cid = d.attachments[0].contentId.substr(1, d.attachments[0].contentId.size() - 2);
  EXPECT_NE(d.texts[0].content.find("src=\"cid:" + cid + "\""), std::string::npos) << d.texts[0].content;
}

TEST_F(SendTest, RefusedRecipientIsPassedOverAndTold) {
  // Only the second recipient is expected to be refused; the mail still goes to the first.
  CMailEditor& e = NewMail("jiro@example.jp,reject-me@example.jp", "refused one");
  e.SendNow();
  RunToTheEnd();
  // The success box comes first, then the list of refused recipients.
  EXPECT_EQ(prompter.Texts(), (std::vector<std::string>{"メールを送信しました。",
                                                        std::string(kRefusedRecipients) + "\r\nreject-me@example.jp"}));
  std::vector<std::string> got = NewlyAccepted();
  ASSERT_EQ(got.size(), 1u);
  // The envelope holds only the recipient that was accepted.
  EXPECT_NE(Decode(got[0]).envelope.find("\"rcpt_tos\": [\"jiro@example.jp\"]"), std::string::npos);
  EXPECT_EQ(Live(kSentFolder).size(), 1u);
}

TEST_F(SendTest, RefusedSenderLeavesTheMailUnsent) {
  app.user().mailAddress = "reject-sender@example.jp";
  CMailEditor& e = NewMail("jiro@example.jp", "refused sender");
  e.SendNow();
  RunToTheEnd();
  // The sender's refusal, in its own words and the server's.
  EXPECT_EQ(prompter.Texts(), std::vector<std::string>{"[MAIL_NG]メールを送信に失敗しました。\r\n\r\n550 5.1.0 "
                                                       "<reject-sender@example.jp>: Sender address rejected"});
  // Nothing reaches the spool, and the mail stays in the unsent folder.
  EXPECT_TRUE(NewlyAccepted().empty());
  EXPECT_EQ(Live(kUnsentFolder).size(), 1u);
  // A refused sender creates no sent folder at all.
  EXPECT_EQ(app.user().store.FindFolder(kSentFolder), nullptr);
  EXPECT_TRUE(app.transfer.idle);
}

TEST_F(SendTest, PopLogonBeforeTheSend) {
  test::MailServers::AddUser(user_, "pw-" + user_);
  // Asks for a POP logon before the SMTP session.
  app.transfer.popAuth = true;
  CMailEditor& e = NewMail("jiro@example.jp", "after the logon");
  e.SendNow();
  RunToTheEnd();
  EXPECT_EQ(prompter.Texts(), std::vector<std::string>{"メールを送信しました。"});
  EXPECT_EQ(NewlyAccepted().size(), 1u);

  // A wrong password answered with OK: nothing is sent.
  prompter.shown.clear();
  app.user().mailPassword = "wrong";
  CMailEditor& f = NewMail("jiro@example.jp", "never sent");
  f.SendNow();
  RunToTheEnd();
  ASSERT_EQ(prompter.shown.size(), 1u);
  EXPECT_EQ(prompter.shown[0].text, user_ + "@127.0.0.1[POP_PASS_NG]POP認証に失敗しました。POPサーバー及びアカウント、パスワードをご確認ください。");
  EXPECT_EQ(NewlyAccepted().size(), 1u);
  // The second mail ends Stopped, with no new spool entry.
  EXPECT_EQ(f.sendState(), CMailEditor::SendState::Stopped);
  EXPECT_TRUE(Live(kUnsentFolder).empty()) << "stopped before it was stored";
}

TEST_F(SendTest, BatchOfThreeWithTheSecondRefused) {
  for (const char* to : {"one@example.jp", "reject-two@example.jp", "three@example.jp"}) {
    CMailEditor& e = NewMail(to, std::string("batch ") + to);
    // Each mail is saved to the unsent folder, to be sent by the batch.
    ASSERT_TRUE(e.SaveForLater());
  }
  prompter.shown.clear();
  // The batch can start only with unsent mail waiting.
  ASSERT_TRUE(sender.CanBatchSend());
  sender.StartBatch();
  RunToTheEnd();
  std::vector<std::string> got = NewlyAccepted();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NE(Decode(got[0]).envelope.find("one@example.jp"), std::string::npos);
  EXPECT_NE(Decode(got[1]).envelope.find("three@example.jp"), std::string::npos);
  // No success boxes in a batch; the refusal is told.
  EXPECT_EQ(prompter.Texts(),
            (std::vector<std::string>{"[RCPT_NG]メールを送信に失敗しました。一度、メールの受信を行ってください。"
                                      "\r\n\r\n503 Error: need RCPT command",
                                      std::string(kRefusedRecipients) + "\r\nreject-two@example.jp"}));
  ASSERT_EQ(Live(kUnsentFolder).size(), 1u);
  // The one left unsent is the refused mail.
  EXPECT_EQ(Live(kUnsentFolder)[0]->from, "reject-two@example.jp");
  EXPECT_EQ(Live(kSentFolder).size(), 2u);
  // The batch flag is cleared once the batch ends.
  EXPECT_FALSE(app.transfer.batchSend);
}

// A server that accepts and never answers: the time-out (a "minute" of
// 300 ms here) ends the send with the no-response box.
TEST_F(SendTest, SilentServerTimesOut) {
  int port = 0;
  // A listening socket that never accepts; the connection waits in the backlog with no greeting.
  int fd = test::ListenOnLoopback(port);
  app.user().smtpPort = port;
  app.timeoutMinuteMs = 300;
  CMailEditor& e = NewMail("jiro@example.jp", "into the silence");
  e.SendNow();
  RunToTheEnd();
  // Closed only after the run, so the server stays silent for the whole time-out.
  close(fd);
  EXPECT_EQ(prompter.Texts(), std::vector<std::string>{kSmtpNoResponse});
  EXPECT_EQ(Live(kUnsentFolder).size(), 1u);
  // The mail stays unsent and its editor ends Stopped.
  EXPECT_EQ(e.sendState(), CMailEditor::SendState::Stopped);
}

// A server that greets, takes HELO, then goes silent and away: the probe
// finds it gone.
TEST_F(SendTest, ProbeFindsTheServerGone) {
  int port = 0;
  int listener = test::ListenOnLoopback(port);
  // Closes the listener after the first connection so that the driver's probe is refused; reads
  // one command line, answers it, then stays silent for 1500 ms before closing.
  std::thread server([listener] {
    int c = accept(listener, nullptr, nullptr);
    close(listener);
    auto say = [c](const std::string& s) { (void)!write(c, s.data(), s.size()); };
    say("220 ready\r\n");
    char ch;
    // Consumes exactly one line, the HELO, before answering.
    while (read(c, &ch, 1) == 1 && ch != '\n') {
    }
    say("250 hello\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    close(c);
  });
  app.user().smtpPort = port;
  app.timeoutMinuteMs = 300;
  CMailEditor& e = NewMail("jiro@example.jp", "gone");
  e.SendNow();
  RunToTheEnd();
  server.join();
  // Exactly two boxes: the refused probe, then the no-response box.
  ASSERT_EQ(prompter.shown.size(), 2u) << (prompter.shown.empty() ? "" : prompter.shown[0].text);
  EXPECT_NE(prompter.shown[0].text.find("に接続を試みましたが、リジェクトされました。"), std::string::npos);
  EXPECT_EQ(prompter.shown[1].text, kSmtpNoResponse);
  EXPECT_EQ(Live(kUnsentFolder).size(), 1u);
}

// The command line: send, save, send-unsent.
// Mail written here as an independent reader (Python's email package)
// reads it: subjects of every length decode exactly, within 78 characters a
// header line; three Japanese names stay three recipients with their
// addresses; a line of 2,000 characters comes back whole and no line of the
// message passes 998.
TEST(InteropTest, WrittenMailReadsBackExactly) {
  test::TempDir dir;
  // Fills a fixed set of defaults, lets `fill` change them, composes the mail to disk and decodes
  // it; EXPECT_TRUE lets Decode run even when composing failed.
  auto compose = [&](const std::function<void(ComposeInput&)>& fill) {
    ComposeInput in;
    in.userId = "taro";
    in.userName = "山田 太郎";
    in.mailAddress = "taro@example.jp";
    in.popAccount = "taro";
    in.smtpServer = "smtp.example.jp";
    in.mailDir = dir.path();
    in.to = "jiro@example.jp";
    in.body = "本文\r\n";
    fill(in);
    ComposedMessage m = ComposeMessage(in);
    EXPECT_TRUE(m.ok);
    return Decode(m.path);
  };
  const std::string piece = "会議の議事録と次回の予定について（確認）";  // 20 characters
  struct SubjectCase {
    size_t characters;
    std::string subject;
  };
  // Subjects of 5, 40, 200 and 400 characters, the longer ones needing several encoded words and
  // folded lines.
  std::vector<SubjectCase> subjects = {{5, "明日の会議"}, {40, piece + piece}};
  std::string long200, long400;
  // On i = 0, 3, 6 and 9 a cut piece and an ASCII run replace the full piece, so the subject
  // switches between Japanese and ASCII.
  for (int i = 0; i < 10; ++i) long200 += i % 3 == 0 ? piece.substr(0, 30) + " Re: item " + std::to_string(i) + " " : piece;
  long200 += "終わり";
  for (int i = 0; i < 20; ++i) long400 += piece;
  subjects.push_back({200, long200});
  subjects.push_back({400, long400});
  for (const SubjectCase& c : subjects) {
    Decoded d = compose([&](ComposeInput& in) { in.subject = c.subject; });
    // The decoded subject must equal the input exactly, and every header line must stay within 78
    // characters.
    EXPECT_EQ(d.headers["Subject"], Cp932ToUtf8(c.subject)) << c.characters;
    EXPECT_LE(d.maxHeaderLine, 78) << c.characters;
    EXPECT_EQ(d.defects, 0) << c.characters;
  }

  Decoded three = compose([](ComposeInput& in) {
    in.to = "佐藤 花子 <hanako@example.jp>,鈴木一郎 <ichiro@example.com>,高橋 健太 <kenta@example.net>";
    // A quoted display name containing a comma, and an address followed by a parenthesised
    // comment.
    in.cc = "\"総務部, 受付\"<desk@example.jp>,plain@example.org (ｱｲｳ係)";
  });
  // From and Reply-To are included; the commented Cc address has an empty display name.
  EXPECT_EQ(three.addresses,
            (std::vector<Decoded::Address>{{"From", Cp932ToUtf8("山田 太郎"), "taro@example.jp"},
                                           {"To", Cp932ToUtf8("佐藤 花子"), "hanako@example.jp"},
                                           {"To", Cp932ToUtf8("鈴木一郎"), "ichiro@example.com"},
                                           {"To", Cp932ToUtf8("高橋 健太"), "kenta@example.net"},
                                           {"Cc", Cp932ToUtf8("総務部, 受付"), "desk@example.jp"},
                                           {"Cc", "", "plain@example.org"},
                                           {"Reply-To", Cp932ToUtf8("山田 太郎"), "taro@example.jp"}}))
      << "a comma inside a quoted name stays in the name";
  EXPECT_LE(three.maxHeaderLine, 78);

  std::string line;
  while (line.size() < 4000) line += "長い行";  // 2,000 characters
  Decoded longLine = compose([&](ComposeInput& in) { in.body = "前\r\n" + line + "\r\n後ろ\r\n"; });
  ASSERT_EQ(longLine.texts.size(), 1u);
  // The blank line before the next boundary is part of the text, as in the tests above.
  EXPECT_EQ(longLine.texts[0].content, Cp932ToUtf8("前\r\n" + line + "\r\n後ろ\r\n\r\n"));
  // The 2,000-character line comes back whole while no line of the message exceeds 998, so it must
  // have been encoded on the way out.
  EXPECT_LE(longLine.maxLine, 998);

  // ①, ㈱ and 髙 are not in ISO-2022-JP: in UTF-8 (asked for, or chosen
  // by the automatic setting) they and the half-width katakana arrive as
  // they are, in the subject, a name, the text and a 60-character file name.
  std::string fileName;
  while (fileName.size() < 110) fileName += "報告書①㈱髙ｱｲｳ";
  // A file name of about 60 characters with ISO-2022-JP-incompatible characters in it.
  fileName += ".txt";
  test::WriteFile(ToFsPath(dir / fileName), "attached\n");
  // Both the explicit UTF-8 setting and the automatic one must produce the same result here.
  for (ComposeInput::Charset charset : {ComposeInput::Charset::Utf8, ComposeInput::Charset::Auto}) {
    Decoded d = compose([&](ComposeInput& in) {
      in.charset = charset;
      in.subject = "①㈱髙ｱｲｳ の件";
      in.to = "髙橋 ①子 <kenta@example.net>";
      in.body = "①㈱髙ｱｲｳ\r\n";
      in.attachments = {dir / fileName};
    });
    EXPECT_EQ(d.headers["Subject"], Cp932ToUtf8("①㈱髙ｱｲｳ の件"));
    // Index 0 is From, so index 1 is the To address.
    ASSERT_GE(d.addresses.size(), 2u);
    EXPECT_EQ(d.addresses[1].display, Cp932ToUtf8("髙橋 ①子"));
    ASSERT_EQ(d.texts.size(), 1u);
    EXPECT_EQ(d.texts[0].content, Cp932ToUtf8("①㈱髙ｱｲｳ\r\n\r\n"));
    ASSERT_EQ(d.attachments.size(), 1u);
    EXPECT_EQ(d.attachments[0].name, Cp932ToUtf8(fileName));
    EXPECT_EQ(d.attachments[0].bytes, "attached\n");
    EXPECT_LE(d.maxLine, 998);
    EXPECT_EQ(d.defects, 0);
  }
  // The automatic setting keeps ISO-2022-JP for mail that fits it.
  ComposeInput plain;
  plain.charset = ComposeInput::Charset::Auto;
  plain.subject = "会議 ｱｲｳ";
  // The plain subject needs no characters beyond JIS, so the automatic setting keeps ISO-2022-JP
  // for it.
  EXPECT_FALSE(NeedsBeyondJis(plain.subject));
  EXPECT_TRUE(NeedsBeyondJis("髙"));
  EXPECT_TRUE(NeedsBeyondJis("①"));

  // Half-width katakana go out full-width in ISO-2022-JP.
  Decoded kana = compose([](ComposeInput& in) {
    in.subject = "ｱｲｳ ﾃｽﾄ";
    in.body = "ｶﾀｶﾅ\r\n";
  });
  // The half-width katakana read back as their full-width forms.
  EXPECT_EQ(kana.headers["Subject"], Cp932ToUtf8("アイウ テスト"));
  ASSERT_EQ(kana.texts.size(), 1u);
  EXPECT_EQ(kana.texts[0].content, Cp932ToUtf8("カタカナ\r\n\r\n"));
}

// Mail written by another program (Python's email package) in UTF-8,
// Shift_JIS, EUC-JP and ISO-2022-JP, its attachment named in the new style
// (RFC 2231) and in the old (an encoded word in quotes), reads here: the
// subject and text as written, the attachment saved under its name.
TEST(InteropTest, OtherProgramsMailReadsHere) {
  test::TempDir dir;
  // write_mail.py writes the messages into dir and prints one "path<TAB>charset" line for each.
  test::ProcessResult r = test::RunProcess(
      "/usr/bin/python3", {std::string(FENNEL_SOURCE_DIR) + "/tests/integration/write_mail.py", dir.path()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::string pdf;
  // The explicit length of 11 keeps the NUL byte in each block.
  for (int i = 0; i < 10; ++i) pdf += std::string("%PDF-1.4\0\x01\x02", 11) + "binary\xff";
  int read = 0;
  for (size_t at = 0; at < r.out.size();) {
    const size_t end = r.out.find('\n', at);
    const std::string line = r.out.substr(at, end - at);
    at = end + 1;
    const std::string path = line.substr(0, line.find('\t'));
    const std::string charset = line.substr(line.find('\t') + 1);
    SCOPED_TRACE(charset);
    auto record = CMailDetail::FromFile(path);
    test::TempDir out;
    DecodedMessage m = DecodeMessageFile(path, out.path(), false);
    // The "old" message names its attachment with an encoded word in quotes and has a subject and
    // text of its own.
    if (charset == "old") {
      EXPECT_EQ(record->subject, "古い形式");
      EXPECT_EQ(m.text, "古い形式の本文\r\n\r\n");
    } else {
      EXPECT_EQ(record->subject, "件名 " + charset);
      EXPECT_EQ(record->from, "送信者 <sender@example.jp>");
      // (The empty line before the next part belongs to the text.)
      EXPECT_EQ(m.text, charset == "iso-2022-jp" ? "日本語の本文です。\r\n二行目、カタカナもあります。\r\n\r\n"
                                                 : "日本語の本文です。\r\n二行目、ｶﾀｶﾅもあります。\r\n\r\n");
    }
    EXPECT_EQ(m.attachments, "報告書.pdf\r\n");
    EXPECT_EQ(test::ReadFile(ToFsPath(out / "報告書.pdf")), pdf);
    ++read;
  }
  // Five messages must have been read.
  EXPECT_EQ(read, 5);
}

TEST_F(SendTest, CommandLine) {
  const std::map<std::string, std::string> env_ = {{"FENNEL_HOME", env.home()},
                                                  {"FENNEL_PROFILE_DIR", env.profileDir()},
                                                  {"FENNEL_PASSWORD", "pw"}};
  // Every command runs as user taro with the test's home, profile directory and password in its
  // environment.
  auto cli = [&](const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--user", "taro"};
    all.insert(all.end(), args.begin(), args.end());
    return test::RunProcess(FENNEL_CLI_PATH, all, "", env_);
  };
  ASSERT_EQ(cli({"create-user"}).exitCode, 0);
  auto set = cli({"set", "smtp_server=127.0.0.1", "smtp_port=" + std::to_string(test::MailServers::smtpPort()),
                  "mail_address=taro@example.jp", "full_name=" + Cp932ToUtf8("山田太郎"), "mail_dir=" + mailDir()});
  ASSERT_EQ(set.exitCode, 0) << set.err;
  // The command line speaks UTF-8: arguments, file names, the body file.
  test::WriteFile(env.home() + "/body.txt", Cp932ToUtf8("こんにちは。\n.ドットの行\n"));
  test::WriteFile(ToFsPath(env.home() + "/添付.txt"), "attached\n");

  auto sent = cli({"send", "--to", "jiro@example.jp", "--subject", Cp932ToUtf8("コマンドラインから"), "--body-file",
                   env.home() + "/body.txt", "--attach", ToFsPath(env.home() + "/添付.txt")});
  EXPECT_EQ(sent.exitCode, 0) << sent.err;
  EXPECT_NE(sent.err.find(Cp932ToUtf8("メールを送信しました。")), std::string::npos) << sent.err;
  std::vector<std::string> got = NewlyAccepted();
  ASSERT_EQ(got.size(), 1u);
  Decoded d = Decode(got[0]);
  ASSERT_EQ(d.texts.size(), 1u);
  EXPECT_EQ(d.texts[0].content, Cp932ToUtf8("こんにちは。\r\n.ドットの行\r\n\r\n"));
  ASSERT_EQ(d.attachments.size(), 1u);
  EXPECT_EQ(d.attachments[0].name, Cp932ToUtf8("添付.txt"));
  EXPECT_EQ(d.attachments[0].bytes, "attached\n");

  // Refused by the server: exit 1, the mail kept.
  auto refused = cli({"send", "--to", "reject-x@example.jp", "--subject", "no"});
  // A refused send exits with 1 and prints [RCPT_NG] on stderr.
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("[RCPT_NG]"), std::string::npos) << refused.err;

  // Two more for later, then the batch.
  EXPECT_EQ(cli({"save", "--to", "later1@example.jp", "--subject", "later"}).exitCode, 0);
  EXPECT_EQ(cli({"save", "--to", "later2@example.jp", "--subject", "later"}).exitCode, 0);
  auto batch = cli({"send-unsent"});
  // The refused one is tried again and refused again: it stays.
  EXPECT_EQ(batch.exitCode, 1) << batch.out << batch.err;
  // Two of three are sent, the refused one again fails, so the batch exits with 1.
  EXPECT_NE(batch.out.find(Cp932ToUtf8("送信しました：2通　失敗：1通")), std::string::npos) << batch.out;
  EXPECT_EQ(NewlyAccepted().size(), 3u);
  auto unsent = cli({"list", Cp932ToUtf8("未送信フォルダ")});
  EXPECT_NE(unsent.out.find("reject-x@example.jp"), std::string::npos) << unsent.out;
  // later1 is no longer among the unsent mail.
  EXPECT_EQ(unsent.out.find("later1"), std::string::npos) << unsent.out;
  auto sentList = cli({"list", Cp932ToUtf8("送信フォルダ")});
  EXPECT_NE(sentList.out.find("later2@example.jp"), std::string::npos) << sentList.out;

  auto usage = cli({"send", "--bogus"});
  // An unknown option exits with 2.
  EXPECT_EQ(usage.exitCode, 2);

  // Runs one after the other, most of them within one second: every mail
  // has a Message-ID of its own.
  std::set<std::string> ids;
  const size_t already = NewlyAccepted().size();
  for (int i = 0; i < 6; ++i) ASSERT_EQ(cli({"send", "--to", "jiro@example.jp", "--subject", "same second"}).exitCode, 0);
  std::vector<std::string> six = NewlyAccepted();
  // Removes the mail sent earlier in this test, leaving only these six.
  six.erase(six.begin(), six.begin() + static_cast<long>(already));
  ASSERT_EQ(six.size(), 6u);
  for (const std::string& eml : six) {
    const std::string bytes = test::ReadFile(eml);
    const size_t at = bytes.find("\r\nMessage-ID: ");
    ASSERT_NE(at, std::string::npos);
    // Takes the text from the CRLF before "Message-ID: " to the end of that line; searching from
    // at + 2 skips the leading CRLF.
    ids.insert(bytes.substr(at, bytes.find("\r\n", at + 2) - at));
  }
  // Six different Message-IDs, even for runs within the same second.
  EXPECT_EQ(ids.size(), 6u) << ::testing::PrintToString(ids);
}

}  // namespace
}  // namespace fennel
