// The mail window's sending and saving, with the main frame's sending part:
// send now through the POP logon and the SMTP session (fake servers), the
// result boxes, saving for later and templates, and the batch send of the
// unsent folder.
#include "ui/editor/mail_editor.h"

#include <gtest/gtest.h>

#include <list>

#include "config/record_file.h"
#include "message/composer.h"
#include "platform/fs.h"
#include "platform/messages.h"
#include "store/composed_mail.h"
#include "store/folder_detail.h"
#include "tests/support/scripted_prompter.h"
#include "tests/support/temp_dir.h"
#include "tests/transport/fake_pop.h"
#include "tests/transport/fake_smtp.h"
#include "transport/send_driver.h"

namespace fennel {
namespace {

using test::FakePop;
using test::FakeSmtp;

// Test fixture that is also the SendHost handed to CSendDriver (as `*this`), so a batch send opens
// its stored mails through OpenStoredMail below. The members are built in declaration order, so
// each one is declared after everything it is given: dir before profile, app before the drivers,
// receive before sender.
class SendRigTest : public testing::Test, public SendHost {
 protected:
  // One editor window with its host. The editor is built from the fixture's app, loop, sender and
  // fake SMTP factory, with the slot itself as EditorHost, and the counters let tests check
  // whether the window asked to close or to refresh the mailboxes.
  struct Slot : EditorHost {
    Slot(SendRigTest& t) : editor(t.app, t.loop, t.sender, *this, t.smtp.Factory()) {}
    void CloseEditor() override { ++closes; }
    void RefreshMailboxes() override { ++refreshes; }
    CMailEditor editor;
    int closes = 0;
    int refreshes = 0;
  };

  // The manual clock is made current first, and the message-id counter is reset, before any editor
  // exists. The user gets a full set of SMTP and POP settings, so CanSendNow passes unless a test
  // clears one of them.
  SendRigTest() {
    SetCurrentClock(&clock);
    ResetMessageIdCounter();
    MakeDirs(mailDir());
    CUserInfo& u = app.user();
    u.userId = "taro";
    u.logonDir = dir.path();
    u.mailDir = mailDir();
    u.fullName = "山田太郎";
    u.mailAddress = "taro@example.jp";
    u.smtpServer = "smtp.example.jp";
    u.smtpPort = 25;
    u.popServer = "pop.example.jp";
    u.popPort = 110;
    u.account = "taro";
    u.mailPassword = "secret";
    u.leaveOnServer = 1;
    // Gives the fake POP server a box for the configured host; the POP-logon tests connect to it.
    pop.box("pop.example.jp");
  }
  // Editors are destroyed here, while the manual clock is still current, instead of waiting for
  // the members' reverse-order teardown after the clock has been unset.
  ~SendRigTest() override {
    slots.clear();
    SetCurrentClock(nullptr);
  }

  // Same path as the user's mailDir; tests compare stored file paths against it.
  std::string mailDir() const { return dir / "mail"; }
  // SendHost hook the batch uses for each unsent mail. The path is recorded in `opened` so tests
  // can count windows. A slot is added even when OpenComposed fails; in that case nullptr is
  // returned and the slot stays in the list.
  Window* OpenStoredMail(const std::string& path) override {
    opened.push_back(path);
    slots.push_back(std::make_unique<Slot>(*this));
    if (!slots.back()->editor.OpenComposed(path)) return nullptr;
    return &slots.back()->editor;
  }
  // Returned references stay valid while later slots are added: std::list never moves its
  // elements, and each editor sits behind a unique_ptr. Every new mail gets the same subject and a
  // body ending in CRLF.
  CMailEditor& NewMail(const std::string& to = "jiro@example.jp") {
    slots.push_back(std::make_unique<Slot>(*this));
    CMailEditor& e = slots.back()->editor;
    e.to = to;
    e.subject = "会議の件";
    e.body = "本文です。\r\n";
    return e;
  }
  // Finds the slot by the editor's address; a reference from any other source throws logic_error.
  Slot& SlotOf(const CMailEditor& e) {
    for (auto& s : slots)
      if (&s->editor == &e) return *s;
    throw std::logic_error("no such editor");
  }
  // Returns the records of a folder that are not in kDeleted state, in folder order. A folder that
  // was never created gives an empty vector, not a failure.
  std::vector<CMailDetail*> Live(const std::string& folder) {
    std::vector<CMailDetail*> out;
    if (CFolderDetail* f = app.user().store.FindFolder(folder))
      for (auto& m : f->mails)
        if (m->state != CMailDetail::kDeleted) out.push_back(m.get());
    return out;
  }
  // A mail stored in "未送信フォルダ" as save for later leaves it.
  CMailDetail* StoreUnsent(const std::string& to, const std::string& subject) {
    // Relies on SaveForLater appending the new record at the end of the unsent folder, so back()
    // is the mail just saved.
    CMailEditor& e = NewMail(to);
    e.subject = subject;
    EXPECT_TRUE(e.SaveForLater());
    return Live(kUnsentFolder).back();
  }

  test::TempDir dir;
  // Fixed start time, so stored times do not depend on the real clock.
  ManualClock clock{1'765'000'000};
  Profile profile{dir / "Fennel.ini"};
  test::ScriptedPrompter prompter;
  // The app reads its settings from the profile in the temp dir and asks questions through the
  // scripted prompter, which also records every box shown.
  CMailApp app{{profile, prompter, dir.path()}};
  ManualEventLoop loop{clock};
  FakePop pop;
  FakeSmtp smtp;
  NullReceiveHost receiveHost;
  AnimationWindow animation{loop, prompter};
  // Receive driver on the fake POP factory; the send driver uses it for the POP logon before
  // sending.
  CReceiveDriver receive{app, loop, receiveHost, animation, pop.Factory()};
  CSendDriver sender{app, receive, *this};
  // A list, not a vector, so editor addresses survive later push_backs.
  std::list<std::unique_ptr<Slot>> slots;
  std::vector<std::string> opened;
};

TEST_F(SendRigTest, SendNowStoresComposesSendsAndFiles) {
  CMailEditor& e = NewMail("jiro@example.jp");
  e.bcc = "boss@example.jp";
  ASSERT_TRUE(e.CanSendNow());
  e.SendNow();
  // popAuth is off by default, so the POP server must not be contacted.
  EXPECT_TRUE(pop.connects.empty()) << "no POP logon when it is switched off";
  // Stored before it goes: the record, its file, the index on disk.
  ASSERT_EQ(Live(kUnsentFolder).size(), 1u);
  CMailDetail* r = Live(kUnsentFolder)[0];
  EXPECT_EQ(r->state, CMailDetail::kComposed);
  // The stored file name, taken just after the mail directory and its separator, starts with
  // "SND".
  EXPECT_EQ(r->filePath.substr(mailDir().size() + 1, 3), "SND");
  // For a composed mail the record's from field holds the recipient, not the sender.
  EXPECT_EQ(r->from, "jiro@example.jp");
  EXPECT_EQ(r->subject, "会議の件");
  EXPECT_FALSE(r->messageId.empty());
  ComposedMail stored;
  ASSERT_TRUE(LoadComposedMail(r->filePath, stored));
  EXPECT_EQ(stored.bcc, "boss@example.jp") << "the stored mail keeps its Bcc";
  CUserInfo onDisk;
  // Reloads the user's record file from disk, to prove the index was written before the transfer
  // starts.
  ASSERT_EQ(LoadRecordFile(CMailApp::IdFilePath(dir.path(), "taro"), onDisk, false, nullptr), RecordLoad::Ok);
  EXPECT_EQ(onDisk.store.FindFolder(kUnsentFolder)->mails.size(), 1u);
  // While sending, the editor refuses a second SendNow.
  EXPECT_EQ(e.sendState(), CMailEditor::SendState::Sending);
  EXPECT_FALSE(e.CanSendNow()) << "one transfer at a time";

  smtp.Serve();
  ASSERT_EQ(smtp.accepted.size(), 1u);
  // The Bcc address is among the envelope recipients, while the next check shows no Bcc header in
  // the data.
  EXPECT_EQ(smtp.accepted[0].rcpts, (std::vector<std::string>{"boss@example.jp", "jiro@example.jp"}));
  EXPECT_EQ(smtp.accepted[0].data.find("Bcc"), std::string::npos);
  // The Message-ID sent is the one kept by the record, which has by now moved to the sent folder.
  EXPECT_NE(smtp.accepted[0].data.find("Message-ID: <" + Live(kSentFolder)[0]->messageId + ">"), std::string::npos);
  EXPECT_EQ(prompter.Texts(), std::vector<std::string>{"メールを送信しました。"});
  EXPECT_EQ(prompter.shown[0].icon, MbIcon::Information);
  // On success the window asks to close once, and the record moves from the unsent folder to the
  // sent folder.
  EXPECT_EQ(SlotOf(e).closes, 1);
  EXPECT_TRUE(Live(kUnsentFolder).empty());
  EXPECT_EQ(Live(kSentFolder).size(), 1u);
  EXPECT_TRUE(app.transfer.idle);
  EXPECT_TRUE(e.clean);
  EXPECT_FALSE(e.dirty);
}

TEST_F(SendRigTest, RefusalsBeforeAnythingIsStored) {
  // Settings missing: the plain box, nothing asked of the main frame.
  app.user().smtpServer.clear();
  CMailEditor& e = NewMail();
  EXPECT_FALSE(e.CanSendNow());
  e.SendNow();
  EXPECT_EQ(prompter.Texts(), std::vector<std::string>{kCannotSendNow});
  EXPECT_EQ(prompter.shown[0].icon, MbIcon::None);
  app.user().smtpServer = "smtp.example.jp";

  struct Case {
    std::string to;
    std::vector<std::string> attachments;
    std::string text;
  };
  test::WriteFile(dir / "here.txt", "x");
  // Each case fails a different check: an empty To; one existing and one missing attachment; a
  // directory given as an attachment. Every one gives a Stop box with the cannot-send caption.
  for (const Case& c : {Case{"", {}, kNoRecipient},
                        Case{"jiro@example.jp", {dir / "here.txt", dir / "gone.txt"}, "添付ファイルが見つかりません。"},
                        Case{"jiro@example.jp", {dir.path()}, "添付ファイルが開けません。"}}) {
    prompter.shown.clear();
    CMailEditor& m = NewMail(c.to);
    m.attachments = c.attachments;
    m.SendNow();
    ASSERT_EQ(prompter.shown.size(), 1u) << c.text;
    EXPECT_EQ(prompter.shown[0].text, c.text);
    EXPECT_EQ(prompter.shown[0].caption, kCannotSendCaption);
    EXPECT_EQ(prompter.shown[0].icon, MbIcon::Stop);
    EXPECT_EQ(m.sendState(), CMailEditor::SendState::Stopped);
  }
  // The unsent folder is never created, so the refusals happen before anything is stored.
  EXPECT_EQ(app.user().store.FindFolder(kUnsentFolder), nullptr) << "nothing stored";
  EXPECT_TRUE(smtp.connects.empty());
  EXPECT_TRUE(app.transfer.idle);
}

TEST_F(SendRigTest, PopLogonComesFirstWhenSwitchedOn) {
  app.transfer.popAuth = true;
  CMailEditor& e = NewMail();
  e.SendNow();
  // POP is reached at host:port from the user settings, before any SMTP connection is made or the
  // mail is stored.
  ASSERT_EQ(pop.connects, std::vector<std::string>{"pop.example.jp:110"});
  EXPECT_TRUE(smtp.connects.empty()) << "the SMTP run waits for the logon";
  EXPECT_EQ(app.user().store.FindFolder(kUnsentFolder), nullptr);
  pop.Serve();
  // The logon ends after STAT with QUIT, and only then does the SMTP connection start.
  EXPECT_EQ(pop.sent, (std::vector<std::string>{"USER taro", "PASS secret", "STAT", "QUIT"}));
  ASSERT_EQ(smtp.connects.size(), 1u);
  smtp.Serve();
  EXPECT_EQ(smtp.accepted.size(), 1u);
  EXPECT_EQ(prompter.Texts(), std::vector<std::string>{"メールを送信しました。"});
}

TEST_F(SendRigTest, FailedPopLogonStopsTheSend) {
  app.transfer.popAuth = true;
  // A wrong password answered with OK: no send, nothing stored.
  pop.failing = {"PASS"};
  CMailEditor& e = NewMail();
  e.SendNow();
  pop.Serve();
  ASSERT_EQ(prompter.shown.size(), 1u);
  // The box names the failing step by its end-code tag.
  EXPECT_NE(prompter.shown[0].text.find("[POP_PASS_NG]"), std::string::npos);
  EXPECT_TRUE(smtp.connects.empty());
  EXPECT_EQ(e.sendState(), CMailEditor::SendState::Stopped);
  // The editor stays dirty, so closing it still asks about the unsaved mail.
  EXPECT_TRUE(e.dirty);
  EXPECT_EQ(SlotOf(e).closes, 0) << "the window stays with its mail";
  EXPECT_TRUE(app.transfer.idle);

  // A POP server that cannot be reached: the same.
  pop.refused = {"pop.example.jp"};
  CMailEditor& f = NewMail();
  f.SendNow();
  EXPECT_EQ(f.sendState(), CMailEditor::SendState::Stopped);
  EXPECT_TRUE(smtp.connects.empty());
  EXPECT_EQ(app.user().store.FindFolder(kUnsentFolder), nullptr);
}

TEST_F(SendRigTest, FailuresLeaveTheMailUnsentWithTheirText) {
  // Refused sender: the box of that phase with the server's words, the
  // mail stays for a later batch.
  smtp.mailReply = "550 relaying denied";
  CMailEditor& e = NewMail();
  e.SendNow();
  smtp.Serve();
  EXPECT_EQ(prompter.Texts(),
            std::vector<std::string>{SmtpEndText(CSmtpSocket::SMTP_MAIL_NG) + "\r\n\r\n550 relaying denied"});
  EXPECT_EQ(prompter.shown[0].icon, MbIcon::Stop);
  EXPECT_EQ(Live(kUnsentFolder).size(), 1u);
  EXPECT_EQ(e.lastEndCode(), CSmtpSocket::SMTP_MAIL_NG);
  EXPECT_TRUE(e.dirty);
  // Kept so the same stored mail can be reopened and sent again below.
  const std::string firstFile = Live(kUnsentFolder)[0]->filePath;

  // Sent again from its stored file: the same record, a fresh file name.
  smtp.mailReply = "250 ok";
  prompter.shown.clear();
  Window* view = OpenStoredMail(firstFile);
  ASSERT_NE(view, nullptr);
  // Sends through the window message, as the batch does, not through SendNow.
  view->SendMessage(WM_SEND_NOW, 0, 0);
  // Resending reuses the stored record instead of adding a second one.
  ASSERT_EQ(Live(kUnsentFolder).size() + Live(kSentFolder).size(), 1u);
  smtp.Serve();
  ASSERT_EQ(Live(kSentFolder).size(), 1u);
  EXPECT_NE(Live(kSentFolder)[0]->filePath, firstFile);
  EXPECT_TRUE(Live(kUnsentFolder).empty());

  // The SMTP server cannot be reached: its box, the window stays.
  prompter.shown.clear();
  // With no connection the mail is still stored first, which is why one record is in the unsent
  // folder.
  smtp.refuseConnect = true;
  CMailEditor& g = NewMail();
  g.SendNow();
  EXPECT_EQ(g.sendState(), CMailEditor::SendState::Stopped);
  EXPECT_TRUE(g.dirty);
  EXPECT_EQ(Live(kUnsentFolder).size(), 1u);
  EXPECT_TRUE(app.transfer.idle);
}

TEST_F(SendRigTest, RefusedRecipientsAreToldAfterTheEndBox) {
  smtp.refusedRcpts = {"nobody@example.jp", "ghost@example.jp"};
  CMailEditor& e = NewMail("jiro@example.jp,nobody@example.jp");
  e.cc = "ghost@example.jp";
  e.SendNow();
  smtp.Serve();
  // The success box comes first. The refusal box follows, with kRefusedRecipients and then each
  // refused address after its own CRLF.
  EXPECT_EQ(prompter.Texts(), (std::vector<std::string>{"メールを送信しました。",
                                                        std::string(kRefusedRecipients) +
                                                            "\r\nghost@example.jp\r\nnobody@example.jp"}));
  EXPECT_EQ(prompter.shown[1].icon, MbIcon::Exclamation);
  // Only the accepted recipient goes into the transfer.
  EXPECT_EQ(smtp.accepted.at(0).rcpts, std::vector<std::string>{"jiro@example.jp"});
}

TEST_F(SendRigTest, SilentServerTimesOut) {
  // serverTimeout is in minutes here: a value of 1 fires after 60000 ms of loop time.
  app.user().serverTimeout = 1;
  CMailEditor& e = NewMail();
  e.SendNow();
  ASSERT_TRUE(smtp.open());
  // No greeting ever: the time-out after a minute. (The probe would open a
  // real connection; the command-line test drives it against a real port.)
  loop.KillTimer(&e, TIMER_PROBE);
  loop.Advance(60000);
  EXPECT_EQ(prompter.Texts(), std::vector<std::string>{kSmtpNoResponse});
  EXPECT_EQ(prompter.shown[0].icon, MbIcon::Exclamation);
  // The time-out closes the connection and removes its own timer, and the stored mail stays
  // unsent.
  EXPECT_FALSE(smtp.open());
  EXPECT_TRUE(app.transfer.idle);
  EXPECT_EQ(e.sendState(), CMailEditor::SendState::Stopped);
  EXPECT_EQ(Live(kUnsentFolder).size(), 1u);
  EXPECT_FALSE(loop.HasTimer(&e, TIMER_SMTP_TIMEOUT));
}

TEST_F(SendRigTest, SaveForLaterAsksThenStores) {
  // The first question is answered Cancel: SaveForLater returns false and stores nothing.
  prompter.answers = {MbAnswer::Cancel};
  CMailEditor& e = NewMail("jiro@example.jp");
  EXPECT_FALSE(e.SaveForLater());
  EXPECT_EQ(app.user().store.FindFolder(kUnsentFolder), nullptr);
  EXPECT_EQ(prompter.shown.at(0).text, kSaveForLaterQuestion);

  // The attachment goes into the mail directory; the body names the copy.
  test::WriteFile(dir / "pic.gif", "GIF89a");
  e.attachments = {dir / "pic.gif"};
  // The body points at the original attachment path; saving must rewrite it to the copy.
  e.body = "<img src=\"" + (dir / "pic.gif") + "\">";
  e.inReplyTo = "<orig@example.jp>";
  ASSERT_TRUE(e.SaveForLater());
  ASSERT_EQ(Live(kUnsentFolder).size(), 1u);
  CMailDetail* r = Live(kUnsentFolder)[0];
  const std::string copy = JoinPath(mailDir(), "pic.gif");
  EXPECT_EQ(test::ReadFile(copy), "GIF89a");
  // attachFlag and the CRLF-terminated attachmentPaths list are filled from the copied attachment.
  EXPECT_EQ(r->attachFlag, 8);
  EXPECT_EQ(r->attachmentPaths, copy + "\r\n");
  EXPECT_EQ(r->from, "jiro@example.jp");
  EXPECT_EQ(r->inReplyTo, "<orig@example.jp>");
  ComposedMail m;
  ASSERT_TRUE(LoadComposedMail(r->filePath, m));
  EXPECT_EQ(m.attachments, std::vector<std::string>{copy});
  EXPECT_EQ(m.body, "<img src=\"" + copy + "\">");
  EXPECT_TRUE(e.clean);
  // Saving for later leaves the window open and makes no SMTP connection.
  EXPECT_EQ(SlotOf(e).closes, 0) << "the window stays open";
  EXPECT_TRUE(smtp.connects.empty());
  // An empty To is fine for later.
  CMailEditor& f = NewMail("");
  EXPECT_TRUE(f.SaveForLater());
  EXPECT_EQ(Live(kUnsentFolder).size(), 2u);
}

TEST_F(SendRigTest, AttachmentCopyNeverOverwritesAnotherFile) {
  // A received message and an earlier mail's attachment in the mail
  // directory, and new attachments that carry their names.
  const std::string message = JoinPath(mailDir(), "RCVabcde.tmp");
  const std::string earlier = JoinPath(mailDir(), "report.pdf");
  test::WriteFile(message, "Subject: kept\r\n\r\nbody\r\n");
  test::WriteFile(earlier, "last week's report");
  MakeDirs(dir / "new");
  test::WriteFile(dir / "new/RCVabcde.tmp", "not a message");
  test::WriteFile(dir / "new/report.pdf", "this week's report");
  test::WriteFile(dir / "same.txt", "same");
  test::WriteFile(JoinPath(mailDir(), "same.txt"), "same");
  CMailEditor& e = NewMail();
  // The first two names clash with files already in the mail directory. The third clashes with a
  // file of identical content.
  e.attachments = {dir / "new/RCVabcde.tmp", dir / "new/report.pdf", dir / "same.txt"};
  ASSERT_TRUE(e.SaveForLater());
  EXPECT_EQ(test::ReadFile(message), "Subject: kept\r\n\r\nbody\r\n");
  EXPECT_EQ(test::ReadFile(earlier), "last week's report");
  ASSERT_EQ(e.attachments.size(), 3u);
  // A clashing copy keeps its file name but gets a different path, and both old files keep their
  // contents.
  EXPECT_EQ(FileNameOfPath(e.attachments[1]), "report.pdf") << "the name stays";
  EXPECT_NE(e.attachments[1], earlier);
  EXPECT_EQ(test::ReadFile(e.attachments[0]), "not a message");
  EXPECT_EQ(test::ReadFile(e.attachments[1]), "this week's report");
  EXPECT_EQ(e.attachments[2], JoinPath(mailDir(), "same.txt")) << "an identical file is simply shared";
}

TEST_F(SendRigTest, TemplateWithRecipientsMakesOneUnsentMailEach) {
  // The address-book entry carries a greeting, which is prefixed to that recipient's body.
  app.user().store.AddAddress("hanako", "hanako@example.jp", "花子", "花子さんへ", 1, "");
  // The To list is split on ", " into one unsent mail per address.
  CMailEditor& e = NewMail("hanako@example.jp, jiro@example.jp");
  e.templateFlag = true;
  e.inReplyTo = "<orig@example.jp>";
  ASSERT_TRUE(e.SaveForLater());
  ASSERT_EQ(Live(kTemplateFolder).size(), 1u);
  CMailDetail* t = Live(kTemplateFolder)[0];
  EXPECT_EQ(t->templateFlag, 1);
  // The template record keeps neither a recipient nor In-Reply-To; the unsent copies keep
  // In-Reply-To.
  EXPECT_EQ(t->from, "");
  EXPECT_EQ(t->inReplyTo, "");
  EXPECT_EQ(e.to, "") << "the window's To is cleared";
  std::vector<CMailDetail*> unsent = Live(kUnsentFolder);
  ASSERT_EQ(unsent.size(), 2u);
  EXPECT_EQ(unsent[0]->from, "hanako@example.jp");
  EXPECT_EQ(unsent[0]->bodyText, "花子さんへ\r\n本文です。\r\n");
  EXPECT_EQ(unsent[0]->templateFlag, 0);
  EXPECT_EQ(unsent[0]->inReplyTo, "<orig@example.jp>");
  EXPECT_EQ(unsent[1]->from, "jiro@example.jp");
  // jiro has no address-book entry, so the body is unchanged.
  EXPECT_EQ(unsent[1]->bodyText, "本文です。\r\n");
  ComposedMail m;
  ASSERT_TRUE(LoadComposedMail(unsent[0]->filePath, m));
  EXPECT_EQ(m.to, "hanako@example.jp");
  EXPECT_EQ(m.body, "花子さんへ\r\n本文です。\r\n");
  EXPECT_EQ(m.templateFlag, 0);
  ASSERT_TRUE(LoadComposedMail(t->filePath, m));
  EXPECT_EQ(m.to, "");
  EXPECT_EQ(m.templateFlag, 1);
  // Three distinct files.
  EXPECT_NE(unsent[0]->filePath, unsent[1]->filePath);
  EXPECT_NE(t->filePath, unsent[0]->filePath);

  // Without recipients: the template alone.
  CMailEditor& f = NewMail("");
  f.templateFlag = true;
  ASSERT_TRUE(f.SaveForLater());
  EXPECT_EQ(Live(kTemplateFolder).size(), 2u);
  // With no recipients only the template is added, and the unsent count from before stays at 2.
  EXPECT_EQ(Live(kUnsentFolder).size(), 2u);
}

TEST_F(SendRigTest, BatchSendsInOrderQuietlyAndGoesOnAfterARefusal) {
  StoreUnsent("a@example.jp", "first");
  // A mail of another state in between is passed over.
  CMailDetail* other = StoreUnsent("skip@example.jp", "read one");
  // Changed to kRead, so the batch must skip this record.
  other->state = CMailDetail::kRead;
  CMailDetail* second = StoreUnsent("refused@example.jp", "second");
  StoreUnsent("c@example.jp", "third");
  prompter.shown.clear();
  smtp.refusedRcpts = {"refused@example.jp"};
  ASSERT_TRUE(sender.CanBatchSend());
  sender.StartBatch();
  EXPECT_TRUE(app.transfer.batchSend);
  // One at a time: each mail window opens when the one before has ended.
  for (int i = 0; i < 3; ++i) smtp.Serve();
  ASSERT_EQ(opened.size(), 3u);
  std::vector<std::string> subjects;
  // The 9 skips "Subject: ", and 5 takes exactly "first", "third" or "secon".
  for (const auto& a : smtp.accepted) subjects.push_back(a.data.substr(a.data.find("Subject: ") + 9, 5));
  EXPECT_EQ(subjects, (std::vector<std::string>{"first", "third"}));
  // No success box; the refusal has its box.
  EXPECT_EQ(prompter.Texts(),
            (std::vector<std::string>{SmtpEndText(CSmtpSocket::SMTP_REJECTED) + "\r\n\r\n503 no valid recipients",
                                      std::string(kRefusedRecipients) + "\r\nrefused@example.jp"}));
  EXPECT_FALSE(app.transfer.batchSend);
  std::vector<CMailDetail*> unsent = Live(kUnsentFolder);
  ASSERT_EQ(unsent.size(), 2u);
  // The skipped record and the refused one remain, in their original order.
  EXPECT_EQ(unsent[0], other);
  EXPECT_EQ(unsent[1], second);
  EXPECT_EQ(Live(kSentFolder).size(), 2u);
  // The second mail went over the first one's connection; its refusal
  // ended that one, and the third connected anew and was let go at the end.
  EXPECT_EQ(smtp.connects.size(), 2u);
  EXPECT_EQ(smtp.rsets, 1);
  EXPECT_FALSE(smtp.open());
  // The last six bytes sent are "QUIT\r\n", so the batch's last connection was closed with QUIT.
  EXPECT_EQ(smtp.raw.substr(smtp.raw.size() - 6), "QUIT\r\n");
}

// A batch logs on once: one connection, RSET between the mails, one QUIT at
// the end; with the POP logon before each mail the connection waits meanwhile.
TEST_F(SendRigTest, BatchSendsOverOneConnection) {
  for (bool popLogon : {false, true}) {
    SCOPED_TRACE(popLogon ? "POP logon" : "no POP logon");
    // Counts carry over from the first pass, so connects is cleared and accepted and rsets are
    // measured as differences.
    smtp.connects.clear();
    for (const char* to : {"a@example.jp", "b@example.jp", "c@example.jp"}) StoreUnsent(to, "batch");
    prompter.shown.clear();
    app.transfer.popAuth = popLogon;
    const size_t before = smtp.accepted.size();
    const int rsets = smtp.rsets;
    sender.StartBatch();
    // At most ten rounds; the loop ends as soon as the batch clears batchSend. pop.Serve has
    // nothing to do when the logon is off.
    for (int i = 0; i < 10 && app.transfer.batchSend; ++i) {
      pop.Serve();
      smtp.Serve();
    }
    EXPECT_FALSE(app.transfer.batchSend);
    EXPECT_EQ(smtp.accepted.size() - before, 3u);
    EXPECT_EQ(smtp.connects.size(), 1u);
    // Three mails on one connection give two RSETs: one before each mail after the first.
    EXPECT_EQ(smtp.rsets - rsets, 2);
    EXPECT_FALSE(smtp.open()) << "QUIT once the batch is over";
    EXPECT_TRUE(prompter.Texts().empty());
    EXPECT_TRUE(Live(kUnsentFolder).empty());
    EXPECT_TRUE(app.transfer.idle);
  }
}

TEST_F(SendRigTest, OneMailSentByItselfLeavesTheUnsentFolderAlone) {
  StoreUnsent("waiting@example.jp", "waiting");
  CMailEditor& e = NewMail("jiro@example.jp");
  e.SendNow();
  smtp.Serve();
  EXPECT_EQ(smtp.accepted.size(), 1u);
  // A single send must not pick up the mail already waiting in the unsent folder.
  EXPECT_TRUE(opened.empty()) << "no batch was asked for";
  EXPECT_EQ(Live(kUnsentFolder).size(), 1u);

  // A batch that stopped on the way (its POP logon failed) is over: a later
  // single send does not wake it.
  app.transfer.popAuth = true;
  pop.refused = {"pop.example.jp"};
  // The batch opens its one unsent mail, whose POP logon is refused, so it stops with batchSend
  // still set.
  sender.StartBatch();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_TRUE(app.transfer.batchSend);
  app.transfer.popAuth = false;
  CMailEditor& f = NewMail("hanako@example.jp");
  f.SendNow();
  smtp.Serve();
  EXPECT_EQ(smtp.accepted.size(), 2u);
  EXPECT_EQ(opened.size(), 1u);
  // The later single send clears batchSend and opens no further stored mail.
  EXPECT_FALSE(app.transfer.batchSend);
  EXPECT_EQ(Live(kUnsentFolder).size(), 1u);
}

TEST_F(SendRigTest, BatchNeedsMailAndSettings) {
  // With no unsent mail there is nothing to batch.
  EXPECT_FALSE(sender.CanBatchSend());
  StoreUnsent("a@example.jp", "first");
  EXPECT_TRUE(sender.CanBatchSend());
  // A zero SMTP port counts as a missing setting.
  app.user().smtpPort = 0;
  EXPECT_FALSE(sender.CanBatchSend());
}

TEST_F(SendRigTest, ReceiptNoticeIsSentAtOnce) {
  CMailEditor& e = NewMail("");
  e.receiptRequest = true;
  // SendReceipt sends at once; no SendNow is needed before the server runs.
  e.SendReceipt("\"Jiro\" <jiro@example.jp>", "会議の件");
  // Only the address is kept from the display-name form, and the subject gets the receipt prefix.
  EXPECT_EQ(e.to, "jiro@example.jp");
  EXPECT_EQ(e.subject, "受信確認：会議の件");
  EXPECT_EQ(e.body, kDefaultReceiptText);
  // The request flag is cleared, so the notice asks for no receipt of its own (no
  // Disposition-Notification-To header).
  EXPECT_FALSE(e.receiptRequest);
  smtp.Serve();
  ASSERT_EQ(smtp.accepted.size(), 1u);
  EXPECT_EQ(smtp.accepted[0].data.find("Disposition-Notification-To"), std::string::npos);

  app.user().receiptText = "受け取りました。";
  CMailEditor& f = NewMail("");
  f.SendReceipt("jiro@example.jp", "x");
  // A receipt text set by the user replaces kDefaultReceiptText.
  EXPECT_EQ(f.body, "受け取りました。");
}

TEST_F(SendRigTest, SettingsReportGoesAtTheEndOfTheBody) {
  CMailEditor& e = NewMail();
  e.InsertSettingsReport();
  // rfind with position 0 checks that the body starts with the old body, followed by the settings
  // header and the user's full name.
  EXPECT_EQ(e.body.rfind("本文です。\r\n設定情報********************\r\nユーザー名 = 山田太郎\r\n", 0), 0u) << e.body;
  // The mail password from the fixture must not appear.
  EXPECT_EQ(e.body.find("secret"), std::string::npos) << "no password";
  EXPECT_NE(e.body.find("フォルダ情報************\r\n"), std::string::npos);
}

TEST_F(SendRigTest, CloseQuestionOnlyForChangedMail) {
  CMailEditor& e = NewMail();
  // The argument says whether the text was edited. An unchanged mail closes without a question.
  EXPECT_FALSE(e.ShouldAskToSave(false));
  EXPECT_TRUE(e.ShouldAskToSave(true));
  e.dirty = true;  // an attachment added
  EXPECT_TRUE(e.ShouldAskToSave(false));
  e.dirty = false;
  e.clean = true;  // saved: edits made before count no more
  // Once saved, earlier text edits no longer trigger the question.
  EXPECT_FALSE(e.ShouldAskToSave(true));
}

}  // namespace
}  // namespace fennel
