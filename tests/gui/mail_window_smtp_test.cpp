// A mail written in the mail window of the real main window goes through
// the local SMTP server on 127.0.0.1, and Python's e-mail package reads back
// exactly what was typed: the Japanese subject, the names, the body with
// Windows' own characters, and a Japanese-named attachment byte for byte.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "gui/mail_window.h"
#include "gui/main_window.h"
#include "gui/qt_services.h"
#include "gui/qt_text.h"
#include "platform/fs.h"
#include "store/folder_detail.h"
#include "tests/integration/mail_servers.h"
#include "tests/support/process.h"
#include "tests/support/scripted_prompter.h"
#include "tests/support/temp_dir.h"
#include "ui/editor/editor_form.h"

namespace fennel {
namespace {

QString U(const char8_t* s) { return QString::fromUtf8(reinterpret_cast<const char*>(s)); }

TEST(MailWindowSmtpTest, WrittenMailArrivesExactly) {
  REQUIRE_MAIL_SERVERS();
  test::TempEnvironment env;
  Profile profile{JoinPath(env.profileDir(), "Fennel.ini")};
  test::ScriptedPrompter prompter;
  CMailApp app{{profile, prompter, env.home()}};
  CUserInfo& u = app.user();
  u.userId = "taro";
  u.logonDir = env.home();
  u.mailDir = env.home() + "/mail";
  MakeDirs(u.mailDir);
  u.fullName = "山田太郎";
  u.mailAddress = "taro@example.jp";
  u.smtpServer = "127.0.0.1";
  u.smtpPort = test::MailServers::smtpPort();
  u.serverTimeout = 1;
  // Windows' own characters (①, ㈱, 髙) are beyond ISO-2022-JP: the automatic
  // setting sends such a mail in UTF-8, which any reader takes exactly.
  app.profile().SetMailCharset("taro", kMailCharsetAuto);
  // Binary bytes (every value) under a Japanese name.
  std::string bytes;
  for (int i = 0; i < 3000; ++i) bytes += static_cast<char>(i * 7 % 256);
  const std::string attachment = env.home() + "/報告書①.bin";
  test::WriteFile(ToFsPath(attachment), bytes);

  QtEventLoop loop;
  MainWindow window(app);
  CFrameDrivers drivers(app, &loop, window.hosts());
  window.Attach(drivers);
  window.show();
  const size_t before = test::MailServers::Accepted().size();
  MailWindow* w = window.NewMailWindow();
  ASSERT_NE(w, nullptr);
  w->parentWidget()->show();
  w->toEdit()->setText(U(u8"jiro@example.jp"));
  w->ccEdit()->setText(U(u8"hanako@example.jp"));
  w->subjectEdit()->setText(U(u8"来週の会議について①"));
  w->bodyEdit()->setPlainText(U(u8"次郎様\n\n①㈱髙ｱｲｳⅢ～\n.\nよろしくお願いします。\n"));
  w->AddAttachments({Qs(attachment)});
  QTest::mouseClick(w->button(IDC_SEND_OR_REPLY), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.mailWindows().empty(); }, 20000)) << "the window did not close: " << (prompter.shown.empty() ? "" : prompter.shown.back().text);
  EXPECT_EQ(prompter.Texts(), std::vector<std::string>{"メールを送信しました。"});
  // Filed as sent.
  ASSERT_NE(u.store.FindFolder(kSentFolder), nullptr);
  EXPECT_EQ(u.store.FindFolder(kSentFolder)->mails.size(), 1u);

  const std::vector<std::string> accepted = test::MailServers::Accepted();
  ASSERT_EQ(accepted.size(), before + 1);
  test::TempDir out;
  const test::ProcessResult r = test::RunProcess(
      "/usr/bin/python3", {std::string(FENNEL_SOURCE_DIR) + "/tests/integration/decode_mail.py", accepted.back(), out.path()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The reader's lines, UTF-8.
  auto has = [&](const std::string& line) { return r.out.find(line + "\n") != std::string::npos; };
  EXPECT_TRUE(has("header\tSubject\t\xE6\x9D\xA5\xE9\x80\xB1\xE3\x81\xAE\xE4\xBC\x9A\xE8\xAD\xB0\xE3\x81\xAB"
                  "\xE3\x81\xA4\xE3\x81\x84\xE3\x81\xA6\xE2\x91\xA0"))
      << r.out;
  EXPECT_TRUE(has("address\tFrom\t\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E\ttaro@example.jp")) << r.out;
  EXPECT_TRUE(has("address\tTo\t\tjiro@example.jp")) << r.out;
  EXPECT_TRUE(has("address\tCc\t\thanako@example.jp")) << r.out;
  const std::string body = QString(U(u8"次郎様\\r\\n\\r\\n①㈱髙ｱｲｳⅢ～\\r\\n.\\r\\nよろしくお願いします。\\r\\n")).toStdString();
  // The composer ends the text with one line end of its own.
  EXPECT_NE(r.out.find("text\ttext/plain\tutf-8\t" + body + "\\r\\n\n"), std::string::npos) << r.out;
  const std::string name = U(u8"報告書①.bin").toStdString();
  const size_t at = r.out.find("attachment\t" + name + "\t");
  ASSERT_NE(at, std::string::npos) << r.out;
  EXPECT_EQ(test::ReadFile(out.path() + "/part1"), bytes);
}

}  // namespace
}  // namespace fennel
