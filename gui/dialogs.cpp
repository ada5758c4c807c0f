/*
 * Qt windows for the start-up dialogs. Each constructor calls its presenter's OnInitDialog, then
 * builds its widgets from the presenter's values. Each accept copies the widgets back and calls
 * the presenter's OnOK. LogonWindow is also the logon presenter's LogonHost, so that presenter can
 * open the run-time directory dialog and the setup wizard through it. Both of those run modally
 * with the logon window as their parent.
 */
#include "gui/dialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/artwork.h"
#include "gui/qt_text.h"
#include "gui/setup_wizard_window.h"

namespace fennel {

// picker_ is declared before presenter_, so it is already constructed when the presenter receives
// it.
RuntimeDirWindow::RuntimeDirWindow(const Profile& profile, QWidget* parent)
    : QDialog(parent), presenter_(profile, picker_) {
  setWindowTitle(Qs(CRuntimeDirDialog::kCaption));
  setObjectName(QStringLiteral("runtimeDirDialog"));
  picker_.setParent(this);
  // Must run before the edit below is created, because the edit is filled from
  // presenter_.directory.
  presenter_.OnInitDialog();

  dir_ = new QLineEdit(Qs(presenter_.directory));
  dir_->setObjectName(QStringLiteral("directory"));
  dir_->setReadOnly(true);  // the value shown, or the folder chosen with "..."
  dir_->setMinimumWidth(360);
  auto* browse = new QPushButton(QStringLiteral("..."));
  browse->setObjectName(QStringLiteral("browse"));
  // The presenter runs the picker and updates directory itself; the edit is then refreshed from
  // it, whether or not a folder was chosen.
  connect(browse, &QPushButton::clicked, this, [this] {
    presenter_.OnBrowse();
    dir_->setText(Qs(presenter_.directory));
  });
  auto* row = new QHBoxLayout;
  row->addWidget(dir_);
  row->addWidget(browse);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(buttons);
}

// OnOK's result is not looked at, so OK always closes this dialog after the presenter has run.
void RuntimeDirWindow::accept() {
  presenter_.OnOK();
  QDialog::accept();
}

// The window passes itself to the presenter as its LogonHost, which routes the presenter's
// requests to RunRuntimeDirDialog and RunSetupWizard.
LogonWindow::LogonWindow(CMailApp& app, QWidget* parent) : QDialog(parent), app_(app), presenter_(app, *this) {
  setWindowTitle(Qs(CLogonDialog::kCaption));
  setObjectName(QStringLiteral("logonDialog"));
  setWindowIcon(AppIcon());
  // Runs before the widgets are made, because the user-name edit and the focus choice read
  // presenter_.userName.
  presenter_.OnInitDialog();

  user_ = new QLineEdit(Qs(presenter_.userName));
  user_->setObjectName(QStringLiteral("userName"));
  password_ = new QLineEdit;
  password_->setObjectName(QStringLiteral("password"));
  password_->setEchoMode(QLineEdit::Password);
  newUser_ = new QCheckBox(Qs(CLogonDialog::kNewUserLabel));
  newUser_->setObjectName(QStringLiteral("newUser"));

  auto* form = new QFormLayout;
  form->addRow(Qs("ユーザー名"), user_);
  form->addRow(Qs("パスワード"), password_);
  form->addRow(QString(), newUser_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Cancel)->setText(Qs("キャンセル"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  setMinimumWidth(420);
  (presenter_.userName.empty() ? user_ : password_)->setFocus();
}

// Only a Result::Ok closes the dialog. Any other result keeps it open with the password cleared
// for a new try, while the user name and the check box stay as typed.
void LogonWindow::accept() {
  presenter_.userName = Cp(user_->text());
  presenter_.password = Cp(password_->text());
  presenter_.createNewUser = newUser_->isChecked();
  if (presenter_.OnOK() == CLogonDialog::Result::Ok) {
    QDialog::accept();
  } else {
    password_->clear();
  }
}

void LogonWindow::RunRuntimeDirDialog() {
  RuntimeDirWindow dlg(app_.services().profile, this);
  dlg.exec();
}

std::optional<WizardValues> LogonWindow::RunSetupWizard(const WizardValues& start, const std::string& completionText) {
  SetupWizardWindow wizard(app_, start, completionText, this);
  // Any result other than Accepted, such as Cancel or closing the window, gives nullopt, and then
  // nothing is saved.
  if (wizard.exec() != QDialog::Accepted) return std::nullopt;
  const WizardValues values = wizard.values();
  // The connection security first: the finish takes its ports from it.
  wizard.presenter().SaveSecurity(app_);
  return values;
}

}  // namespace fennel
