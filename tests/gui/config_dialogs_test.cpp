// Smoke tests of the settings windows: the sheet, the wizard, the
// sub-account list and editor, and how the main window and the logon open
// them. The presenters' rules are tested in tests/ui; here, the wiring.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QHeaderView>
#include <QTreeView>

#include <functional>

#include "gui/config_sheet_window.h"
#include "gui/dialogs.h"
#include "gui/main_window.h"
#include "gui/qt_services.h"
#include "gui/qt_text.h"
#include "gui/setup_wizard_window.h"
#include "gui/subaccount_windows.h"
#include "platform/fs.h"
#include "platform/messages.h"
#include "store/common_detail.h"
#include "tests/support/scripted_prompter.h"
#include "tests/support/temp_dir.h"

namespace fennel {
namespace {

// Fixture shared by every test below: it owns a temporary environment, a profile file in it, a
// prompter that records each message and answers from a queue, and the mail application, then
// fills the user with a complete configuration so each dialog opens on known values that the tests
// later read back through app.user().
class ConfigDialogsTest : public testing::Test {
 protected:
  // Members are built in declaration order (env, profile, prompter, app), not in the order of this
  // list, so env already exists when the profile path is joined and the prompter exists before app
  // is given it; reordering the fields would break that.
  ConfigDialogsTest() : profile(JoinPath(env.profileDir(), "Fennel.ini")), app({profile, prompter, env.home()}) {
    CUserInfo& u = app.user();
    u.userId = "taro";
    u.logonDir = env.home();
    u.popServer = "pop.example.jp";
    u.smtpServer = "smtp.example.jp";
    u.popPort = 110;
    u.smtpPort = 25;
    u.account = "taro";
    u.fullName = "taro";
    u.mailDir = env.home();
    // Zero lies outside the 1 to 10 range the sheet accepts; the sheet test relies on this value
    // to check that a stored 0 is shown as 1.
    u.serverTimeout = 0;
  }
  test::TempEnvironment env;
  Profile profile;
  test::ScriptedPrompter prompter;
  CMailApp app;
};

// Runs fn on the next modal dialog once it is open.
void OnNextModal(std::function<void(QWidget*)> fn) {
  // A zero-delay single shot is queued and only runs once an event loop spins, which here is the
  // nested loop a modal dialog's exec starts; so it must be registered before the click or trigger
  // that opens the dialog. If no modal widget is active when it fires, fn is skipped and the test
  // then fails on its own later expectations.
  QTimer::singleShot(0, [fn] {
    if (QWidget* w = QApplication::activeModalWidget()) fn(w);
  });
}

// Every control a person can reach has a name a screen reader reads.
void ExpectAccessibleNames(QWidget* root) {
  // findChildren searches recursively, so controls inside group boxes and tab pages are checked as
  // well; only the six control kinds listed are held to the rule.
  for (QWidget* w : root->findChildren<QWidget*>()) {
    const bool control = qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractButton*>(w) ||
                         qobject_cast<QComboBox*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
                         qobject_cast<QListWidget*>(w) || qobject_cast<QTreeView*>(w);
    // Children whose object name starts with qt_ are skipped, so widgets Qt creates inside
    // composite controls are not held to the rule.
    if (!control || w->objectName().startsWith(QStringLiteral("qt_"))) continue;
    // A button with visible text already has something to read, so only text-less buttons need an
    // explicit accessible name.
    if (qobject_cast<QAbstractButton*>(w) && !static_cast<QAbstractButton*>(w)->text().isEmpty()) continue;
    EXPECT_FALSE(w->accessibleName().isEmpty()) << w->metaObject()->className() << " " << w->objectName().toStdString();
  }
}

// The sheet applies nothing until OK; a value outside its range keeps the person on the page that
// holds it, whether they switch tabs or press OK.
TEST_F(ConfigDialogsTest, SheetShowsPagesChecksALeftPageAndAppliesOnOk) {
  ConfigSheetWindow sheet(app, nullptr, nullptr);
  EXPECT_EQ(sheet.windowTitle(), Qs("メールの設定"));
  QTabWidget* tabs = sheet.tabs();
  // Asserted rather than expected, because the next lines read tab 3 and would index past the end.
  ASSERT_EQ(tabs->count(), 4);
  EXPECT_EQ(tabs->tabText(0), Qs("メイン"));
  EXPECT_EQ(tabs->tabText(3), Qs("その他"));
  ExpectAccessibleNames(&sheet);
  // Every entry in the ConfigControls() table must map to a widget on the sheet and carry its help
  // text as the tooltip; the entry's label in the message tells which one is missing.
  for (const ConfigControl& c : ConfigControls()) {
    QWidget* w = sheet.control(c.field);
    ASSERT_NE(w, nullptr) << c.label;
    EXPECT_EQ(w->toolTip(), Qs(c.help)) << c.label;
  }
  // Server names are ASCII: the input method is turned off and the Latin-only hint is set, while
  // the full name keeps the input method on.
  EXPECT_FALSE(sheet.control(ConfigField::PopServer)->testAttribute(Qt::WA_InputMethodEnabled)) << "ASCII: IME off";
  EXPECT_TRUE(sheet.control(ConfigField::PopServer)->inputMethodHints() & Qt::ImhLatinOnly);
  EXPECT_TRUE(sheet.control(ConfigField::FullName)->testAttribute(Qt::WA_InputMethodEnabled));
  EXPECT_EQ(static_cast<QLineEdit*>(sheet.control(ConfigField::Password))->echoMode(), QLineEdit::Password);

  auto* timeout = static_cast<QLineEdit*>(sheet.control(ConfigField::ServerTimeout));
  EXPECT_EQ(timeout->text(), QStringLiteral("1")) << "0 shows as 1";

  // A security chosen proposes its port.
  static_cast<QComboBox*>(sheet.control(ConfigField::PopSecurity))->setCurrentIndex(2);
  // Choosing index 2 of the POP security rewrites the port to 995 at once; the final checks show
  // the same index is stored as Security::Tls.
  EXPECT_EQ(static_cast<QLineEdit*>(sheet.control(ConfigField::PopPort))->text(), QStringLiteral("995"));

  // 11 minutes: leaving 接続 is refused, the page stays, nothing is lost.
  static_cast<QLineEdit*>(sheet.control(ConfigField::FullName))->setText(Qs("山田 太郎"));
  // The full name is typed on the first page before the refusal, so the later check that it was
  // saved shows a refused page switch loses nothing typed elsewhere.
  tabs->setCurrentIndex(1);
  timeout->setText(QStringLiteral("11"));
  tabs->setCurrentIndex(2);
  // Switching to page 2 is refused: the tab stays on 1 and the prompter shows the 1-to-10 integer
  // message.
  EXPECT_EQ(tabs->currentIndex(), 1);
  ASSERT_FALSE(prompter.shown.empty());
  EXPECT_EQ(prompter.shown.back().text, "1 から 10 までの整数を入力してください。");
  // The bad text is left for the person to correct, not reset to the last good value.
  EXPECT_EQ(timeout->text(), QStringLiteral("11"));
  // OK from another page refuses too.
  prompter.shown.clear();
  // OK runs the same check: the dialog is not accepted, the timeout page is still current and
  // exactly one message is shown, so the refusal is not reported twice.
  sheet.accept();
  EXPECT_NE(sheet.result(), QDialog::Accepted);
  EXPECT_EQ(tabs->currentIndex(), 1);
  EXPECT_EQ(prompter.shown.size(), 1u);

  timeout->setText(QStringLiteral("4"));
  static_cast<QRadioButton*>(sheet.control(ConfigField::HtmlNever))->setChecked(true);
  static_cast<QPlainTextEdit*>(sheet.control(ConfigField::ReceiptText))->setPlainText(Qs("一行目\n二行目"));
  // With the timeout now 4, OK applies every page's values to app.user() at once.
  sheet.accept();
  EXPECT_EQ(sheet.result(), QDialog::Accepted);
  EXPECT_EQ(app.user().serverTimeout, 4);
  EXPECT_EQ(app.user().fullName, "山田 太郎");
  // The "never" HTML radio button is stored as htmlMode 2.
  EXPECT_EQ(app.user().htmlMode, 2);
  EXPECT_EQ(app.user().popPort, 995);
  // The plain-text edit's line breaks are stored as CRLF.
  EXPECT_EQ(app.user().receiptText, "一行目\r\n二行目");
  EXPECT_EQ(app.MainSecurity().pop, Security::Tls);
}

// The signature editor writes to the user as soon as it is accepted, independent of the sheet's OK
// or Cancel.
TEST_F(ConfigDialogsTest, SignatureButtonStoresAtOnce) {
  ConfigSheetWindow sheet(app, nullptr, nullptr);
  OnNextModal([](QWidget* w) {
    auto* dlg = dynamic_cast<SignatureWindow*>(w);
    ASSERT_NE(dlg, nullptr);
    dlg->findChild<QPlainTextEdit*>(QStringLiteral("signature"))->setPlainText(Qs("--\n山田"));
    dlg->accept();
  });
  // The click runs the signature window modally; the callback queued above fills it and accepts
  // it, and only then does click() return.
  static_cast<QPushButton*>(sheet.control(ConfigField::SignaturePersonal))->click();
  EXPECT_EQ(app.user().sigPersonal, "--\r\n山田");
  sheet.reject();
  EXPECT_EQ(app.user().sigPersonal, "--\r\n山田") << "kept though the sheet was cancelled";
}

TEST_F(ConfigDialogsTest, WizardPagesCaptionsAndButtons) {
  SetupWizardWindow wizard(app, app.WizardStartValues(), app.WizardCompletionText());
  // Shown so that isVisible on the wizard's buttons means something; on a hidden window it would
  // be false for each of them.
  wizard.show();
  ExpectAccessibleNames(&wizard);
  EXPECT_EQ(wizard.windowTitle(), Qs("電子メールの設定ウイザード［名前の設定］１／５"));
  EXPECT_FALSE(wizard.button(QWizard::BackButton)->isEnabled());
  wizard.findChild<QLineEdit*>(QStringLiteral("fullName"))->setText(Qs("山田 太郎"));
  // next() moves one page: the caption carries the page title and the count.
  wizard.next();
  EXPECT_EQ(wizard.windowTitle(), Qs("電子メールの設定ウイザード［電子メールアドレスの設定］２／５"));
  EXPECT_FALSE(wizard.button(QWizard::BackButton)->isEnabled()) << "page 2 keeps page 1's buttons";
  wizard.next();
  wizard.findChild<QLineEdit*>(QStringLiteral("popServer"))->setText(QStringLiteral("127.0.0.1"));
  // Index 2 of the SMTP security, as with the sheet, means Tls; the completion text later shows
  // port 465 with it, so the choice also set the port.
  wizard.findChild<QComboBox*>(QStringLiteral("smtpSecurity"))->setCurrentIndex(2);
  wizard.next();
  EXPECT_TRUE(wizard.button(QWizard::BackButton)->isEnabled());
  EXPECT_TRUE(wizard.button(QWizard::NextButton)->isVisible());
  wizard.next();
  EXPECT_EQ(wizard.windowTitle(), Qs("電子メールの設定ウイザード［設定の終了］５／５"));
  EXPECT_TRUE(wizard.button(QWizard::FinishButton)->isVisible());
  EXPECT_EQ(wizard.button(QWizard::FinishButton)->text(), Qs("完了"));
  const QString text = wizard.findChild<QPlainTextEdit*>(QStringLiteral("completionText"))->toPlainText();
  EXPECT_TRUE(text.contains(Qs("ＳＭＴＰサーバーポート＝４６５（SSL/TLS）"))) << text.toStdString();
  wizard.back();
  wizard.back();
  // Going back from the last page to page 3 leaves Back enabled, like page 4.
  EXPECT_TRUE(wizard.button(QWizard::BackButton)->isEnabled()) << "page 3 keeps page 4's buttons";
  // Returning to the last page before accept, so the values are read from a finished wizard.
  wizard.next();
  wizard.next();
  wizard.accept();
  const WizardValues v = wizard.values();
  EXPECT_EQ(v.fullName, "山田 太郎");
  EXPECT_EQ(v.popServer, "127.0.0.1");
  EXPECT_EQ(wizard.presenter().security.smtp, Security::Tls);
}

// The list edits a model; the store's sub-accounts are checked only after OK.
TEST_F(ConfigDialogsTest, SubAccountListModelEditorAndWriteBack) {
  app.user().store.AddSubAccount("pop.b.example.jp", "hanako", "pw", 110, 0, 0);
  SubAccountListWindow list(app);
  // Fatal mode aborts at the first broken model rule, checked on each change the adds, sort and
  // delete cause.
  QAbstractItemModelTester tester(list.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  ExpectAccessibleNames(&list);
  EXPECT_EQ(list.model()->rowCount(), 1);
  EXPECT_EQ(list.model()->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), Qs("POPｻｰﾊﾞｰｱﾄﾞﾚｽ"));

  // Add: the editor opens as a new sub-account is, and is filled.
  OnNextModal([](QWidget* w) {
    // A new sub-account opens with port 110, leave-on-server checked and enabled unchecked.
    auto* dlg = dynamic_cast<SubAccountWindow*>(w);
    ASSERT_NE(dlg, nullptr);
    ExpectAccessibleNames(dlg);
    EXPECT_EQ(dlg->findChild<QLineEdit*>(QStringLiteral("port"))->text(), QStringLiteral("110"));
    EXPECT_TRUE(dlg->findChild<QCheckBox*>(QStringLiteral("leaveOnServer"))->isChecked());
    EXPECT_FALSE(dlg->findChild<QCheckBox*>(QStringLiteral("enabled"))->isChecked());
    dlg->findChild<QLineEdit*>(QStringLiteral("server"))->setText(QStringLiteral("pop.a.example.jp"));
    dlg->findChild<QLineEdit*>(QStringLiteral("account"))->setText(QStringLiteral("jiro"));
    dlg->findChild<QComboBox*>(QStringLiteral("security"))->setCurrentIndex(2);
    // As in the sheet, security index 2 rewrites the port to 995.
    EXPECT_EQ(dlg->findChild<QLineEdit*>(QStringLiteral("port"))->text(), QStringLiteral("995"));
    dlg->accept();
  });
  // OnAdd runs the editor modally and appends its result as a new row after the existing one.
  list.OnAdd();
  ASSERT_EQ(list.model()->rowCount(), 2);
  EXPECT_EQ(list.model()->index(1, 1).data().toString(), QStringLiteral("jiro"));

  // Sorting by server puts it first.
  list.view()->header()->sectionClicked(0);
  // After sorting by server, the added row comes first, so the stored account is now row 1.
  EXPECT_EQ(list.model()->index(0, 0).data().toString(), QStringLiteral("pop.a.example.jp"));

  // Delete the other, then OK.
  list.view()->setCurrentIndex(list.model()->index(1, 0));
  // Both the current index and the row selection are set, so OnDelete finds the row however it
  // reads the choice.
  list.view()->selectionModel()->select(list.model()->index(1, 0),
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // The confirmation names the account being deleted; with no scripted answer queued, the delete
  // still goes through, as the row count shows.
  list.OnDelete();
  EXPECT_EQ(prompter.shown.back().text, "アカウント：hanako　を削除してもいいですか？");
  ASSERT_EQ(list.model()->rowCount(), 1);
  // accept writes the model back to the store; the remaining sub-account is the added one,
  // disabled because its enabled box was left unchecked.
  list.accept();
  ASSERT_EQ(app.user().store.subAccounts.size(), 1u);
  const auto s = AsSubAccount(*app.user().store.subAccounts[0]);
  EXPECT_EQ(s.account(), "jiro");
  EXPECT_EQ(s.port(), 995);
  EXPECT_EQ(s.disabled(), 1);
}

// The main window opens both the settings sheet and the wizard through its actions, and the
// settings action follows the transfer state.
TEST_F(ConfigDialogsTest, MainWindowOpensTheSheetAndTheWizard) {
  QtEventLoop loop;
  MainWindow window(app);
  CFrameDrivers drivers(app, &loop, window.hosts());
  window.Attach(drivers);
  QAction* settings = window.action(ID_MAIL_SETTINGS);
  ASSERT_NE(settings, nullptr);
  EXPECT_TRUE(settings->isEnabled());
  EXPECT_TRUE(window.action(ID_MAIL_WIZARD)->isEnabled());
  // The action's enabled state follows app.transfer.idle with no event processed in between; idle
  // is restored so the trigger below can open the sheet.
  app.transfer.idle = false;
  EXPECT_FALSE(settings->isEnabled()) << "not while a session runs";
  app.transfer.idle = true;

  QString opened;
  // The callback records the dialog's object name, which tells which window the action opened.
  OnNextModal([&opened](QWidget* w) {
    opened = w->objectName();
    auto* sheet = dynamic_cast<ConfigSheetWindow*>(w);
    ASSERT_NE(sheet, nullptr);
    static_cast<QLineEdit*>(sheet->control(ConfigField::CheckInterval))->setText(QStringLiteral("5"));
    sheet->accept();
  });
  // trigger() returns only after the modal sheet closes, so the applied interval can be checked
  // right after.
  settings->trigger();
  EXPECT_EQ(opened, QStringLiteral("configSheet"));
  EXPECT_EQ(app.user().checkInterval, 5);

  // The wizard is cancelled; the interval set through the sheet must stay as it was.
  OnNextModal([&opened](QWidget* w) {
    opened = w->objectName();
    static_cast<QDialog*>(w)->reject();
  });
  window.action(ID_MAIL_WIZARD)->trigger();
  EXPECT_EQ(opened, QStringLiteral("setupWizard"));
  EXPECT_EQ(app.user().checkInterval, 5) << "a cancelled wizard changes nothing";
}

TEST_F(ConfigDialogsTest, NewUserAtLogonGetsTheWizard) {
  // A second application on the same profile whose user is not filled in, as at a first logon.
  CMailApp fresh({profile, prompter, env.home()});
  LogonWindow logon(fresh);
  logon.findChild<QLineEdit*>(QStringLiteral("userName"))->setText(QStringLiteral("jiro"));
  logon.findChild<QLineEdit*>(QStringLiteral("password"))->setText(QStringLiteral("pw"));
  logon.findChild<QCheckBox*>(QStringLiteral("newUser"))->setChecked(true);
  QString opened;
  OnNextModal([&opened](QWidget* w) {
    opened = w->objectName();
    auto* wizard = dynamic_cast<SetupWizardWindow*>(w);
    ASSERT_NE(wizard, nullptr);
    wizard->findChild<QLineEdit*>(QStringLiteral("smtpServer"))->setText(QStringLiteral("127.0.0.1"));
    wizard->findChild<QComboBox*>(QStringLiteral("popSecurity"))->setCurrentIndex(2);
    wizard->accept();
  });
  // Two Ok answers are queued and taken in order by the two questions the logon asks.
  prompter.answers = {MbAnswer::Ok, MbAnswer::Ok};  // the new user, the mail directory
  // Accepting the logon asks its questions, then runs the wizard modally, and only after that
  // returns.
  logon.accept();
  EXPECT_EQ(logon.result(), QDialog::Accepted);
  EXPECT_EQ(opened, QStringLiteral("setupWizard"));
  EXPECT_EQ(fresh.user().smtpServer, "127.0.0.1");
  // The wizard chose POP security index 2, so the POP port follows it, while the untouched SMTP
  // port stays 25.
  EXPECT_EQ(fresh.user().popPort, 995) << "the port of the security chosen";
  EXPECT_EQ(fresh.user().smtpPort, 25);
  EXPECT_EQ(fresh.MainSecurity().pop, Security::Tls);
  // The logon also creates the mail directory for the new user.
  EXPECT_TRUE(DirExists(fresh.user().mailDir));
}

}  // namespace
}  // namespace fennel
