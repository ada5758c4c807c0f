/*
 * Windows for POP sub-accounts: a list dialog over CSubAccountList, an editor dialog over
 * CSubAccountDialog, and shared helpers for input kinds, the security and login combos, and the
 * connection test. The list opens an editor on a new or existing row. On OK it passes the editor's
 * Row() to the presenter's Add or Update and resets the model. The editor keeps its widgets and
 * presenter_.fields in step through Collect, which runs before the presenter's checks on OK and
 * before a connection test.
 */
#include "gui/subaccount_windows.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "gui/qt_services.h"
#include "gui/qt_text.h"

namespace fennel {
namespace {

// The list's two images: a mailbox polled, and one that is not.
QIcon AccountIcon(bool disabled) {
  // Draws a 16-pixel envelope: a rectangle with two lines meeting in its middle, greyed and struck
  // through in red when the account is disabled.
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setPen(disabled ? QColor(150, 150, 150) : QColor(40, 70, 40));
  p.setBrush(disabled ? QColor(225, 225, 225) : QColor(250, 250, 235));
  p.drawRect(1, 4, 13, 9);
  p.drawLine(1, 4, 8, 9);
  p.drawLine(14, 4, 8, 9);
  if (disabled) {
    p.setPen(QPen(QColor(180, 40, 40), 2));
    p.drawLine(2, 14, 14, 2);
  }
  return QIcon(pm);
}

void Name(QWidget* w, const char* objectName, const std::string& accessible) {
  w->setObjectName(QString::fromLatin1(objectName));
  w->setAccessibleName(Qs(accessible));
}

}  // namespace

void ApplyInputKind(QWidget* field, InputKind kind) {
  switch (kind) {
    case InputKind::Ascii:
      // The input method goes off while the field has the focus.
      field->setAttribute(Qt::WA_InputMethodEnabled, false);
      // Hints for on-screen keyboards: Latin letters only, no prediction, no automatic capitals.
      field->setInputMethodHints(Qt::ImhLatinOnly | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
      break;
    case InputKind::Japanese:
      field->setAttribute(Qt::WA_InputMethodEnabled, true);
      field->setInputMethodHints(Qt::ImhNone);
      break;
    case InputKind::None:
      break;
  }
}

QComboBox* SecurityCombo() {
  auto* c = new QComboBox;
  // Each item carries its Security value as data, and callers use the index as that value, so this
  // order is the enum's order.
  for (Security s : {Security::None, Security::StartTls, Security::Tls})
    c->addItem(Qs(SecurityText(s)), static_cast<int>(s));
  return c;
}

QComboBox* PopLoginCombo() {
  auto* c = new QComboBox;
  // Follows the same rule as SecurityCombo: the index doubles as the PopLogin value.
  for (PopLogin l : {PopLogin::Password, PopLogin::OAuth2}) c->addItem(Qs(PopLoginText(l)), static_cast<int>(l));
  return c;
}

void RunConnectionTest(QWidget* owner, CMailApp& app, const ConnectionCheckTarget& target) {
  QtEventLoop loop;
  // The check runs on its own local event loop, using the app's certificate trust.
  CConnectionCheck check(loop, &app.certificateTrust());
  // Nothing in the window may change (or close it) while the loop runs.
  owner->setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Run returns only with a finished result, and the owner is enabled again before the result box
  // appears.
  const ConnectionCheckResult result = check.Run(target);
  QApplication::restoreOverrideCursor();
  owner->setEnabled(true);

  QDialog box(owner);
  box.setWindowTitle(Qs(CConnectionCheck::kCaption));
  box.setObjectName(QStringLiteral("connectionTestResult"));
  // The report is shown read only in a plain text box, where it can still be selected.
  auto* text = new QPlainTextEdit(Qs(result.Text()));
  Name(text, "connectionTestReport", "接続テストの結果");
  text->setReadOnly(true);
  text->setMinimumSize(560, 240);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
  auto* layout = new QVBoxLayout(&box);
  layout->addWidget(text);
  layout->addWidget(buttons);
  box.exec();
}

// ---- The list model

QVariant SubAccountListModel::Extra(size_t row, int column, int role) const {
  // The row comes from the model's data(), which has already checked it against the presenter's
  // row count.
  const SubAccountRow& r = presenter_.rows()[row];
  if (role == Qt::DecorationRole && column == 0) return AccountIcon(r.disabled != 0);
  // Every column of a row gives the same tooltip.
  if (role == Qt::ToolTipRole) return Qs(r.disabled ? "無効（受信しません）" : "有効");
  return {};
}

// ---- The editor

SubAccountWindow::SubAccountWindow(CMailApp& app, CSubAccountDialog& presenter, QWidget* parent)
    : QDialog(parent), app_(app), presenter_(presenter) {
  setWindowTitle(Qs(CSubAccountDialog::kCaption));
  setObjectName(QStringLiteral("subAccountDialog"));
  const SubAccountFields& f = presenter_.fields;
  // Each field starts from the presenter's fields, which are in CP932.
  server_ = new QLineEdit(Qs(f.server));
  Name(server_, "server", CSubAccountDialog::kServerLabel);
  ApplyInputKind(server_, InputKind::Ascii);
  account_ = new QLineEdit(Qs(f.account));
  Name(account_, "account", CSubAccountDialog::kAccountLabel);
  ApplyInputKind(account_, InputKind::Ascii);
  password_ = new QLineEdit(Qs(f.password));
  Name(password_, "password", CSubAccountDialog::kPasswordLabel);
  password_->setEchoMode(QLineEdit::Password);
  ApplyInputKind(password_, InputKind::Ascii);
  port_ = new QLineEdit(Qs(f.port));
  Name(port_, "port", CSubAccountDialog::kPortLabel);
  ApplyInputKind(port_, InputKind::Ascii);
  port_->setMaximumWidth(80);
  leave_ = new QCheckBox(Qs(CSubAccountDialog::kLeaveLabel));
  Name(leave_, "leaveOnServer", CSubAccountDialog::kLeaveLabel);
  leave_->setChecked(f.leaveOnServer);
  enabled_ = new QCheckBox(Qs(CSubAccountDialog::kEnabledLabel));
  Name(enabled_, "enabled", CSubAccountDialog::kEnabledLabel);
  enabled_->setChecked(f.enabled);
  security_ = SecurityCombo();
  Name(security_, "security", CSubAccountDialog::kSecurityLabel);
  security_->setCurrentIndex(static_cast<int>(f.security));
  login_ = PopLoginCombo();
  Name(login_, "login", CSubAccountDialog::kLoginLabel);
  login_->setCurrentIndex(static_cast<int>(f.login));
  token_ = new QLineEdit(Qs(f.tokenCommand));
  Name(token_, "tokenCommand", CSubAccountDialog::kTokenLabel);
  ApplyInputKind(token_, InputKind::Ascii);
  // The token command is editable only while OAuth2 is chosen, both here and whenever the login
  // combo changes.
  token_->setEnabled(f.login == PopLogin::OAuth2);
  connect(security_, &QComboBox::currentIndexChanged, this, [this](int index) {
    const Security before = presenter_.fields.security;
    // By now the combo already shows the new index, so Collect alone would write it into
    // fields.security. The old value is put back so SetSecurity sees a real change; SetSecurity
    // may then rewrite fields.port, which the field shows next.
    Collect();
    presenter_.fields.security = before;  // the port it proposed is compared
    presenter_.SetSecurity(static_cast<Security>(index));
    port_->setText(Qs(presenter_.fields.port));
  });
  connect(login_, &QComboBox::currentIndexChanged, this,
          [this](int index) { token_->setEnabled(static_cast<PopLogin>(index) == PopLogin::OAuth2); });
  auto* test = new QPushButton(Qs("接続テスト"));
  Name(test, "connectionTest", "接続テスト");
  test->setToolTip(Qs("画面の設定で受信メールサーバーにログオンしてみます。メールは受信しません。"));
  connect(test, &QPushButton::clicked, this, [this] {
    Collect();
    // The checks run on a copy, so a failed or forced test leaves the dialog's own presenter as it
    // was.
    CSubAccountDialog check = presenter_;
    check.fields.enabled = true;  // a server is needed for the test
    // When a field is wrong, OnOK reports it through the prompter, and no test runs.
    if (check.OnOK(app_.prompter()) != CSubAccountDialog::Result::Ok) return;
    const SubAccountRow r = check.Row();
    ConnectionCheckTarget t;
    t.popServer = r.server;
    t.popPort = r.port;
    t.account = r.account;
    t.password = r.password;
    t.security = r.security;
    RunConnectionTest(this, app_, t);
  });

  auto* portRow = new QHBoxLayout;
  portRow->addWidget(port_);
  portRow->addStretch();
  auto* form = new QFormLayout;
  form->addRow(Qs(CSubAccountDialog::kServerLabel), server_);
  form->addRow(Qs(CSubAccountDialog::kAccountLabel), account_);
  form->addRow(Qs(CSubAccountDialog::kPasswordLabel), password_);
  form->addRow(Qs(CSubAccountDialog::kPortLabel), portRow);
  form->addRow(Qs(CSubAccountDialog::kSecurityLabel), security_);
  form->addRow(Qs(CSubAccountDialog::kLoginLabel), login_);
  form->addRow(Qs(CSubAccountDialog::kTokenLabel), token_);
  form->addRow(QString(), leave_);
  form->addRow(QString(), enabled_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Cancel)->setText(Qs("キャンセル"));
  buttons->button(QDialogButtonBox::Ok)->setAccessibleName(QStringLiteral("OK"));
  buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(Qs("キャンセル"));
  buttons->addButton(test, QDialogButtonBox::ActionRole);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
  setMinimumWidth(460);
}

void SubAccountWindow::Collect() {
  SubAccountFields& f = presenter_.fields;
  f.server = Cp(server_->text());
  f.account = Cp(account_->text());
  f.password = Cp(password_->text());
  f.port = Cp(port_->text());
  f.leaveOnServer = leave_->isChecked();
  f.enabled = enabled_->isChecked();
  f.security = static_cast<Security>(security_->currentIndex());
  f.login = static_cast<PopLogin>(login_->currentIndex());
  f.tokenCommand = Cp(token_->text());
}

void SubAccountWindow::accept() {
  Collect();
  if (presenter_.OnOK(app_.prompter()) == CSubAccountDialog::Result::Ok) return QDialog::accept();
  // On failure the dialog stays open and focus goes to the field the presenter names. 1015 goes to
  // the server, 1017 to the port with its text selected, and any other value to the token command.
  switch (presenter_.focus()) {
    case 1015: server_->setFocus(); break;
    case 1017: port_->setFocus(); port_->selectAll(); break;
    default: token_->setFocus(); break;
  }
}

// ---- The list

SubAccountListWindow::SubAccountListWindow(CMailApp& app, QWidget* parent)
    : QDialog(parent), app_(app), presenter_(app) {
  setWindowTitle(Qs(CSubAccountList::kCaption));
  setObjectName(QStringLiteral("subAccountListDialog"));
  model_ = new SubAccountListModel(presenter_, this);
  view_ = new QTreeView;
  Name(view_, "subAccountList", CSubAccountList::kCaption);
  view_->setModel(model_);
  view_->setRootIsDecorated(false);
  view_->setAllColumnsShowFocus(true);
  view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The widths of the first two columns come from the presenter's column table.
  for (int c = 0; c < 2; ++c) view_->setColumnWidth(c, CSubAccountList::kColumns[c].width);
  view_->header()->setSectionsClickable(true);
  // Clicking a header sorts the presenter's rows and rebuilds the view from them.
  connect(view_->header(), &QHeaderView::sectionClicked, this, [this](int column) {
    presenter_.SortBy(column);
    model_->Reset();
  });
  connect(view_, &QTreeView::doubleClicked, this, [this] { OnProperties(); });

  auto* add = new QPushButton(Qs(CSubAccountList::kAddText));
  Name(add, "add", "一覧に追加");
  auto* props = new QPushButton(Qs(CSubAccountList::kPropertiesText));
  Name(props, "properties", "プロパティ");
  auto* remove = new QPushButton(Qs(CSubAccountList::kDeleteText));
  Name(remove, "delete", CSubAccountList::kDeleteText);
  connect(add, &QPushButton::clicked, this, [this] { OnAdd(); });
  connect(props, &QPushButton::clicked, this, [this] { OnProperties(); });
  connect(remove, &QPushButton::clicked, this, [this] { OnDelete(); });
  auto* side = new QVBoxLayout;
  side->addWidget(add);
  side->addWidget(props);
  side->addWidget(remove);
  side->addStretch();
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Vertical);
  buttons->button(QDialogButtonBox::Cancel)->setText(Qs("キャンセル"));
  buttons->button(QDialogButtonBox::Ok)->setAccessibleName(QStringLiteral("OK"));
  buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(Qs("キャンセル"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  side->addWidget(buttons);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(view_, 1);
  layout->addLayout(side);
  resize(520, 300);
}

void SubAccountListWindow::OnAdd() {
  // A default editor for a new row; the list changes only if its dialog ends with OK.
  CSubAccountDialog editor;
  SubAccountWindow dlg(app_, editor, this);
  if (dlg.exec() != QDialog::Accepted) return;
  presenter_.Add(editor.Row());
  model_->Reset();
}

void SubAccountListWindow::OnProperties() {
  const QModelIndex current = view_->currentIndex();
  // Without a current row, nothing opens.
  if (!current.isValid()) return;
  const int row = current.row();
  // The editor is built from the current row, and its result replaces that row only on OK.
  CSubAccountDialog editor(presenter_.rows()[static_cast<size_t>(row)]);
  SubAccountWindow dlg(app_, editor, this);
  if (dlg.exec() != QDialog::Accepted) return;
  presenter_.Update(row, editor.Row());
  model_->Reset();
}

void SubAccountListWindow::OnDelete() {
  std::vector<int> rows;
  // Every selected row goes to the presenter, which may ask the user through the prompter; the
  // model is reset only when it reports a deletion.
  for (const QModelIndex& i : view_->selectionModel()->selectedRows()) rows.push_back(i.row());
  if (presenter_.Delete(rows, app_.prompter())) model_->Reset();
}

void SubAccountListWindow::accept() {
  // The presenter's OnOK runs only on OK; Cancel goes straight to reject.
  presenter_.OnOK();
  QDialog::accept();
}

}  // namespace fennel
