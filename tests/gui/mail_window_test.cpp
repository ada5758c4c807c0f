// The mail window's wiring, offscreen: typing reaches the presenter (every
// CP932 character exact, completion from the address book), a character a
// mail cannot carry stops the send at its place, send asks the main frame,
// the close question, view mode and its reply, attachments through their
// model, and a mail printed to PDF through the real print path.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QListView>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>

#include "gui/mail_window.h"
#include "gui/print_support.h"
#include "gui/qt_services.h"
#include "gui/qt_text.h"
#include "platform/fs.h"
#include "platform/messages.h"
#include "store/folder_detail.h"
#include "tests/support/scripted_prompter.h"
#include "tests/support/temp_dir.h"
#include "ui/editor/editor_form.h"
#include "ui/editor/mailto.h"
#include "ui/editor/print_document.h"
#include "ui/editor/unsendable.h"

namespace fennel {
namespace {

// fromUtf8 takes a const char*, so the UTF-8 char8_t literal is reinterpreted byte for byte.
QString U(const char8_t* s) { return QString::fromUtf8(reinterpret_cast<const char*>(s)); }

// Types text key by key, as an input method hands over what it composed
// (QTest::keyClicks knows ASCII only).
void Type(QWidget* w, const QString& text) {
  // Iterates UTF-16 units, so a character outside the BMP would arrive as two separate events;
  // every string typed here stays inside the BMP.
  for (QChar c : text) {
    // A newline is sent as Return, so the edit breaks the line the way a person's key press does.
    if (c == u'\n') {
      QTest::keyClick(w, Qt::Key_Return);
      continue;
    }
    // Key_unknown with the character as the event text: the edit inserts the text, as it does for
    // committed input-method text.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &press);
  }
}

// Records the id of each message the mail window sends to its frame and answers 0; the tests
// compare the list, for example to see that a send reached the frame or that nothing did.
class RecordingFrame : public Window {
 public:
  intptr_t SendMessage(unsigned msg, uintptr_t, intptr_t) override {
    messages.push_back(msg);
    return 0;
  }
  void OnTimer(unsigned) override {}
  std::vector<unsigned> messages;
};

// Records each target the window asks the desktop to open and reports success, so opening an
// attachment or the source can be checked without launching anything.
class RecordingShell : public Shell {
 public:
  bool Open(const std::string& target) override {
    opened.push_back(target);
    return true;
  }
  std::vector<std::string> opened;
};

// The fixture is also the window's owner: RefreshViews counts calls and OpenMailWindow records
// each reply or forward request, so view-mode buttons can be checked without a main window.
class MailWindowTest : public testing::Test, public MailWindowOwner {
 protected:
  MailWindowTest() {
    CUserInfo& u = app.user();
    u.userId = "taro";
    u.mailDir = env.home() + "/mail";
    u.smtpServer = "127.0.0.1";
    u.smtpPort = 25;
    // The mail directory must exist before a window saves a mail or extracts an attachment into
    // it.
    MakeDirs(u.mailDir);
    // The one address-book entry the completion test relies on: typing its first letters completes
    // to this address.
    auto a = std::make_unique<CAddressDetail>();
    a->nickname = "次郎";
    a->mailAddress = "jiro@example.jp";
    u.store.addresses.push_back(std::move(a));
  }
  void RefreshViews() override { ++refreshes; }
  void OpenMailWindow(const std::string& path, MailListHost::Request request) override {
    requests.emplace_back(path, request);
  }
  // Windows are shown so that focus and visibility behave as on screen; the returned pointer is a
  // local of each test, so the window is destroyed before the fixture members it was built from.
  std::unique_ptr<MailWindow> NewWindow() {
    auto w = std::make_unique<MailWindow>(app, loop, frame, *this, shell);
    w->show();
    return w;
  }

  test::TempEnvironment env;
  Profile profile{JoinPath(env.profileDir(), "Fennel.ini")};
  test::ScriptedPrompter prompter;
  CMailApp app{{profile, prompter, env.home()}};
  QtEventLoop loop;
  RecordingFrame frame;
  RecordingShell shell;
  int refreshes = 0;
  std::vector<std::pair<std::string, MailListHost::Request>> requests;
};

TEST_F(MailWindowTest, TypingReachesThePresenterWithEveryCp932CharacterExact) {
  auto w = NewWindow();
  EXPECT_EQ(w->button(IDC_SEND_OR_REPLY)->text(), Qs("▲送信"));
  EXPECT_EQ(w->button(IDC_LATER_OR_FORWARD)->toolTip(), Qs("メールを後で送信します"));
  EXPECT_TRUE(w->button(IDC_SEND_OR_REPLY)->isEnabled());
  // Every control can be named by a screen reader.
  for (QWidget* c : w->findChildren<QWidget*>())
    if (c->focusPolicy() != Qt::NoFocus && (qobject_cast<QPushButton*>(c) || qobject_cast<QLineEdit*>(c)))
      EXPECT_FALSE(c->accessibleName().isEmpty()) << c->objectName().toStdString();

  // Completion from the address book: the rest is appended and selected.
  w->toEdit()->setFocus();
  // Completion appends the rest of the address and selects it, so further typing would replace the
  // appended part.
  QTest::keyClicks(w->toEdit(), QStringLiteral("ji"));
  EXPECT_EQ(w->toEdit()->text(), QStringLiteral("jiro@example.jp"));
  EXPECT_EQ(w->toEdit()->selectedText(), QStringLiteral("ro@example.jp"));
  // End drops the selection, leaving the completed address in place.
  QTest::keyClick(w->toEdit(), Qt::Key_End);
  Type(w->subjectEdit(), U(u8"会議の件①"));
  Type(w->bodyEdit(), U(u8"①㈱髙ｱｲｳ\nⅢ～"));
  w->checkBox(IDC_RECEIPT)->setChecked(true);
  // PullForm copies the widgets into the editor and returns true when nothing is refused.
  ASSERT_TRUE(w->PullForm());
  CMailEditor& e = w->editor();
  EXPECT_EQ(e.to, "jiro@example.jp");
  EXPECT_EQ(e.subject, "会議の件①");
  // The two body lines reach the presenter joined by CRLF, with every character unchanged.
  EXPECT_EQ(e.body, "①㈱髙ｱｲｳ\r\nⅢ～");
  EXPECT_TRUE(e.receiptRequest);
  EXPECT_TRUE(e.dirty) << "the receipt check box counts as a change";
  EXPECT_TRUE(prompter.shown.empty());
}

TEST_F(MailWindowTest, UnsendableCharacterStopsTheSendAtItsPlace) {
  auto w = NewWindow();
  w->toEdit()->setText(QStringLiteral("jiro@example.jp"));
  w->subjectEdit()->setText(QStringLiteral("ok"));
  // Pasted, as a person would bring an emoji in.
  QApplication::clipboard()->setText(U(u8"笑顔😀です"));
  w->bodyEdit()->setPlainText(QStringLiteral("one\ntwo "));
  w->bodyEdit()->moveCursor(QTextCursor::End);
  // The paste lands at the end of the second line, which is where the error report must point.
  w->bodyEdit()->paste();
  QTest::mouseClick(w->button(IDC_SEND_OR_REPLY), Qt::LeftButton);
  EXPECT_TRUE(frame.messages.empty()) << "nothing goes";
  ASSERT_EQ(prompter.shown.size(), 1u);
  EXPECT_EQ(prompter.shown[0].text, std::string(kUnsendableHead) + "\r\n本文 2 行目: U+1F600");
  // The offending character is selected, so the person lands on it.
  EXPECT_EQ(w->bodyEdit()->textCursor().selectedText(), U(u8"😀")) << "the user is taken to it";
  EXPECT_EQ(w->bodyEdit()->toPlainText(), U(u8"one\ntwo 笑顔😀です")) << "nothing was changed";
  // The check runs before the presenter is filled, so its body stays empty.
  EXPECT_EQ(w->editor().body, "") << "the presenter got nothing";
  // Saving is stopped the same way.
  prompter.shown.clear();
  // Send-later is stopped by the same check, and no unsent folder is created.
  w->OnCommand(ID_MAIL_SEND_LATER);
  ASSERT_EQ(prompter.shown.size(), 1u);
  EXPECT_EQ(app.user().store.FindFolder(kUnsentFolder), nullptr);

  // Changed, the mail goes to the main frame for sending.
  w->bodyEdit()->textCursor().insertText(QStringLiteral(":)"));
  prompter.shown.clear();
  // The insertion replaced the selected emoji, so this time the mail passes, exactly one
  // WM_POPAUTH_REQUEST reaches the frame and the body is pulled with CRLF.
  QTest::mouseClick(w->button(IDC_SEND_OR_REPLY), Qt::LeftButton);
  EXPECT_EQ(frame.messages, std::vector<unsigned>{WM_POPAUTH_REQUEST});
  EXPECT_EQ(w->editor().body, "one\r\ntwo 笑顔:)です");
}

TEST_F(MailWindowTest, CloseAsksOnlyForAChangedMailAndSavesOnOk) {
  {
    auto w = NewWindow();
    // close() returns true for a window closed without asking.
    EXPECT_TRUE(w->close());
    EXPECT_TRUE(prompter.shown.empty()) << "an untouched new mail goes unasked";
  }
  {
    auto w = NewWindow();
    QTest::keyClicks(w->subjectEdit(), QStringLiteral("draft"));
    // Cancel on the save question still closes the window (close() returns true) and nothing is
    // saved.
    prompter.answers = {MbAnswer::Cancel};
    EXPECT_TRUE(w->close());
    EXPECT_EQ(prompter.Texts(), std::vector<std::string>{kSaveQuestion});
    EXPECT_EQ(app.user().store.FindFolder(kUnsentFolder), nullptr);
  }
  prompter.shown.clear();
  auto w = NewWindow();
  // A folder is passed over without a message: the question list below holds only the two save
  // questions.
  w->AddAttachments({QString::fromStdString(env.home() + "/mail")});  // a folder: nothing added
  EXPECT_EQ(w->attachmentModel()->rowCount(), 0);
  test::WriteFile(env.home() + "/notes.txt", "x");
  w->AddAttachments({QString::fromStdString(env.home() + "/notes.txt")});
  // Two Ok answers: one for saving, one for keeping it to send later; the mail then lands in the
  // unsent folder.
  prompter.answers = {MbAnswer::Ok, MbAnswer::Ok};
  EXPECT_TRUE(w->close());
  EXPECT_EQ(prompter.Texts(), (std::vector<std::string>{kSaveQuestion, kSaveForLaterQuestion}));
  ASSERT_NE(app.user().store.FindFolder(kUnsentFolder), nullptr);
  EXPECT_EQ(app.user().store.FindFolder(kUnsentFolder)->mails.size(), 1u);
  // Closing stores the window's width in the user's messageWidth.
  EXPECT_EQ(app.user().messageWidth, w->width()) << "the width is kept";

  // Typing after a save is a change again.
  prompter.shown.clear();
  auto again = NewWindow();
  again->toEdit()->setText(QStringLiteral("a@example.jp"));
  // After a save the mail counts as unchanged; typing afterwards makes it changed, so closing asks
  // again.
  again->SaveForLater();
  QTest::keyClicks(again->bodyEdit(), QStringLiteral("more"));
  prompter.answers = {MbAnswer::Cancel};
  again->close();
  EXPECT_EQ(prompter.shown.back().text, kSaveQuestion);
}

TEST_F(MailWindowTest, AttachmentsFollowTheirModel) {
  auto w = NewWindow();
  // Fatal mode aborts at the first broken model rule while rows are added and removed.
  QAbstractItemModelTester check(w->attachmentModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  const std::string a = env.home() + "/資料.txt";
  const std::string b = env.home() + "/b.bin";
  test::WriteFile(a, "a");
  test::WriteFile(b, "b");
  // pickFiles replaces the file dialog: the add button attaches whatever it returns, in order.
  w->pickFiles = [&] { return QStringList{Qs(a), Qs(b)}; };
  QTest::mouseClick(w->button(IDC_ATTACH_ADD_OR_SAVE), Qt::LeftButton);
  ASSERT_EQ(w->attachmentModel()->rowCount(), 2);
  // The model shows only the file name, while the editor keeps the full path.
  EXPECT_EQ(w->attachmentModel()->index(0, 0).data().toString(), Qs("資料.txt"));
  EXPECT_EQ(w->editor().attachments[0], a);
  // A name a mail cannot carry is refused with its reason.
  w->AddAttachments({QString::fromStdString(env.home()) + U(u8"/😀.txt")});
  EXPECT_EQ(w->attachmentModel()->rowCount(), 2);
  ASSERT_EQ(prompter.shown.size(), 1u);
  EXPECT_NE(prompter.shown[0].text.find("U+1F600"), std::string::npos);
  // Remove acts on the current row, so the first file goes and only b remains.
  w->attachmentView()->setCurrentIndex(w->attachmentModel()->index(0, 0));
  QTest::mouseClick(w->button(IDC_ATTACH_REMOVE_OR_OPEN), Qt::LeftButton);
  ASSERT_EQ(w->attachmentModel()->rowCount(), 1);
  EXPECT_EQ(w->editor().attachments, std::vector<std::string>{b});
}

// Opening a received mail turns the window into a viewer: labels and read-only fields change, and
// reply and forward become requests to the owner.
TEST_F(MailWindowTest, ViewModeReadsAndRepliesInANewWindow) {
  const std::string path = app.user().mailDir + "/RCVqwert.tmp";
  // A multipart mail with a text part and one base64 attachment named f.txt.
  test::WriteFile(path,
                  "From: jiro@example.jp\r\nTo: taro@example.jp\r\nSubject: hello\r\nMessage-ID: <a@b>\r\n"
                  "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                  "--b\r\nContent-Type: text/plain\r\n\r\nbody text\r\n"
                  "--b\r\nContent-Type: application/octet-stream; name=\"f.txt\"\r\n"
                  "Content-Transfer-Encoding: base64\r\n\r\naGk=\r\n--b--\r\n");
  auto w = NewWindow();
  // OpenMail parses the file and fills the window in view mode; the title is the file name.
  ASSERT_TRUE(w->OpenMail(path));
  EXPECT_EQ(w->windowTitle(), QStringLiteral("RCVqwert.tmp"));
  EXPECT_EQ(w->button(IDC_SEND_OR_REPLY)->text(), Qs("＜返信"));
  EXPECT_EQ(w->button(IDC_TO_BUTTON)->text(), Qs("差出人(FROM)..."));
  EXPECT_FALSE(w->button(IDC_CC_BUTTON)->isEnabled());
  EXPECT_TRUE(w->subjectEdit()->isReadOnly());
  EXPECT_TRUE(w->bodyEdit()->isReadOnly());
  EXPECT_EQ(w->toEdit()->text(), QStringLiteral("jiro@example.jp"));
  EXPECT_TRUE(w->bodyEdit()->toPlainText().startsWith(QStringLiteral("body text")));
  ASSERT_EQ(w->attachmentModel()->rowCount(), 1);

  // Open asks the desktop; save copies where the person says.
  w->attachmentView()->setCurrentIndex(w->attachmentModel()->index(0, 0));
  // Open extracts the attachment into the mail directory and hands that path to the shell.
  QTest::mouseClick(w->button(IDC_ATTACH_REMOVE_OR_OPEN), Qt::LeftButton);
  EXPECT_EQ(shell.opened, std::vector<std::string>{app.user().mailDir + "/f.txt"});
  // pickSavePath replaces the save dialog; the file is written where it points, under its own
  // name.
  w->pickSavePath = [&](const QString& name) { return QString::fromStdString(env.home() + "/") + name; };
  QTest::mouseClick(w->button(IDC_ATTACH_ADD_OR_SAVE), Qt::LeftButton);
  EXPECT_EQ(test::ReadFile(env.home() + "/f.txt"), "hi");
  // View source opens the raw mail file itself.
  w->OnCommand(ID_VIEW_SOURCE);
  EXPECT_EQ(shell.opened.back(), path);

  // In view mode these buttons do not compose; each becomes one OpenMailWindow request to the
  // owner, reply first, then forward.
  QTest::mouseClick(w->button(IDC_SEND_OR_REPLY), Qt::LeftButton);
  QTest::mouseClick(w->button(IDC_LATER_OR_FORWARD), Qt::LeftButton);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0], std::make_pair(path, MailListHost::Request::Reply));
  EXPECT_EQ(requests[1].second, MailListHost::Request::Forward);

  // The reply window: compose mode, quoted, the caret at the top.
  auto reply = NewWindow();
  ASSERT_TRUE(reply->OpenMail(path));
  // MakeReply turns the opened mail into a reply in compose mode: subject prefixed, body quoted
  // under a line naming the sender, caret at the start.
  reply->MakeReply();
  EXPECT_EQ(reply->button(IDC_SEND_OR_REPLY)->text(), Qs("▲送信"));
  EXPECT_FALSE(reply->subjectEdit()->isReadOnly());
  EXPECT_EQ(reply->subjectEdit()->text(), QStringLiteral("Re:hello"));
  EXPECT_TRUE(reply->bodyEdit()->toPlainText().startsWith(Qs("jiro@example.jpによって書かれました。\n>body text")));
  EXPECT_EQ(reply->bodyEdit()->textCursor().position(), 0);
  // The streamed message is evaluated only on failure, so shown[0] is read only when a prompt
  // exists.
  EXPECT_TRUE(prompter.shown.empty()) << prompter.shown[0].text;
}

TEST_F(MailWindowTest, LongReceivedMailComesInPiecesAndWhole) {
  std::string body;
  // Lines are added until the body reaches a million bytes, so loading must take more than one
  // piece.
  for (int i = 0; body.size() < 1'000'000; ++i) body += "line " + std::to_string(i) + " 日本語\r\n";
  const std::string path = app.user().mailDir + "/RCVlongg.tmp";
  test::WriteFile(path, "From: jiro@example.jp\r\nSubject: long\r\nContent-Type: text/plain; charset=shift_jis\r\n\r\n" + body);
  auto w = NewWindow();
  ASSERT_TRUE(w->OpenMail(path));
  // Right after OpenMail only the beginning is in the edit; the rest arrives through later events.
  EXPECT_FALSE(w->bodyComplete()) << "the beginning shows at once";
  EXPECT_TRUE(w->bodyEdit()->toPlainText().startsWith(Qs("line 0 日本語\nline 1 ")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return w->bodyComplete(); }, 20000));
  // The edit holds line breaks as \n, so CRs are removed from the editor's body before comparing.
  QString expected = Qs(w->editor().body);
  expected.remove(u'\r');
  EXPECT_EQ(w->bodyEdit()->toPlainText(), expected);
  // Filling the edit piece by piece does not mark its document modified.
  EXPECT_FALSE(w->bodyEdit()->document()->isModified());
}

TEST_F(MailWindowTest, MailtoLinkFillsANewMail) {
  auto w = NewWindow();
  // The percent escapes are decoded as UTF-8; the body's CRLF becomes one line break and the emoji
  // is kept for the person to handle, with no message.
  w->FillFromMailto("mailto:jiro@example.jp?subject=%E4%BC%9A%E8%AD%B0&body=a%0D%0Ab%F0%9F%98%80");
  EXPECT_EQ(w->toEdit()->text(), QStringLiteral("jiro@example.jp"));
  EXPECT_EQ(w->subjectEdit()->text(), U(u8"会議"));
  EXPECT_EQ(w->bodyEdit()->toPlainText(), U(u8"a\nb😀")) << "kept for the user to see and change";
  EXPECT_TRUE(prompter.shown.empty());
  // A bad escape is reported with kMailtoBroken and the subject keeps the raw text.
  w->FillFromMailto("mailto:x@example.jp?subject=%zz");
  EXPECT_EQ(prompter.Texts(), std::vector<std::string>{kMailtoBroken});
  EXPECT_EQ(w->subjectEdit()->text(), QStringLiteral("%zz"));
}

TEST_F(MailWindowTest, HtmlEditAndReplyToComeBackIntoTheMail) {
  auto w = NewWindow();
  w->bodyEdit()->setPlainText(QStringLiteral("intro\n<html><body><p>old</p></body></html>"));
  std::string shown;
  // runHtmlEdit replaces the HTML editor dialog: it receives the source and the edit flag and
  // returns the new body part.
  w->runHtmlEdit = [&](const std::string& source, bool edit) -> std::optional<std::string> {
    shown = source;
    EXPECT_TRUE(edit);
    return std::string("<body><p>new</p></body>");
  };
  w->OnCommand(ID_HTML_EDIT);
  // Only the body element is handed over: the intro line and the html wrapper stay in the mail.
  EXPECT_EQ(shown, "<body><p>old</p></body>");
  // The returned part goes back inside the wrapper, after the unchanged intro.
  EXPECT_EQ(w->bodyEdit()->toPlainText(), QStringLiteral("intro\n<html><body><p>new</p></body></html>"));
  // runReplyTo receives the current Reply-To (empty on a new mail); its answer is stored and marks
  // the mail changed.
  w->runReplyTo = [](const std::string& now) -> std::optional<std::string> {
    EXPECT_EQ(now, "");
    return std::string("list@example.jp");
  };
  w->OnCommand(ID_REPLY_TO);
  EXPECT_EQ(w->editor().replyTo, "list@example.jp");
  EXPECT_TRUE(w->editor().dirty);
}

TEST_F(MailWindowTest, PrintedPdfCarriesTheHeaderAndTheLines) {
  auto w = NewWindow();
  w->toEdit()->setText(QStringLiteral("jiro@example.jp"));
  w->subjectEdit()->setText(U(u8"印刷の件"));
  QString body;
  // 120 numbered lines, enough to run onto three pages.
  for (int i = 1; i <= 120; ++i) body += U(u8"本文 %1 行目①\n").arg(i);
  w->bodyEdit()->setPlainText(body);
  const std::string pdf = env.home() + "/mail.pdf";
  w->printer().setOutputFormat(QPrinter::PdfFormat);
  w->printer().setOutputFileName(QString::fromStdString(pdf));
  // The real print path writes a PDF; its text is then read back with pdftotext.
  ASSERT_TRUE(PrintMail(w->printer(), w->PrintDocumentOf(), 1'765'000'000, Cp(w->printTitle())));
  QProcess p;
  // -layout keeps the lines as printed; - sends the text to standard output.
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QString::fromStdString(pdf), QStringLiteral("-")});
  ASSERT_TRUE(p.waitForFinished(30000));
  const QString text = QString::fromUtf8(p.readAllStandardOutput());
  EXPECT_TRUE(text.contains(U(u8"[送受信時刻："))) << text.left(400).toStdString();
  EXPECT_TRUE(text.contains(U(u8"新しいメール")));
  // Each page carries its number out of the total: three pages for these 120 lines.
  EXPECT_TRUE(text.contains(QStringLiteral("Page 1/3"))) << text.left(400).toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Page 3/3")));
  EXPECT_TRUE(text.contains(U(u8"件名(Subject):印刷の件")));
  EXPECT_TRUE(text.contains(U(u8"本文(Body):本文 1 行目①")));
  EXPECT_TRUE(text.contains(U(u8"本文 120 行目①")));
  // The attachment heading is printed even though the mail has no attachment.
  EXPECT_TRUE(text.contains(U(u8"添付ファイル:")));
}

}  // namespace
}  // namespace fennel
