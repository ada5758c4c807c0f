// The settings sheet driven through its presenter: what it shows when
// opened, the checks of each page with their messages, the round trip of
// every field through OK, a restart and a new opening, and the browse,
// signature and certificate actions.
#include "ui/dialogs/config_sheet.h"

#include <gtest/gtest.h>

#include "config/profile_keys.h"
#include "platform/clock.h"
#include "platform/messages.h"
#include "platform/fs.h"
#include "store/folder_detail.h"
#include "store/mail_detail.h"
#include "tests/support/scripted_prompter.h"
#include "tests/support/temp_dir.h"
#include "ui/dialogs/logon_dialog.h"

namespace fennel {
namespace {

// Logon host that opens no run-time directory dialog and declines the setup wizard by returning
// nullopt.
class NoWizard : public LogonHost {
 public:
  void RunRuntimeDirDialog() override {}
  std::optional<WizardValues> RunSetupWizard(const WizardValues&, const std::string&) override { return std::nullopt; }
};

// Folder picker that records every title and start directory and returns the scripted answer;
// nullopt stands for a cancelled pick.
class ScriptedPicker : public FilePicker {
 public:
  std::optional<std::string> PickFolder(const std::string& title, const std::string& start) override {
    titles.push_back(title);
    starts.push_back(start);
    return answer;
  }
  std::optional<std::string> answer;
  std::vector<std::string> titles, starts;
};

// Timer owner that only counts ticks; the timer test uses it as the owner of the automatic check
// timer.
class CountingTarget : public TimerTarget {
 public:
  void OnTimer(unsigned) override { ++ticks; }
  int ticks = 0;
};

// Fixture that installs a manual clock, starts the app and creates user taro with password secret
// through the logon dialog. The prompter is cleared afterwards, so each test sees only its own
// boxes.
class ConfigSheetTest : public testing::Test {
 protected:
  // env is declared first because the profile's path uses it, and the clock is installed before
  // the app exists.
  ConfigSheetTest() : profile(JoinPath(env.profileDir(), "Fennel.ini")) {
    SetCurrentClock(&clock);
    NewRun();
    CLogonDialog logon(*app, noWizard);
    logon.OnInitDialog();
    logon.userName = "taro";
    logon.password = "secret";
    logon.createNewUser = true;
    EXPECT_EQ(logon.OnOK(), CLogonDialog::Result::Ok);
    prompter.shown.clear();
  }
  // The app is destroyed before the clock is uninstalled, so it never runs without a clock.
  ~ConfigSheetTest() override {
    app.reset();
    SetCurrentClock(nullptr);
  }

  // The old app is destroyed before the new one is made, so two apps never share the profile.
  void NewRun() {
    app.reset();
    app = std::make_unique<CMailApp>(CMailApp::Services{profile, prompter, env.home()});
  }

  // Exit and log on again: what was kept is in the ID file and the profile.
  void Restart() {
    // ExitInstance lets the first app write out what it keeps before the new run starts.
    app->ExitInstance();
    NewRun();
    CLogonDialog logon(*app, noWizard);
    logon.OnInitDialog();
    logon.password = "secret";
    // The user name is not typed again: the new run must show taro by itself.
    ASSERT_EQ(logon.userName, "taro");
    ASSERT_EQ(logon.OnOK(), CLogonDialog::Result::Ok);
    prompter.shown.clear();
  }

  // Builds and initializes a sheet over the current app with the scripted picker, as opening the
  // dialog would.
  std::unique_ptr<CConfigSheet> Open() {
    auto sheet = std::make_unique<CConfigSheet>(*app, picker);
    sheet->OnInitDialog();
    return sheet;
  }

  test::TempEnvironment env;
  ManualClock clock{1796857955};
  Profile profile;
  test::ScriptedPrompter prompter;
  ScriptedPicker picker;
  NoWizard noWizard;
  std::unique_ptr<CMailApp> app;
};

// Spaces around the number and a leading sign are allowed. Inner spaces, hex, full-width digits
// and anything above the int range are refused, while 2147483647 itself passes.
TEST(ConfigSheetTexts, TypedIntegers) {
  struct Case {
    const char* text;
    std::optional<int> value;
  } cases[] = {
      {"110", 110}, {" 25 ", 25}, {"+7", 7}, {"-3", -3}, {"0", 0},
      {"", std::nullopt}, {" ", std::nullopt}, {"-", std::nullopt}, {"1a", std::nullopt}, {"12 3", std::nullopt},
      {"0x10", std::nullopt}, {"１１０", std::nullopt}, {"99999999999", std::nullopt}, {"2147483648", std::nullopt},
      {"2147483647", 2147483647},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseTypedInteger(c.text), c.value) << "\"" << c.text << "\"";
  EXPECT_EQ(IntegerRangeText(1, 10), "1 から 10 までの整数を入力してください。");
  EXPECT_EQ(MaxCharsText(1000000), "1000000 文字以内で入力してください。");
}

// Every control needs a label and help text, and ConfigControlOf must return this very entry,
// which shows that each field is listed once. Every page must have at least one control.
TEST(ConfigSheetTexts, EveryControlHasLabelAndHelpOnItsPage) {
  int perPage[kConfigPageCount] = {};
  for (const ConfigControl& c : ConfigControls()) {
    EXPECT_NE(std::string(c.label), "") << static_cast<int>(c.field);
    EXPECT_NE(std::string(c.help), "") << c.label;
    EXPECT_EQ(&ConfigControlOf(c.field), &c) << c.label << " is listed once";
    ++perPage[static_cast<int>(c.page)];
  }
  for (int n : perPage) EXPECT_GT(n, 0);
  EXPECT_STREQ(ConfigPageCaption(ConfigPage::Main), "メイン");
  EXPECT_STREQ(ConfigPageCaption(ConfigPage::Connect), "接続");
  EXPECT_STREQ(ConfigPageCaption(ConfigPage::Save), "保存");
  EXPECT_STREQ(ConfigPageCaption(ConfigPage::Other), "その他");
  EXPECT_STREQ(ConfigControlOf(ConfigField::ServerTimeout).help, "サーバーからの応答がない場合、何分間待機するかを設定します。");
  EXPECT_EQ(ConfigControlOf(ConfigField::PopServer).input, InputKind::Ascii);
  EXPECT_EQ(ConfigControlOf(ConfigField::FullName).input, InputKind::Japanese);
}

TEST_F(ConfigSheetTest, OpensWithTheRecordAndShowsTimeoutZeroAsOne) {
  // A stored timeout of 0 opens as "1", and the other values show the defaults that the logon
  // created for taro.
  app->user().serverTimeout = 0;
  auto sheet = Open();
  const ConfigSheetValues& v = sheet->values;
  EXPECT_EQ(v.serverTimeout, "1");
  EXPECT_EQ(v.smtpPort, "25");
  EXPECT_EQ(v.popPort, "110");
  EXPECT_EQ(v.fullName, "taro");
  EXPECT_EQ(v.account, "taro");
  EXPECT_EQ(v.password, "secret");
  EXPECT_EQ(v.mailDir, JoinPath(env.home(), "taro"));
  EXPECT_EQ(v.quoteHeader, "によって書かれました。");
  EXPECT_TRUE(v.animation);
  EXPECT_TRUE(v.saveLogon);
  // The profile names no run-time directory: the logon directory is shown,
  // never the "not set" text (which would be written back as a directory).
  EXPECT_EQ(v.runtimeDir, env.home());

  // Confirming stores the 1.
  ASSERT_EQ(sheet->OnOK(ConfigPage::Main, prompter), CConfigSheet::Result::Ok);
  // Apply with no event loop and no timer owner, so no timer is touched.
  sheet->Apply(nullptr, nullptr);
  EXPECT_EQ(app->user().serverTimeout, 1);
  EXPECT_EQ(AppProfile(profile).RuntimeDir(), env.home());
}

// Table of single-field errors, each checked on the page that holds the field. The strings are
// 1000001 characters long, one above the 1000000 limit.
TEST_F(ConfigSheetTest, PageChecksRefuseWithTheirMessages) {
  struct Case {
    const char* name;
    void (*edit)(ConfigSheetValues&);
    ConfigPage page;
    ConfigField field;
    std::string message;
  };
  const std::string range10 = "1 から 10 までの整数を入力してください。";
  const std::string ports = "1 から 65535 までの整数を入力してください。";
  const std::string big(1000001, 'a');
  // The lambdas capture nothing, so that they convert to the function pointer in Case; they reach
  // the long string through this static instead.
  static std::string sBig;
  sBig = big;
  const Case cases[] = {
      {"timeout 11", [](ConfigSheetValues& v) { v.serverTimeout = "11"; }, ConfigPage::Connect,
       ConfigField::ServerTimeout, range10},
      {"timeout 0", [](ConfigSheetValues& v) { v.serverTimeout = "0"; }, ConfigPage::Connect,
       ConfigField::ServerTimeout, range10},
      {"timeout text", [](ConfigSheetValues& v) { v.serverTimeout = "abc"; }, ConfigPage::Connect,
       ConfigField::ServerTimeout, "整数を入力してください。"},
      {"interval text", [](ConfigSheetValues& v) { v.checkInterval = "5分"; }, ConfigPage::Connect,
       ConfigField::CheckInterval, "整数を入力してください。"},
      {"interval negative", [](ConfigSheetValues& v) { v.checkInterval = "-1"; }, ConfigPage::Connect,
       ConfigField::CheckInterval, "0 から 1440 までの整数を入力してください。"},
      {"interval without server",
       [](ConfigSheetValues& v) {
         v.checkInterval = "5";
         v.popServer.clear();
       },
       ConfigPage::Connect, ConfigField::CheckInterval,
       "自動監視でメールをチェックするには、メインのページで POP（受信メール）サーバーを入力してください。"},
      {"smtp port 0", [](ConfigSheetValues& v) { v.smtpPort = "0"; }, ConfigPage::Main, ConfigField::SmtpPort, ports},
      {"pop port 65536", [](ConfigSheetValues& v) { v.popPort = "65536"; }, ConfigPage::Main, ConfigField::PopPort,
       ports},
      {"pop port empty", [](ConfigSheetValues& v) { v.popPort = ""; }, ConfigPage::Main, ConfigField::PopPort,
       "整数を入力してください。"},
      {"oauth2 without command", [](ConfigSheetValues& v) { v.security.smtpAuth = SmtpAuth::OAuth2; },
       ConfigPage::Main, ConfigField::TokenCommand, "OAuth2 を使うときは、トークンを出力するコマンドを入力してください。"},
      {"mail dir too long", [](ConfigSheetValues& v) { v.mailDir = sBig; }, ConfigPage::Save, ConfigField::MailDir,
       "1000000 文字以内で入力してください。"},
      {"quote header too long", [](ConfigSheetValues& v) { v.quoteHeader = sBig; }, ConfigPage::Other,
       ConfigField::QuoteHeader, "1000000 文字以内で入力してください。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto sheet = Open();
    // A POP server is set first so that only the edited field fails; the "interval without server"
    // case clears it again.
    sheet->values.popServer = "pop.example.jp";
    c.edit(sheet->values);
    // Snapshot used below to prove that a refusal leaves every typed value in place.
    const ConfigSheetValues typed = sheet->values;
    prompter.shown.clear();
    // Leaving the page refuses.
    auto r = sheet->CheckPage(c.page, prompter);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->page, c.page);
    EXPECT_EQ(r->field, c.field);
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(prompter.shown[0].text, c.message);
    // OK from another page refuses too and names the page to show.
    prompter.shown.clear();
    // OK is pressed from a page other than the failing one, to check that the refusal names the
    // page to show.
    const ConfigPage other = c.page == ConfigPage::Main ? ConfigPage::Other : ConfigPage::Main;
    EXPECT_EQ(sheet->OnOK(other, prompter), CConfigSheet::Result::StayOpen);
    ASSERT_TRUE(sheet->refusal());
    EXPECT_EQ(sheet->refusal()->page, c.page);
    EXPECT_EQ(prompter.shown.size(), 1u) << "one box per refusal";
    // Nothing typed anywhere was lost.
    EXPECT_EQ(sheet->values.mailDir, typed.mailDir);
    EXPECT_EQ(sheet->values.serverTimeout, typed.serverTimeout);
    EXPECT_EQ(sheet->values.popPort, typed.popPort);
    EXPECT_EQ(sheet->values.quoteHeader, typed.quoteHeader);
  }
  // The edges themselves pass.
  auto sheet = Open();
  sheet->values.serverTimeout = "10";
  sheet->values.checkInterval = "1440";
  sheet->values.popServer = "pop.example.jp";
  sheet->values.smtpPort = "65535";
  sheet->values.popPort = "1";
  sheet->values.defaultPage = std::string(1000000, 'a');
  prompter.shown.clear();
  EXPECT_EQ(sheet->OnOK(ConfigPage::Main, prompter), CConfigSheet::Result::Ok);
  EXPECT_TRUE(prompter.shown.empty());
}

// Sets every field, confirms from the Other page and applies, then restarts and reopens; every
// value must come back unchanged.
TEST_F(ConfigSheetTest, EveryFieldSurvivesOkAndARestart) {
  const std::string newMailDir = JoinPath(env.home(), "box");
  {
    auto sheet = Open();
    ConfigSheetValues& v = sheet->values;
    v.smtpServer = "smtp.example.jp";
    v.smtpPort = "587";
    v.popServer = "pop.example.jp";
    v.popPort = "995";
    v.fullName = "山田 太郎";
    v.mailAddress = "taro@example.jp";
    v.account = "yamada";
    v.password = "p@ss";
    v.leaveOnServer = false;
    v.popAuth = true;
    v.security.pop = Security::Tls;
    v.security.popLogin = PopLogin::OAuth2;
    v.security.smtp = Security::StartTls;
    v.security.smtpAuth = SmtpAuth::Password;
    v.security.smtpUser = "smtp-yamada";
    v.security.plainAuthAllowed = true;
    v.security.tokenCommand = "print-token --user yamada";
    v.checkInterval = "15";
    v.serverTimeout = "7";
    v.headerListMode = true;
    v.animation = false;
    v.mailDir = newMailDir;
    v.runtimeDir = env.home();
    v.saveLogon = true;
    v.defaultPage = "https://example.jp/";
    v.receiptText = "受け取りました。\r\n山田";
    v.quoteHeader = "さんが書きました：";
    v.htmlMode = 2;
    // Set before Apply to show that Apply resets it to 0.
    app->user().headerListPending = 1;
    ASSERT_EQ(sheet->OnOK(ConfigPage::Other, prompter), CConfigSheet::Result::Ok);
    prompter.answers = {MbAnswer::Ok};  // create the mail directory
    sheet->Apply(nullptr, nullptr);
    // The Ok answer scripted above let Apply create the new mail directory.
    EXPECT_TRUE(DirExists(newMailDir));
    EXPECT_EQ(app->user().headerListPending, 0);
  }
  Restart();
  // The main window takes the POP logon flag from the profile as it opens.
  app->transfer.popAuth = AppProfile(profile).PopAuth("taro");
  auto sheet = Open();
  const ConfigSheetValues& v = sheet->values;
  EXPECT_EQ(v.smtpServer, "smtp.example.jp");
  EXPECT_EQ(v.smtpPort, "587");
  EXPECT_EQ(v.popServer, "pop.example.jp");
  EXPECT_EQ(v.popPort, "995");
  EXPECT_EQ(v.fullName, "山田 太郎");
  EXPECT_EQ(v.mailAddress, "taro@example.jp");
  EXPECT_EQ(v.account, "yamada");
  EXPECT_EQ(v.password, "p@ss");
  EXPECT_FALSE(v.leaveOnServer);
  EXPECT_TRUE(v.popAuth);
  EXPECT_EQ(v.security.pop, Security::Tls);
  EXPECT_EQ(v.security.popLogin, PopLogin::OAuth2);
  EXPECT_EQ(v.security.smtp, Security::StartTls);
  EXPECT_EQ(v.security.smtpAuth, SmtpAuth::Password);
  EXPECT_EQ(v.security.smtpUser, "smtp-yamada");
  EXPECT_TRUE(v.security.plainAuthAllowed);
  EXPECT_EQ(v.security.tokenCommand, "print-token --user yamada");
  EXPECT_EQ(v.checkInterval, "15");
  EXPECT_EQ(v.serverTimeout, "7");
  EXPECT_TRUE(v.headerListMode);
  EXPECT_FALSE(v.animation);
  EXPECT_EQ(v.mailDir, newMailDir);
  EXPECT_EQ(v.runtimeDir, env.home());
  EXPECT_TRUE(v.saveLogon);
  EXPECT_EQ(v.defaultPage, "https://example.jp/");
  EXPECT_EQ(v.receiptText, "受け取りました。\r\n山田");
  EXPECT_EQ(v.quoteHeader, "さんが書きました：");
  EXPECT_EQ(v.htmlMode, 2);

  // The keep-logon box cleared: the next start shows no user name.
  sheet->values.saveLogon = false;
  ASSERT_EQ(sheet->OnOK(ConfigPage::Save, prompter), CConfigSheet::Result::Ok);
  sheet->Apply(nullptr, nullptr);
  // Clearing the keep-logon box leaves keepLogon at 1 after Apply.
  EXPECT_EQ(app->user().keepLogon, 1);
}

// The loop runs on its own clock. An interval of 3 minutes rearms the existing 60000 ms timer to 3
// × 60000 = 180000 ms.
TEST_F(ConfigSheetTest, ApplyRearmsTheAutomaticCheck) {
  ManualClock c;
  ManualEventLoop loop(c);
  CountingTarget owner;
  loop.SetTimer(&owner, TIMER_AUTOCHECK, 60000);
  auto sheet = Open();
  sheet->values.popServer = "pop.example.jp";
  sheet->values.checkInterval = "3";
  ASSERT_EQ(sheet->OnOK(ConfigPage::Connect, prompter), CConfigSheet::Result::Ok);
  prompter.answers = {MbAnswer::Cancel};  // the mail directory is not made
  sheet->Apply(&loop, &owner);
  EXPECT_EQ(loop.TimerPeriod(&owner, TIMER_AUTOCHECK), 3 * 60000);
}

// Each security choice proposes its usual port: 995 and 110 for POP, and 587, 465 and back for
// SMTP. A port typed by the user is kept while the security setting still changes.
TEST_F(ConfigSheetTest, SecurityChangeProposesPortsButKeepsATypedOne) {
  auto sheet = Open();
  sheet->SetPopSecurity(Security::Tls);
  EXPECT_EQ(sheet->values.popPort, "995");
  sheet->SetPopSecurity(Security::None);
  EXPECT_EQ(sheet->values.popPort, "110");
  sheet->SetSmtpSecurity(Security::StartTls);
  EXPECT_EQ(sheet->values.smtpPort, "587");
  sheet->SetSmtpSecurity(Security::Tls);
  EXPECT_EQ(sheet->values.smtpPort, "465");
  sheet->values.smtpPort = "2525";
  sheet->SetSmtpSecurity(Security::None);
  EXPECT_EQ(sheet->values.smtpPort, "2525") << "a port the user typed stays";
  EXPECT_EQ(sheet->values.security.smtp, Security::None);
}

TEST_F(ConfigSheetTest, MailDirectoryPickRewritesStoredPathsOnlyOnOk) {
  const std::string oldDir = app->user().mailDir;
  const std::string newDir = JoinPath(env.home(), "moved");
  // Made beforehand, so the new directory already exists when the pick and Apply run.
  ASSERT_TRUE(MakeDir(newDir));
  CFolderDetail* inbox = app->user().store.FolderOrCreate("受信フォルダ");
  auto mail = std::make_unique<CMailDetail>();
  mail->filePath = JoinPath(oldDir, "RCVabcde.tmp");
  mail->attachmentPaths = JoinPath(oldDir, "att.bin");
  // m points at the record the folder returns; its paths are read again after Apply.
  CMailDetail* m = inbox->AddCopy(*mail);
  // A sibling directory whose name starts like the old one is left alone.
  auto other = std::make_unique<CMailDetail>();
  // This path shares the old directory's text as a prefix but lies in a sibling directory, so it
  // must be left alone.
  other->filePath = oldDir + "2/RCVzzzzz.tmp";
  CMailDetail* o = inbox->AddCopy(*other);

  // The same directory picked: no box, nothing changes.
  picker.answer = oldDir;
  auto sheet = Open();
  sheet->OnBrowseMailDir(prompter);
  EXPECT_TRUE(prompter.shown.empty());
  EXPECT_EQ(picker.titles.at(0), "フォルダを選択してください");
  EXPECT_EQ(picker.starts.at(0), oldDir);

  // Another one: the box, and the page shows it; the records wait for OK.
  picker.answer = newDir;
  // A different directory shows the restart notice and updates the page only; the stored records
  // keep the old paths until OK.
  sheet->OnBrowseMailDir(prompter);
  ASSERT_EQ(prompter.shown.size(), 1u);
  EXPECT_EQ(prompter.shown[0].text,
            "この項目を変更された場合は、ダイアログをＯＫボタンで閉じた後、何も操作せずにメーラーの再起動をお願いします。");
  EXPECT_EQ(sheet->values.mailDir, newDir);
  EXPECT_EQ(m->filePath, JoinPath(oldDir, "RCVabcde.tmp")) << "a cancelled sheet must leave the records as they were";

  ASSERT_EQ(sheet->OnOK(ConfigPage::Save, prompter), CConfigSheet::Result::Ok);
  sheet->Apply(nullptr, nullptr);
  // After Apply, both the mail file path and the attachment path move under the new directory, and
  // the sibling path does not.
  EXPECT_EQ(m->filePath, JoinPath(newDir, "RCVabcde.tmp"));
  EXPECT_EQ(m->attachmentPaths, JoinPath(newDir, "att.bin"));
  EXPECT_EQ(o->filePath, oldDir + "2/RCVzzzzz.tmp");
  EXPECT_EQ(app->user().mailDir, newDir);

  // The run-time directory's "..." starts at the shown one and moves nothing.
  picker.answer = newDir;
  auto again = Open();
  prompter.shown.clear();
  // Browsing for the run-time directory starts at the directory shown, which is the home
  // directory, and sets the value without moving any record.
  again->OnBrowseRuntimeDir(prompter);
  EXPECT_EQ(picker.starts.back(), env.home());
  EXPECT_EQ(again->values.runtimeDir, newDir);
  EXPECT_EQ(prompter.shown.size(), 1u);
}

// Signatures 0, 1 and 2 are the official, personal and other signatures, and each is stored as
// soon as it is set. Destroying the sheet without OK keeps them but drops the typed full name, and
// a new sheet reads signature 1 back.
TEST_F(ConfigSheetTest, SignaturesAreStoredAtOnceWhateverTheSheet) {
  auto sheet = Open();
  sheet->StoreSignature(0, "--\r\n山田");
  sheet->StoreSignature(1, "たろう");
  sheet->StoreSignature(2, "other");
  // The sheet itself is cancelled: nothing but the signatures changed.
  sheet->values.fullName = "変えたけれど取り消す";
  sheet.reset();
  EXPECT_EQ(app->user().sigOfficial, "--\r\n山田");
  EXPECT_EQ(app->user().sigPersonal, "たろう");
  EXPECT_EQ(app->user().sigOther, "other");
  EXPECT_EQ(app->user().fullName, "taro");
  EXPECT_EQ(Open()->Signature(1), "たろう");
}

// Removing a certificate changes only the sheet's list until OK and Apply. The profile gains a
// third certificate in the meantime; Apply removes only the removed one, keeps the new one and
// preserves the order.
TEST_F(ConfigSheetTest, TrustedCertificatesAreRemovedOnOkOnly) {
  const std::string a(64, 'A'), b(64, 'B'), c(64, 'C');
  SetTrustedCertificates(profile, "taro", {{"pop.example.jp", 995, a}, {"smtp.example.jp", 465, b}});
  auto sheet = Open();
  ASSERT_EQ(sheet->TrustedList().size(), 2u);
  // The text shows host:port, then two spaces, then the fingerprint.
  EXPECT_EQ(CConfigSheet::TrustedText(sheet->TrustedList()[0]), "pop.example.jp:995  " + a);
  sheet->RemoveTrusted(sheet->TrustedList()[0]);
  EXPECT_EQ(sheet->TrustedList().size(), 1u);
  EXPECT_EQ(TrustedCertificates(profile, "taro").size(), 2u) << "not before OK";
  // A certificate trusted meanwhile (a connection test) is kept.
  SetTrustedCertificates(profile, "taro",
                         {{"pop.example.jp", 995, a}, {"smtp.example.jp", 465, b}, {"new.example.jp", 995, c}});
  ASSERT_EQ(sheet->OnOK(ConfigPage::Main, prompter), CConfigSheet::Result::Ok);
  sheet->Apply(nullptr, nullptr);
  const auto left = TrustedCertificates(profile, "taro");
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].host, "smtp.example.jp");
  EXPECT_EQ(left[1].host, "new.example.jp");
}

}  // namespace
}  // namespace fennel
