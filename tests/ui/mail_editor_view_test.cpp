// The mail window on a received mail: what view mode shows, and the reply,
// forward and receipt notice made from it (quoting, the HTML question,
// recipients, subjects), signatures and the command-line parameter.
#include <gtest/gtest.h>

#include "platform/clock.h"
#include "message/display.h"
#include "platform/fs.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "store/folder_detail.h"
#include "tests/support/scripted_prompter.h"
#include "tests/support/temp_dir.h"
#include "ui/editor/mail_editor.h"
#include "ui/editor/received_mail.h"

namespace fennel {
namespace {

// Stands in for the frame window. It records each message sent to it, in order, and answers 0, and
// it ignores timers, so a test can check what the editor posted; for example, the receipt test
// expects exactly one WM_POPAUTH_REQUEST.
class NullFrame : public Window {
 public:
  intptr_t SendMessage(unsigned msg, uintptr_t, intptr_t) override {
    messages.push_back(msg);
    return 0;
  }
  void OnTimer(unsigned) override {}
  std::vector<unsigned> messages;
};

// The fixture is both the test and the EditorHost given to the editor. CloseEditor and
// RefreshMailboxes do nothing, so no editor action can tear the fixture down. Members are built in
// declaration order, so dir, clock, profile, prompter, app, loop and frame all exist before the
// editor that is built from them.
class ViewTest : public testing::Test, public EditorHost {
 protected:
  ViewTest() {
    // Installs the fixture's clock for the fixture's lifetime; the destructor removes it again, so
    // nothing is left pointing at it.
    SetCurrentClock(&clock);
    CUserInfo& u = app.user();
    u.userId = "taro";
    u.mailDir = dir / "mail";
    // SignaturesAndAddressCandidates expects AppendSignature(1) to add this text after a CRLF.
    u.sigOfficial = "--\r\n山田太郎";
    // The mail directory must exist before Received writes into it.
    MakeDirs(u.mailDir);
  }
  ~ViewTest() override { SetCurrentClock(nullptr); }
  void CloseEditor() override {}
  void RefreshMailboxes() override {}

  // Writes the headers, a CRLF that ends the header block, and the body into one fixed file in the
  // mail directory, and returns its path. Every call overwrites that same file, so when two
  // editors need one mail, they open the same path.
  std::string Received(const std::string& headers, const std::string& body) {
    const std::string path = app.user().mailDir + "/RCVabcde.tmp";
    test::WriteFile(path, headers + "\r\n" + body);
    return path;
  }

  test::TempDir dir;
  ManualClock clock{1'765'000'000};
  Profile profile{dir / "Fennel.ini"};
  test::ScriptedPrompter prompter;
  CMailApp app{{profile, prompter, dir.path()}};
  ManualEventLoop loop{clock};
  NullFrame frame;
  CMailEditor editor{app, loop, frame, *this};
};

// The tests rely on Message-ID becoming inReplyTo, and on References followed by Message-ID
// becoming references.
constexpr const char* kHeaders =
    "From: Jiro <jiro@example.jp>\r\nTo: taro@example.jp\r\nCc: hanako@example.jp\r\n"
    "Subject: =?ISO-2022-JP?B?GyRCMnE1RBsoQg==?=\r\nMessage-ID: <m2@example.jp>\r\n"
    "References: <m1@example.jp>\r\nDate: Mon, 07 Dec 2026 09:00:00 +0900\r\n";

TEST_F(ViewTest, ViewModeShowsTheReceivedMail) {
  ASSERT_TRUE(editor.OpenMail(Received(kHeaders, "line one\r\nline two\r\n")));
  EXPECT_FALSE(editor.composeMode);
  EXPECT_EQ(editor.to, "Jiro <jiro@example.jp>") << "the To field shows the sender";
  EXPECT_EQ(editor.cc, "hanako@example.jp");
  EXPECT_EQ(editor.subject, "会議");
  EXPECT_EQ(editor.receivedTo, "taro@example.jp");
  EXPECT_EQ(editor.inReplyTo, "<m2@example.jp>");
  EXPECT_EQ(editor.references, "<m1@example.jp> <m2@example.jp>");
  EXPECT_EQ(editor.body, "line one\r\nline two\r\n");
  EXPECT_FALSE(editor.CanSendNow()) << "view mode sends nothing";
  EXPECT_TRUE(editor.sourcePath().ends_with("RCVabcde.tmp"));
  EXPECT_TRUE(prompter.shown.empty());
}

TEST_F(ViewTest, ReplyQuotesEveryLineAndAnswersTheSender) {
  // The quote header phrase is read from the profile key for user "taro", and the body puts it
  // after the From value.
  profile.WriteString("引用文先頭", "taro", "さんは書きました：");
  ASSERT_TRUE(editor.OpenMail(Received(kHeaders, "line one\r\nline two")));
  editor.Reply();
  EXPECT_TRUE(editor.composeMode);
  EXPECT_EQ(editor.to, "Jiro <jiro@example.jp>");
  EXPECT_EQ(editor.cc, "") << "a reply goes to the sender alone";
  EXPECT_EQ(editor.subject, "Re:会議");
  // Every line gets ">", and a lone ">" line follows the last quoted line.
  EXPECT_EQ(editor.body, "Jiro <jiro@example.jp>さんは書きました：\r\n>line one\r\n>line two\r\n>");
  EXPECT_EQ(editor.inReplyTo, "<m2@example.jp>") << "the reply refers to the mail";
  EXPECT_EQ(editor.references, "<m1@example.jp> <m2@example.jp>");
  // Replying to the reply puts "Re:" in front again.
  editor.composeMode = false;
  editor.Reply();
  EXPECT_EQ(editor.subject, "Re:Re:会議");
  EXPECT_EQ(editor.body,
            "Jiro <jiro@example.jp>さんは書きました：\r\n>Jiro <jiro@example.jp>さんは書きました：\r\n>>line one\r\n>>line two\r\n>>");
}

// A Reply-To header takes the place of From as the reply's To.
TEST_F(ViewTest, ReplyGoesToReplyToAndForwardKeepsAttachments) {
  const std::string mixed = std::string(kHeaders) + "Reply-To: list@example.jp\r\nMIME-Version: 1.0\r\n" +
                            "Content-Type: multipart/mixed; boundary=\"b\"\r\n";
  const std::string body =
      "--b\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\nsee the file\r\n"
      "--b\r\nContent-Type: application/octet-stream; name=\"report.txt\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\naGVsbG8=\r\n--b--\r\n";
  const std::string path = Received(mixed, body);
  // The attachment part is split out into a file whose path is in attachments. Only the text part
  // becomes the body, which Forward then quotes.
  ASSERT_TRUE(editor.OpenMail(path));
  ASSERT_EQ(editor.attachments.size(), 1u);
  // The file must hold the part's decoded content, not the base64 text.
  EXPECT_EQ(test::ReadFile(editor.attachments[0]), "hello");
  // A second editor on the same file is needed because Reply rewrites the first editor's fields.
  CMailEditor forward(app, loop, frame, *this);
  ASSERT_TRUE(forward.OpenMail(path));

  editor.Reply();
  EXPECT_EQ(editor.to, "list@example.jp");
  EXPECT_EQ(editor.replyTo, "") << "the reply's own Reply-To starts empty";
  // The reply drops the attachments, while Forward keeps them and clears every recipient field.
  EXPECT_TRUE(editor.attachments.empty());

  forward.Forward();
  EXPECT_EQ(forward.to, "");
  EXPECT_EQ(forward.cc, "");
  EXPECT_EQ(forward.replyTo, "");
  EXPECT_EQ(forward.subject, "Fwd:会議");
  EXPECT_EQ(forward.attachments.size(), 1u);
  EXPECT_TRUE(forward.body.starts_with("Jiro <jiro@example.jp>によって書かれました。\r\n>see the file"))
      << forward.body;
}

// When the text holds an HTML marker, QuoteText asks kHtmlQuoteQuestion with OK and Cancel. OK
// quotes only the text before the marker, so "before\r\n<html>..." gives ">before\r\n>". Cancel
// returns the text unquoted and unchanged.
TEST_F(ViewTest, HtmlInTheBodyAsksWhetherToQuoteTheTextOnly) {
  const std::string old = "before\r\n<html><body>x</body></html>";
  struct Case {
    MbAnswer answer;
    std::string quoted;
  } cases[] = {
      {MbAnswer::Ok, ">before\r\n>"},
      {MbAnswer::Cancel, old},
  };
  for (const Case& c : cases) {
    // Clearing the prompts first lets each case check exactly one question per call.
    prompter.shown.clear();
    prompter.answers = {c.answer};
    EXPECT_EQ(QuoteText(old, prompter), c.quoted);
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(prompter.shown[0].text, kHtmlQuoteQuestion);
    EXPECT_EQ(prompter.shown[0].buttons, MbButtons::OkCancel);
  }
  // The markers are tried in their order: "<HTML" decides before "<body".
  prompter.answers = {MbAnswer::Ok};
  // "<body" comes earlier in this text, yet the cut falls at "<HTML". The kept "a<body>b" has no
  // line end, so no trailing ">" line follows.
  EXPECT_EQ(QuoteText("a<body>b<HTML>", prompter), ">a<body>b");
  prompter.shown.clear();
  // Text with no marker is quoted at once, and no question is asked.
  EXPECT_EQ(QuoteText("no markup", prompter), ">no markup");
  EXPECT_TRUE(prompter.shown.empty());
}

// The SMTP settings are filled in before SendReceipt. The notice goes to the address from From
// without its display name, carries the fixed receipt text, and is sent at once through a
// WM_POPAUTH_REQUEST to the frame.
TEST_F(ViewTest, ReceiptNoticeGoesToTheBareAddressAtOnce) {
  app.user().smtpServer = "smtp.example.jp";
  app.user().smtpPort = 25;
  ASSERT_TRUE(editor.OpenMail(Received(kHeaders, "x")));
  editor.SendReceipt();
  EXPECT_EQ(editor.to, "jiro@example.jp");
  EXPECT_EQ(editor.subject, "受信確認：会議");
  EXPECT_EQ(editor.body, kDefaultReceiptText);
  EXPECT_EQ(frame.messages, std::vector<unsigned>{WM_POPAUTH_REQUEST}) << "sent at once";
}

TEST_F(ViewTest, UnparsableMailSaysSoAndMissingFileIsRefused) {
  // A multipart Content-Type without a boundary cannot be parsed. OpenMail still succeeds and
  // fills the header fields, and kCannotDisplay is shown once.
  ASSERT_TRUE(editor.OpenMail(Received("From: a@b.jp\r\nContent-Type: multipart/mixed\r\n", "--x\r\n")));
  EXPECT_EQ(editor.to, "a@b.jp");
  EXPECT_EQ(prompter.Texts(), std::vector<std::string>{kCannotDisplay});
  // A path with no file behind it makes OpenMail return false. A separate editor keeps the first
  // editor's state out of this check.
  CMailEditor other(app, loop, frame, *this);
  EXPECT_FALSE(other.OpenMail(app.user().mailDir + "/RCVzzzzz.tmp"));
}

TEST_F(ViewTest, SignaturesAndAddressCandidates) {
  editor.body = "本文";
  editor.AppendSignature(1);
  EXPECT_EQ(editor.body, "本文\r\n--\r\n山田太郎");
  // Appends an address record of the given kind straight into the user's store, which
  // AddressCandidates reads. The record of kind kFolder is left out of the candidates.
  auto add = [this](const char* nick, const char* address, int32_t kind) {
    auto a = std::make_unique<CAddressDetail>();
    a->nickname = nick;
    a->mailAddress = address;
    a->kind = kind;
    app.user().store.addresses.push_back(std::move(a));
  };
  add("次郎", "jiro@example.jp", CAddressDetail::kMale);
  add("友人", "友人", CAddressDetail::kFolder);
  EXPECT_EQ(editor.AddressCandidates(), std::vector<std::string>{"jiro@example.jp"});
}

TEST_F(ViewTest, CommandLineParameterIsTakenOnceAndTheSameLinkOpensAgain) {
  AppProfile p = app.profile();
  p.SetCommandLineParameter("mailto:jiro@example.jp");
  app.commandLineParameter = "mailto:jiro@example.jp";
  // Taking the parameter resets the profile value to kProfileNull, so a second take returns empty.
  EXPECT_EQ(editor.TakeCommandLineParameter(), "mailto:jiro@example.jp");
  EXPECT_EQ(p.CommandLineParameter(), kProfileNull);
  EXPECT_EQ(editor.TakeCommandLineParameter(), "") << "taken once";
  // A second start hands the same link over: it is a new request.
  p.SetCommandLineParameter("mailto:jiro@example.jp");
  // After the same link is written to the profile again, HandOff reports true: the link counts as
  // a new request, not a repeat.
  EXPECT_TRUE(app.HandOff());
}

}  // namespace
}  // namespace fennel
