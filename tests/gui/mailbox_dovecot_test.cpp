// The mailbox window open in the real program's main window while mail
// comes in from the local Dovecot: the new mail is listed without a click,
// in Japanese, and a second receive adds to the list it shows.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QTableView>
#include <QTest>
#include <cstdlib>

#include "gui/app.h"
#include "gui/mailbox_window.h"
#include "gui/main_window.h"
#include "gui/qt_services.h"
#include "gui/qt_text.h"
#include "message/jis.h"
#include "platform/fs.h"
#include "tests/integration/mail_servers.h"
#include "tests/support/scripted_prompter.h"
#include "tests/support/temp_dir.h"

namespace fennel {
namespace {

std::string Message(const std::string& id, const std::string& subjectJis, const std::string& body) {
  return "Message-ID: <" + id + "@example.jp>\r\nFrom: sender@example.jp\r\nTo: taro@example.jp\r\nSubject: " +
         subjectJis + "\r\nDate: Mon, 07 Dec 2026 09:00:00 +0900\r\nMIME-Version: 1.0\r\n"
         "Content-Type: text/plain; charset=ISO-2022-JP\r\n\r\n" + body + "\r\n";
}

TEST(MailboxDovecotTest, ReceivedMailIsListedInTheOpenWindow) {
  REQUIRE_MAIL_SERVERS();
  // The process id keeps the account apart from other runs that share the same mail servers.
  const std::string user = "win" + std::to_string(getpid());
  test::MailServers::AddUser(user, "pw-" + user);
  // "会議" as an encoded word, and a Japanese text.
  test::MailServers::AddMessage(user, Message("w1", "=?ISO-2022-JP?B?GyRCMnE1RBsoQg==?=", SjisToJis("明日の会議")), "0001.m");
  test::MailServers::AddMessage(user, Message("w2", "second", "plain"), "0002.m");

  test::TempEnvironment env;
  Profile profile{JoinPath(env.profileDir(), "Fennel.ini")};
  test::ScriptedPrompter prompter;
  CMailApp app{{profile, prompter, env.home()}};
  CUserInfo& u = app.user();
  u.userId = "taro";
  u.mailDir = env.home() + "/mail";
  MakeDirs(u.mailDir);
  u.popServer = "127.0.0.1";
  u.popPort = test::MailServers::pop3Port();
  u.account = user;
  u.mailPassword = "pw-" + user;
  // The mail stays on the server, so the second receive meets w1 and w2 again; the later three-row
  // check shows they are not listed twice.
  u.leaveOnServer = 1;
  u.serverTimeout = 1;

  QtEventLoop loop;
  MainWindow window(app);
  CFrameDrivers drivers(app, &loop, window.hosts());
  window.Attach(drivers);
  // The mailbox is opened before any receive, so the mail must reach a window that is already
  // showing.
  window.frame().OnCommand(ID_FILE_OPEN_MAILBOX);
  MailboxWindow* box = window.mailbox();
  ASSERT_NE(box, nullptr);
  // Fatal testers abort at the first inconsistent model change made while the receive refills the
  // views.
  QAbstractItemModelTester folderCheck(box->folderView()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  QAbstractItemModelTester mailCheck(box->mailView()->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);

  window.frame().OnCommand(ID_RECEIVE);
  // The receive runs through the event loop; qWaitFor keeps events flowing until the transfer is
  // idle, for up to 20 seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return bool(app.transfer.idle); }, 20000)) << "the receive did not end";
  QAbstractItemModel* folders = box->folderView()->model();
  ASSERT_EQ(folders->rowCount(), 1);
  EXPECT_EQ(folders->index(0, 1).data().toString(), Qs(kInboxFolder));
  // Column 1 holds the folder name, as the check above shows; the click fills the mail list.
  box->folderPane().Click(0, 1);
  QAbstractItemModel* mails = box->mailView()->model();
  // Column 2 is the subject; "second", added after w1, comes first.
  ASSERT_EQ(mails->rowCount(), 2);
  EXPECT_EQ(mails->index(0, 2).data().toString(), QStringLiteral("second"));
  // The encoded word in w1's subject is shown decoded.
  EXPECT_EQ(mails->index(1, 2).data().toString(), Qs("会議"));
  box->mailView()->selectRow(1);
  EXPECT_NE(box->textView()->toPlainText().indexOf(Qs("明日の会議")), -1);

  // More mail while the inbox is shown: listed at the top, no click needed.
  test::MailServers::AddMessage(user, Message("w3", "third", "more"), "0003.m");
  window.frame().OnCommand(ID_RECEIVE);
  ASSERT_TRUE(QTest::qWaitFor([&] { return bool(app.transfer.idle); }, 20000));
  // The list object fetched before this receive is reused, so the inbox that stays open must grow
  // by itself.
  ASSERT_EQ(mails->rowCount(), 3);
  EXPECT_EQ(mails->index(0, 2).data().toString(), QStringLiteral("third"));
  EXPECT_EQ(box->windowTitle(), Qs("受信フォルダ          3通のメール(3通の未読メールがあります。)"));
}

}  // namespace
}  // namespace fennel

int main(int argc, char** argv) {
  // The last argument 0 keeps any platform the caller has already set.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  fennel::PrepareQt();
  QApplication qapp(argc, argv);
  fennel::InstallQtJapanese();
  testing::InitGoogleTest(&argc, argv);
  // Google Test takes ownership of the environment and sets it up before the tests run.
  testing::AddGlobalTestEnvironment(new fennel::test::MailServers);
  return RUN_ALL_TESTS();
}
