// The setup wizard's presenter: captions, the button rules along the ways
// through the pages, the completion text and what Finish stores.
#include "ui/dialogs/setup_wizard.h"

#include <gtest/gtest.h>

#include "platform/fs.h"
#include "tests/support/scripted_prompter.h"
#include "tests/support/temp_dir.h"

namespace fennel {
namespace {

// The table holds one caption per page, in page order, and is indexed by page number, so it needs
// kWizardPageCount entries.
TEST(SetupWizard, CaptionsNameEachPage) {
  const char* expected[] = {
      "電子メールの設定ウイザード［名前の設定］１／５",
      "電子メールの設定ウイザード［電子メールアドレスの設定］２／５",
      "電子メールの設定ウイザード［電子メールサーバーの設定］３／５",
      "電子メールの設定ウイザード［電子メールログオンの設定］４／５",
      "電子メールの設定ウイザード［設定の終了］５／５",
  };
  for (int p = 0; p < kWizardPageCount; ++p) EXPECT_EQ(CSetupWizard::Caption(p), expected[p]);
  EXPECT_STREQ(CSetupWizard::Texts(0).statics[0], "電子メール設定ウイザードへようこそ");
  EXPECT_STREQ(CSetupWizard::Texts(3).statics[1], "ほかにもアカウントをお持ちの場合にはこのボタンを押してください");
  EXPECT_STREQ(CSetupWizard::Texts(4).statics[1], "完了ボタンを押すと下記の項目が自動設定されます。");
}

// The buttons depend on the way to a page: back stays off on pages 1 to 3 when they are reached
// forward, but stays on once page 4 has been seen, so {0,1,2,3,2} keeps back enabled on page 3.
TEST(SetupWizard, ButtonsFollowThePageAndTheWayThere) {
  // Each row: the pages shown in turn, and the buttons on the last one
  // (back, next, finish).
  struct Case {
    const char* name;
    std::vector<int> pages;
    bool back, next, finish;
  } cases[] = {
      {"first page", {0}, false, true, false},
      {"page 2 forward keeps page 1's", {0, 1}, false, true, false},
      {"page 3 forward keeps them too", {0, 1, 2}, false, true, false},
      {"page 4", {0, 1, 2, 3}, true, true, false},
      {"last page", {0, 1, 2, 3, 4}, true, false, true},
      {"back from the end to page 4", {0, 1, 2, 3, 4, 3}, true, true, false},
      {"back to page 3 keeps page 4's", {0, 1, 2, 3, 2}, true, true, false},
      {"back to page 2 likewise", {0, 1, 2, 3, 2, 1}, true, true, false},
      {"back to page 1", {0, 1, 2, 3, 2, 1, 0}, false, true, false},
  };
  for (const Case& c : cases) {
    // Each row gets a fresh wizard with no start values and an empty completion text, so no row
    // sees another row's history.
    CSetupWizard w({}, "");
    for (int p : c.pages) w.OnSetActive(p);
    EXPECT_EQ(w.buttons().back, c.back) << c.name;
    EXPECT_EQ(w.buttons().next, c.next) << c.name;
    EXPECT_EQ(w.buttons().finish, c.finish) << c.name;
  }
}

// Members are built in declaration order: env comes before profile, whose path lies in env's
// directory, and profile and prompter come before app.
class SetupWizardApp : public testing::Test {
 protected:
  SetupWizardApp() : profile(JoinPath(env.profileDir(), "Fennel.ini")), app({profile, prompter, env.home()}) {
    // Finish is expected to create this mailDir under the temporary home.
    app.user().userId = "taro";
    app.user().mailDir = JoinPath(env.home(), "taro");
  }
  test::TempEnvironment env;
  Profile profile;
  test::ScriptedPrompter prompter;
  CMailApp app;
};

// The app's completion text is the one with no security chosen, so a wizard given it unchanged
// must give it back as is.
TEST_F(SetupWizardApp, CompletionTextNamesThePortsOfTheChosenSecurity) {
  const std::string plain = app.WizardCompletionText();
  CSetupWizard w(app.WizardStartValues(), plain);
  EXPECT_EQ(w.CompletionText(), plain) << "without security, the text as it always was";
  // TLS on POP and STARTTLS on SMTP turn the ports into 995 and 587, written in full-width digits
  // with the security named, and 110 must no longer appear.
  w.SetPopSecurity(Security::Tls);
  w.SetSmtpSecurity(Security::StartTls);
  const std::string t = w.CompletionText();
  EXPECT_NE(t.find("ＳＭＴＰサーバーポート＝５８７（STARTTLS）\r\n"), std::string::npos) << t;
  EXPECT_NE(t.find("ＰＯＰサーバーポート＝９９５（SSL/TLS）\r\n"), std::string::npos) << t;
  EXPECT_EQ(t.find("＝１１０"), std::string::npos);
  EXPECT_EQ(FullWidthNumber(65535), "６５５３５");
}

TEST_F(SetupWizardApp, FinishStoresValuesPortsAndSecurity) {
  AccountSecurity before;
  before.smtpAuth = SmtpAuth::Password;  // kept: the wizard does not ask for it
  SaveAccountSecurity(profile, "taro", before);
  // The wizard also gets the app's current security, so ApplyFinish can keep what it does not ask
  // for, such as the smtpAuth saved just above.
  CSetupWizard w(app.WizardStartValues(), app.WizardCompletionText(), app.MainSecurity());
  w.values = {"山田 太郎", "taro@example.jp", "pop.example.jp", "smtp.example.jp", "yamada", "pw"};
  w.SetPopSecurity(Security::StartTls);
  w.SetSmtpSecurity(Security::Tls);
  prompter.answers = {MbAnswer::Ok};
  w.ApplyFinish(app);
  const CUserInfo& u = app.user();
  EXPECT_EQ(u.fullName, "山田 太郎");
  EXPECT_EQ(u.mailAddress, "taro@example.jp");
  EXPECT_EQ(u.popServer, "pop.example.jp");
  EXPECT_EQ(u.smtpServer, "smtp.example.jp");
  EXPECT_EQ(u.account, "yamada");
  EXPECT_EQ(u.mailPassword, "pw");
  // STARTTLS on POP keeps the plain port 110, while TLS on SMTP gives 465.
  EXPECT_EQ(u.popPort, 110);
  EXPECT_EQ(u.smtpPort, 465);
  // The test sets neither serverTimeout nor receiptText; these are the values Finish stores on its
  // own.
  EXPECT_EQ(u.serverTimeout, 1);
  EXPECT_EQ(u.receiptText, "確かに受信しました。");
  EXPECT_TRUE(DirExists(u.mailDir));
  const AccountSecurity s = app.MainSecurity();
  EXPECT_EQ(s.pop, Security::StartTls);
  EXPECT_EQ(s.smtp, Security::Tls);
  EXPECT_EQ(s.smtpAuth, SmtpAuth::Password);
}

}  // namespace
}  // namespace fennel
