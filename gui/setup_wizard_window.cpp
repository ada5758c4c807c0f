/*
 * Builds the five-page setup wizard over a CSetupWizard presenter. The widgets start from the
 * presenter's values and security settings. Collect copies the typed text and the two security
 * choices back into the presenter; it runs when the last page is initialised and again in
 * values(). Each page change goes to the presenter through OnPageShown, which also takes the
 * window title and the Back button's state from it.
 */
#include "gui/setup_wizard_window.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWizardPage>

#include "gui/artwork.h"
#include "gui/qt_text.h"
#include "gui/subaccount_windows.h"
#include "ui/dialogs/config_sheet.h"

namespace fennel {
namespace {

// A word-wrapped label for one of the presenter's static texts.
QLabel* Static(const char* text) {
  auto* l = new QLabel(Qs(text));
  l->setWordWrap(true);
  return l;
}

// A line edit with object and accessible names, and the input-method behaviour of its kind.
QLineEdit* Field(const std::string& text, const char* objectName, const char* accessible, InputKind kind) {
  auto* e = new QLineEdit(Qs(text));
  e->setObjectName(QString::fromLatin1(objectName));
  e->setAccessibleName(Qs(accessible));
  ApplyInputKind(e, kind);
  return e;
}

}  // namespace

SetupWizardWindow::SetupWizardWindow(CMailApp& app, const WizardValues& start, const std::string& completionText,
                                     QWidget* parent)
    : QWizard(parent), app_(app), presenter_(start, completionText, app.MainSecurity()) {
  setObjectName(QStringLiteral("setupWizard"));
  setWindowIcon(AppIcon());
  setWizardStyle(QWizard::ClassicStyle);
  // Back is shown on the first page too; OnPageShown decides when it is enabled.
  setOption(QWizard::NoBackButtonOnStartPage, false);
  setButtonText(QWizard::BackButton, Qs("< 戻る(&B)"));
  setButtonText(QWizard::NextButton, Qs("次へ(&N) >"));
  setButtonText(QWizard::FinishButton, Qs(CSetupWizard::kFinishText));
  setButtonText(QWizard::CancelButton, Qs("キャンセル"));
  // Accessible names are set apart from the button texts, which carry mnemonics and arrows.
  for (auto [which, name] : {std::pair{QWizard::BackButton, "戻る"}, {QWizard::NextButton, "次へ"},
                             {QWizard::FinishButton, "完了"}, {QWizard::CancelButton, "キャンセル"}})
    button(which)->setAccessibleName(Qs(name));
  const WizardValues& v = presenter_.values;

  // 1. The name.
  auto* name = new QWizardPage;
  {
    // Each page takes its static texts from the presenter by page index, 0 to 4.
    const auto& t = CSetupWizard::Texts(0).statics;
    auto* l = new QVBoxLayout(name);
    auto* welcome = Static(t[0]);
    QFont f = welcome->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 2);
    welcome->setFont(f);
    l->addWidget(welcome);
    l->addWidget(Static(t[1]));
    l->addSpacing(12);
    l->addWidget(Static(t[2]));
    fullName_ = Field(v.fullName, "fullName", "フルネーム（本名）", InputKind::Japanese);
    auto* form = new QFormLayout;
    form->addRow(Qs("フルネーム（本名）"), fullName_);
    form->addRow(QString(), Static(t[3]));
    l->addLayout(form);
    l->addStretch();
  }
  // 2. The address.
  auto* address = new QWizardPage;
  {
    const auto& t = CSetupWizard::Texts(1).statics;
    auto* l = new QVBoxLayout(address);
    l->addWidget(Static(t[0]));
    address_ = Field(v.mailAddress, "mailAddress", "電子メールアドレス", InputKind::Ascii);
    auto* form = new QFormLayout;
    form->addRow(Qs("電子メールアドレス"), address_);
    form->addRow(QString(), Static(t[1]));
    l->addLayout(form);
    l->addStretch();
  }
  // 3. The servers, with their connection security.
  auto* servers = new QWizardPage;
  {
    const auto& t = CSetupWizard::Texts(2).statics;
    auto* l = new QVBoxLayout(servers);
    popServer_ = Field(v.popServer, "popServer", "受信メール（ＰＯＰ３）サーバー", InputKind::Ascii);
    smtpServer_ = Field(v.smtpServer, "smtpServer", "送信メール（ＳＭＴＰ）サーバー", InputKind::Ascii);
    popSecurity_ = SecurityCombo();
    popSecurity_->setObjectName(QStringLiteral("popSecurity"));
    popSecurity_->setAccessibleName(Qs("受信の接続の保護"));
    // The combo's index is used as the Security value in both directions, here and in Collect, so
    // SecurityCombo's item order must follow the enum's values.
    popSecurity_->setCurrentIndex(static_cast<int>(presenter_.security.pop));
    smtpSecurity_ = SecurityCombo();
    smtpSecurity_->setObjectName(QStringLiteral("smtpSecurity"));
    smtpSecurity_->setAccessibleName(Qs("送信の接続の保護"));
    smtpSecurity_->setCurrentIndex(static_cast<int>(presenter_.security.smtp));
    auto* form = new QFormLayout;
    form->addRow(Qs("受信メール（ＰＯＰ３）サーバー"), popServer_);
    form->addRow(Qs("接続の保護"), popSecurity_);
    form->addRow(QString(), Static(t[0]));
    form->addRow(Qs("送信メール（ＳＭＴＰ）サーバー"), smtpServer_);
    form->addRow(Qs("接続の保護 "), smtpSecurity_);
    form->addRow(QString(), Static(t[1]));
    form->addRow(QString(), Static(t[2]));
    l->addLayout(form);
    l->addStretch();
  }
  // 4. The logon.
  auto* logon = new QWizardPage;
  {
    const auto& t = CSetupWizard::Texts(3).statics;
    auto* l = new QVBoxLayout(logon);
    l->addWidget(Static(t[0]));
    account_ = Field(v.account, "account", "アカウント名", InputKind::Ascii);
    password_ = Field(v.mailPassword, "password", "パスワード", InputKind::Ascii);
    password_->setEchoMode(QLineEdit::Password);
    auto* form = new QFormLayout;
    form->addRow(Qs("アカウント名"), account_);
    form->addRow(Qs("パスワード"), password_);
    l->addLayout(form);
    auto* subs = new QPushButton(Qs("サブアカウント．．．"));
    subs->setObjectName(QStringLiteral("subAccounts"));
    subs->setAccessibleName(Qs("サブアカウント．．．"));
    // The sub-account list runs modally on the same app, apart from the wizard's values.
    connect(subs, &QPushButton::clicked, this, [this] {
      SubAccountListWindow dlg(app_, this);
      dlg.exec();
    });
    auto* row = new QHBoxLayout;
    row->addWidget(Static(t[1]), 1);
    row->addWidget(subs);
    l->addSpacing(12);
    l->addLayout(row);
    l->addStretch();
  }
  // 5. The end.
  auto* finish = new QWizardPage;
  {
    const auto& t = CSetupWizard::Texts(4).statics;
    auto* l = new QVBoxLayout(finish);
    l->addWidget(Static(t[0]));
    l->addWidget(Static(t[1]));
    completion_ = new QPlainTextEdit;
    completion_->setObjectName(QStringLiteral("completionText"));
    completion_->setAccessibleName(Qs("自動設定される項目"));
    // The text is read only; it comes from the presenter when the last page is set up.
    completion_->setReadOnly(true);
    l->addWidget(completion_);
  }
  // Pages get ids 0 to 4 in this order, which initializePage and OnPageShown rely on.
  for (QWizardPage* p : {name, address, servers, logon, finish}) addPage(p);
  connect(this, &QWizard::currentIdChanged, this, &SetupWizardWindow::OnPageShown);
  resize(620, 460);
}

void SetupWizardWindow::Collect() {
  WizardValues& v = presenter_.values;
  v.fullName = Cp(fullName_->text());
  v.mailAddress = Cp(address_->text());
  v.popServer = Cp(popServer_->text());
  v.smtpServer = Cp(smtpServer_->text());
  v.account = Cp(account_->text());
  v.mailPassword = Cp(password_->text());
  presenter_.SetPopSecurity(static_cast<Security>(popSecurity_->currentIndex()));
  presenter_.SetSmtpSecurity(static_cast<Security>(smtpSecurity_->currentIndex()));
}

void SetupWizardWindow::initializePage(int id) {
  QWizard::initializePage(id);
  // On the last page the typed values go into the presenter first, so its completion text reflects
  // them.
  if (id == 4) {
    Collect();
    completion_->setPlainText(Qs(presenter_.CompletionText()));
  }
}

void SetupWizardWindow::OnPageShown(int id) {
  // currentIdChanged sends -1 when no page is current.
  if (id < 0) return;
  presenter_.OnSetActive(id);
  setWindowTitle(Qs(CSetupWizard::Caption(id)));
  // QWizard offers Back wherever there is a way back; the presenter's rule
  // is narrower. Next and Finish follow the page, as QWizard's do.
  button(QWizard::BackButton)->setEnabled(presenter_.buttons().back);
}

WizardValues SetupWizardWindow::values() {
  // Collects again, so edits made after the last page was initialised, such as after going back,
  // are included.
  Collect();
  return presenter_.values;
}

}  // namespace fennel
