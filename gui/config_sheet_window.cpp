/*
 * The settings sheet and its signature editor. The sheet builds four tabbed pages from the
 * presenter's values and registers each control under its ConfigField in controls_. Collect copies
 * every registered control back into presenter_.values, and it runs before any presenter check,
 * browse or test, so the presenter always judges what is on screen. Leaving a page checks that
 * page, and a refusal brings the user back to the refused field. OK checks again through OnOK, and
 * only a passing result applies the settings with the event loop and auto-check owner the sheet
 * was given.
 */
#include "gui/config_sheet_window.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "gui/artwork.h"
#include "gui/qt_text.h"
#include "gui/subaccount_windows.h"

namespace fennel {
namespace {

// Edits that take the long texts: the check, not the widget, refuses them.
constexpr int kEditMaxLength = 2 * kMaxTextChars;

// The caption of a field's control from ConfigControlOf, shared by labels, check boxes, buttons
// and radio buttons.
QString Label(ConfigField f) { return Qs(ConfigControlOf(f).label); }

}  // namespace

// A modal editor for one signature text, converted to the editor's line form with QsLines; OK and
// Cancel map to accept and reject.
SignatureWindow::SignatureWindow(const std::string& text, QWidget* parent) : QDialog(parent) {
  setWindowTitle(Qs(kSignatureCaption));
  setObjectName(QStringLiteral("signatureDialog"));
  edit_ = new QPlainTextEdit(QsLines(text));
  edit_->setObjectName(QStringLiteral("signature"));
  edit_->setAccessibleName(Qs(kSignatureCaption));
  ApplyInputKind(edit_, InputKind::Japanese);
  edit_->setMinimumSize(420, 160);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Cancel)->setText(Qs("キャンセル"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(edit_);
  layout->addWidget(buttons);
}

// CpLines reverses the QsLines conversion done in the constructor, so the caller gets back text in
// the same line form it passed in.
std::string SignatureWindow::text() const {
  return CpLines(edit_->toPlainText());
}

// OnInitDialog runs before the Build pages because they read presenter_.values. The tab order
// Main, Connect, Save, Other must match ConfigPage, since ShowRefusal, OnPageChanged and accept
// cast between tab index and ConfigPage.
ConfigSheetWindow::ConfigSheetWindow(CMailApp& app, EventLoop* loop, TimerTarget* autoCheckOwner, QWidget* parent)
    : QDialog(parent), app_(app), loop_(loop), autoCheckOwner_(autoCheckOwner), presenter_(app, picker_) {
  setWindowTitle(Qs(kConfigSheetCaption));
  setObjectName(QStringLiteral("configSheet"));
  setWindowIcon(AppIcon());
  picker_.setParent(this);
  presenter_.OnInitDialog();

  tabs_ = new QTabWidget;
  tabs_->setObjectName(QStringLiteral("pages"));
  tabs_->setAccessibleName(Qs(kConfigSheetCaption));
  tabs_->addTab(BuildMain(), Qs(ConfigPageCaption(ConfigPage::Main)));
  tabs_->addTab(BuildConnect(), Qs(ConfigPageCaption(ConfigPage::Connect)));
  tabs_->addTab(BuildSave(), Qs(ConfigPageCaption(ConfigPage::Save)));
  tabs_->addTab(BuildOther(), Qs(ConfigPageCaption(ConfigPage::Other)));
  // Connected only after every tab exists. Adding the first tab emits currentChanged, and
  // OnPageChanged would then Collect from controls that are not yet registered.
  connect(tabs_, &QTabWidget::currentChanged, this, &ConfigSheetWindow::OnPageChanged);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Cancel)->setText(Qs("キャンセル"));
  buttons->button(QDialogButtonBox::Ok)->setAccessibleName(QStringLiteral("OK"));
  buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(Qs("キャンセル"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_);
  layout->addWidget(buttons);
}

// Gives a control its help tooltip, accessible name, object name and input kind, then records it
// in controls_. The object name is "field" plus the enum value, for example field value 7 gives
// "field7". Registering the same field again replaces the earlier widget.
void ConfigSheetWindow::Register(ConfigField field, QWidget* w) {
  const ConfigControl& c = ConfigControlOf(field);
  w->setToolTip(Qs(c.help));
  // Buttons and boxes are named by their own text; "..." and "ポート" need
  // the field they belong to.
  std::string name = c.label;
  // These four labels alone ("ポート", "...") do not say which setting they belong to, so their
  // accessible names are spelled out.
  if (field == ConfigField::SmtpPort) name = "SMTPのポート";
  if (field == ConfigField::PopPort) name = "POPのポート";
  if (field == ConfigField::BrowseMailDir) name = "メールディレクトリを選ぶ";
  if (field == ConfigField::BrowseRuntimeDir) name = "実行時ディレクトリを選ぶ";
  w->setAccessibleName(Qs(name));
  w->setObjectName(QStringLiteral("field%1").arg(static_cast<int>(field)));
  ApplyInputKind(w, c.input);
  controls_[field] = w;
}

// Returns nullptr for a field never registered. Collect and the port handlers cast the result
// without a check, so every field they read must be registered by a Build page.
QWidget* ConfigSheetWindow::control(ConfigField field) const {
  auto it = controls_.find(field);
  return it == controls_.end() ? nullptr : it->second;
}

// A line edit that allows twice kMaxTextChars, so overlong text stays in the edit for the page
// check to report.
QLineEdit* ConfigSheetWindow::Edit(ConfigField field, const std::string& text) {
  auto* e = new QLineEdit(Qs(text));
  e->setMaxLength(kEditMaxLength);
  Register(field, e);
  return e;
}

QCheckBox* ConfigSheetWindow::Check(ConfigField field, bool on) {
  auto* c = new QCheckBox(Label(field));
  c->setChecked(on);
  Register(field, c);
  return c;
}

QPushButton* ConfigSheetWindow::Button(ConfigField field) {
  auto* b = new QPushButton(Label(field));
  Register(field, b);
  return b;
}

// Grid rows: 0 and 1 hold the SMTP and POP server/port pairs, and 2 holds the two checks. The loop
// starts r at 3, and its four fields take rows 3 to 6, leaving r at 7. The sub-accounts button
// takes row 7 and moves r to 8, where the security group goes.
QWidget* ConfigSheetWindow::BuildMain() {
  const ConfigSheetValues& v = presenter_.values;
  auto* page = new QWidget;
  auto* grid = new QGridLayout;
  // One server row: its label and edit, then the port label and an edit narrowed to 80 pixels.
  auto row = [&](int r, ConfigField server, const std::string& s, ConfigField port, const std::string& p) {
    grid->addWidget(new QLabel(Label(server)), r, 0);
    grid->addWidget(Edit(server, s), r, 1);
    grid->addWidget(new QLabel(Label(port)), r, 2);
    auto* portEdit = Edit(port, p);
    portEdit->setMaximumWidth(80);
    grid->addWidget(portEdit, r, 3);
  };
  row(0, ConfigField::SmtpServer, v.smtpServer, ConfigField::SmtpPort, v.smtpPort);
  row(1, ConfigField::PopServer, v.popServer, ConfigField::PopPort, v.popPort);
  auto* checks = new QHBoxLayout;
  checks->addWidget(Check(ConfigField::LeaveOnServer, v.leaveOnServer));
  checks->addWidget(Check(ConfigField::PopAuth, v.popAuth));
  checks->addStretch();
  grid->addLayout(checks, 2, 1, 1, 3);
  int r = 3;
  // The pairs hold pointers into the presenter's values, so each string is read when its edit is
  // built.
  for (auto [field, text] : {std::pair{ConfigField::FullName, &v.fullName},
                             {ConfigField::MailAddress, &v.mailAddress},
                             {ConfigField::Account, &v.account},
                             {ConfigField::Password, &v.password}}) {
    grid->addWidget(new QLabel(Label(field)), r, 0);
    QLineEdit* e = Edit(field, *text);
    if (field == ConfigField::Password) e->setEchoMode(QLineEdit::Password);
    grid->addWidget(e, r++, 1, 1, 3);
  }
  QPushButton* subs = Button(ConfigField::SubAccounts);
  // The sub-account list runs modally over app_ itself; nothing it changes passes through
  // presenter_.values.
  connect(subs, &QPushButton::clicked, this, [this] {
    SubAccountListWindow dlg(app_, this);
    dlg.exec();
  });
  grid->addWidget(subs, r++, 1, 1, 1, Qt::AlignLeft);

  // Connection security and the ways of logging on.
  auto* group = new QGroupBox(Qs(kSecurityGroupCaption));
  auto* sec = new QGridLayout(group);
  // Registers a combo and selects the index equal to the enum value. Collect casts currentIndex
  // straight back to the enum, so each combo's item order must follow its enum's order.
  auto combo = [&](ConfigField field, QComboBox* c, int index, int gr, int gc) {
    Register(field, c);
    c->setCurrentIndex(index);
    sec->addWidget(new QLabel(Label(field)), gr, gc);
    sec->addWidget(c, gr, gc + 1);
    return c;
  };
  QComboBox* popSec = combo(ConfigField::PopSecurity, SecurityCombo(), static_cast<int>(v.security.pop), 0, 0);
  combo(ConfigField::PopLogin, PopLoginCombo(), static_cast<int>(v.security.popLogin), 0, 2);
  QComboBox* smtpSec = combo(ConfigField::SmtpSecurity, SecurityCombo(), static_cast<int>(v.security.smtp), 1, 0);
  // The items go in SmtpAuth order, each carrying its enum value as data. Collect reads the index,
  // not this data.
  auto* authCombo = new QComboBox;
  for (SmtpAuth a : {SmtpAuth::None, SmtpAuth::Password, SmtpAuth::OAuth2})
    authCombo->addItem(Qs(SmtpAuthText(a)), static_cast<int>(a));
  combo(ConfigField::SmtpAuth, authCombo, static_cast<int>(v.security.smtpAuth), 1, 2);
  sec->addWidget(new QLabel(Label(ConfigField::SmtpUser)), 2, 0);
  sec->addWidget(Edit(ConfigField::SmtpUser, v.security.smtpUser), 2, 1, 1, 3);
  sec->addWidget(Check(ConfigField::PlainAuth, v.security.plainAuthAllowed), 3, 0, 1, 4);
  sec->addWidget(new QLabel(Label(ConfigField::TokenCommand)), 4, 0);
  sec->addWidget(Edit(ConfigField::TokenCommand, v.security.tokenCommand), 4, 1, 1, 3);
  sec->addWidget(new QLabel(Label(ConfigField::TrustedList)), 5, 0, Qt::AlignTop);
  trusted_ = new QListWidget;
  Register(ConfigField::TrustedList, trusted_);
  trusted_->setMaximumHeight(70);
  sec->addWidget(trusted_, 5, 1, 1, 3);
  QPushButton* untrust = Button(ConfigField::RemoveTrusted);
  // The selected row indexes a fresh TrustedList, which lines up with the list widget because
  // FillTrusted builds one from the other. No selection gives -1 and does nothing. The list is
  // refilled after removal so rows and entries match again.
  connect(untrust, &QPushButton::clicked, this, [this] {
    const int row = trusted_->currentRow();
    const auto list = presenter_.TrustedList();
    if (row < 0 || row >= static_cast<int>(list.size())) return;
    presenter_.RemoveTrusted(list[static_cast<size_t>(row)]);
    FillTrusted();
  });
  QPushButton* test = Button(ConfigField::ConnectionTest);
  connect(test, &QPushButton::clicked, this, [this] { TestConnection(); });
  auto* actions = new QHBoxLayout;
  actions->addWidget(untrust);
  actions->addStretch();
  actions->addWidget(test);
  sec->addLayout(actions, 6, 0, 1, 4);
  grid->addWidget(group, r, 0, 1, 4);
  // Fills the certificate list once the group is built; the remove and test handlers refill it
  // later.
  FillTrusted();

  // A new security proposes its port (unless the user typed another).
  connect(popSec, &QComboBox::currentIndexChanged, this, [this](int index) {
    // Collect copies the combo's new index into security.pop. The old value is put back so that
    // SetPopSecurity starts from the previous security. The port edit is then rewritten with
    // whatever port the presenter settled on.
    const Security before = presenter_.values.security.pop;
    Collect();
    presenter_.values.security.pop = before;  // the port it proposed is compared
    presenter_.SetPopSecurity(static_cast<Security>(index));
    static_cast<QLineEdit*>(control(ConfigField::PopPort))->setText(Qs(presenter_.values.popPort));
  });
  // The SMTP counterpart of the POP handler: the old security is restored after Collect,
  // SetSmtpSecurity decides the port, and the port edit shows it.
  connect(smtpSec, &QComboBox::currentIndexChanged, this, [this](int index) {
    const Security before = presenter_.values.security.smtp;
    Collect();
    presenter_.values.security.smtp = before;  // the port it proposed is compared
    presenter_.SetSmtpSecurity(static_cast<Security>(index));
    static_cast<QLineEdit*>(control(ConfigField::SmtpPort))->setText(Qs(presenter_.values.smtpPort));
  });
  auto* outer = new QVBoxLayout(page);
  outer->addLayout(grid);
  outer->addStretch();
  return page;
}

// Each minutes group has a narrow edit followed by the field's own label as its unit text, then
// the two check boxes.
QWidget* ConfigSheetWindow::BuildConnect() {
  const ConfigSheetValues& v = presenter_.values;
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  auto minutes = [&](const char* caption, ConfigField field, const std::string& text) {
    auto* group = new QGroupBox(Qs(caption));
    auto* row = new QHBoxLayout(group);
    QLineEdit* e = Edit(field, text);
    e->setMaximumWidth(80);
    row->addWidget(e);
    row->addWidget(new QLabel(Label(field)));
    row->addStretch();
    layout->addWidget(group);
  };
  minutes(kCheckIntervalCaption, ConfigField::CheckInterval, v.checkInterval);
  minutes(kServerTimeoutCaption, ConfigField::ServerTimeout, v.serverTimeout);
  layout->addWidget(Check(ConfigField::HeaderListMode, v.headerListMode));
  layout->addWidget(Check(ConfigField::Animation, v.animation));
  layout->addStretch();
  return page;
}

// The mail directory edit is read-only, while the runtime directory edit can also be typed. Each
// browse button first collects the sheet, lets the presenter prompt, and then shows the directory
// the presenter now holds.
QWidget* ConfigSheetWindow::BuildSave() {
  const ConfigSheetValues& v = presenter_.values;
  auto* page = new QWidget;
  auto* grid = new QGridLayout;
  QLineEdit* mailDir = Edit(ConfigField::MailDir, v.mailDir);
  mailDir->setReadOnly(true);  // chosen with "..."
  QPushButton* browseMail = Button(ConfigField::BrowseMailDir);
  // Collect runs first so the presenter's values match the screen before OnBrowseMailDir changes
  // mailDir.
  connect(browseMail, &QPushButton::clicked, this, [this, mailDir] {
    Collect();
    presenter_.OnBrowseMailDir(app_.prompter());
    mailDir->setText(Qs(presenter_.values.mailDir));
  });
  QLineEdit* runtimeDir = Edit(ConfigField::RuntimeDir, v.runtimeDir);
  QPushButton* browseRuntime = Button(ConfigField::BrowseRuntimeDir);
  connect(browseRuntime, &QPushButton::clicked, this, [this, runtimeDir] {
    Collect();
    presenter_.OnBrowseRuntimeDir(app_.prompter());
    runtimeDir->setText(Qs(presenter_.values.runtimeDir));
  });
  grid->addWidget(new QLabel(Label(ConfigField::MailDir)), 0, 0);
  grid->addWidget(mailDir, 0, 1);
  grid->addWidget(browseMail, 0, 2);
  grid->addWidget(new QLabel(Label(ConfigField::RuntimeDir)), 1, 0);
  grid->addWidget(runtimeDir, 1, 1);
  grid->addWidget(browseRuntime, 1, 2);
  grid->addWidget(Check(ConfigField::SaveLogon, v.saveLogon), 2, 1);
  grid->setColumnMinimumWidth(1, 360);
  auto* outer = new QVBoxLayout(page);
  outer->addLayout(grid);
  outer->addStretch();
  return page;
}

// The three signature buttons pass 0, 1 and 2 in the order official, personal, other; which is
// captured by value, so each button keeps its own number.
QWidget* ConfigSheetWindow::BuildOther() {
  const ConfigSheetValues& v = presenter_.values;
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  auto* sigs = new QHBoxLayout;
  int which = 0;
  for (ConfigField f : {ConfigField::SignatureOfficial, ConfigField::SignaturePersonal, ConfigField::SignatureOther}) {
    QPushButton* b = Button(f);
    connect(b, &QPushButton::clicked, this, [this, which] { EditSignature(which); });
    sigs->addWidget(b);
    ++which;
  }
  sigs->addStretch();
  layout->addLayout(sigs);
  auto* group = new QGroupBox(Qs(kHtmlGroupCaption));
  auto* radios = new QHBoxLayout(group);
  // Radio ids 0, 1 and 2 follow the HtmlAuto, HtmlAlways, HtmlNever order. A radio is checked only
  // when its id equals htmlMode, so a value outside 0 to 2 leaves none checked.
  html_ = new QButtonGroup(this);
  int id = 0;
  for (ConfigField f : {ConfigField::HtmlAuto, ConfigField::HtmlAlways, ConfigField::HtmlNever}) {
    auto* r = new QRadioButton(Label(f));
    Register(f, r);
    html_->addButton(r, id);
    r->setChecked(id == v.htmlMode);
    radios->addWidget(r);
    ++id;
  }
  layout->addWidget(group);
  auto* form = new QFormLayout;
  form->addRow(Label(ConfigField::DefaultPage), Edit(ConfigField::DefaultPage, v.defaultPage));
  auto* receipt = new QPlainTextEdit(QsLines(v.receiptText));
  Register(ConfigField::ReceiptText, receipt);
  receipt->setMaximumHeight(90);
  form->addRow(Label(ConfigField::ReceiptText), receipt);
  form->addRow(Label(ConfigField::QuoteHeader), Edit(ConfigField::QuoteHeader, v.quoteHeader));
  layout->addLayout(form);
  layout->addStretch();
  return page;
}

// Overwrites every value field from its widget. Text goes through Cp, combos by index and check
// boxes by state. Security combos are read as plain indexes here, which the port handlers rely on
// and then correct.
void ConfigSheetWindow::Collect() {
  ConfigSheetValues& v = presenter_.values;
  auto text = [this](ConfigField f) { return Cp(static_cast<QLineEdit*>(control(f))->text()); };
  auto on = [this](ConfigField f) { return static_cast<QCheckBox*>(control(f))->isChecked(); };
  auto index = [this](ConfigField f) { return static_cast<QComboBox*>(control(f))->currentIndex(); };
  v.smtpServer = text(ConfigField::SmtpServer);
  v.smtpPort = text(ConfigField::SmtpPort);
  v.popServer = text(ConfigField::PopServer);
  v.popPort = text(ConfigField::PopPort);
  v.fullName = text(ConfigField::FullName);
  v.mailAddress = text(ConfigField::MailAddress);
  v.account = text(ConfigField::Account);
  v.password = text(ConfigField::Password);
  v.leaveOnServer = on(ConfigField::LeaveOnServer);
  v.popAuth = on(ConfigField::PopAuth);
  v.security.pop = static_cast<Security>(index(ConfigField::PopSecurity));
  v.security.popLogin = static_cast<PopLogin>(index(ConfigField::PopLogin));
  v.security.smtp = static_cast<Security>(index(ConfigField::SmtpSecurity));
  v.security.smtpAuth = static_cast<SmtpAuth>(index(ConfigField::SmtpAuth));
  v.security.smtpUser = text(ConfigField::SmtpUser);
  v.security.plainAuthAllowed = on(ConfigField::PlainAuth);
  v.security.tokenCommand = text(ConfigField::TokenCommand);
  v.checkInterval = text(ConfigField::CheckInterval);
  v.serverTimeout = text(ConfigField::ServerTimeout);
  v.headerListMode = on(ConfigField::HeaderListMode);
  v.animation = on(ConfigField::Animation);
  v.mailDir = text(ConfigField::MailDir);
  v.runtimeDir = text(ConfigField::RuntimeDir);
  v.saveLogon = on(ConfigField::SaveLogon);
  v.defaultPage = text(ConfigField::DefaultPage);
  // The receipt text is the one multi-line field, so it is converted with CpLines like the
  // signature.
  v.receiptText = CpLines(static_cast<QPlainTextEdit*>(control(ConfigField::ReceiptText))->toPlainText());
  v.quoteHeader = text(ConfigField::QuoteHeader);
  // With no radio checked, checkedId is -1 and the mode falls back to 0.
  v.htmlMode = html_->checkedId() < 0 ? 0 : html_->checkedId();
}

// Rebuilds the list from the presenter so that row i shows trusted entry i.
void ConfigSheetWindow::FillTrusted() {
  trusted_->clear();
  for (const TrustedCertificate& t : presenter_.TrustedList()) trusted_->addItem(Qs(CConfigSheet::TrustedText(t)));
}

// switching_ keeps the programmatic tab change from re-entering OnPageChanged, which would Collect
// and check again. page_ is set to the refused page so that leaving it later checks it.
void ConfigSheetWindow::ShowRefusal(const CConfigSheet::Refusal& r) {
  switching_ = true;
  tabs_->setCurrentIndex(static_cast<int>(r.page));
  page_ = static_cast<int>(r.page);
  switching_ = false;
  // Focuses the refused field; a line edit also has its whole text selected so it can be retyped.
  if (QWidget* w = control(r.field)) {
    w->setFocus();
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->selectAll();
  }
}

// page_ is the page being left and index the one chosen. For example, on Main (page_ 0) the user
// picks Save (2): Main is collected and checked. A refusal returns the tabs to 0 with page_ still
// 0; otherwise page_ becomes 2.
void ConfigSheetWindow::OnPageChanged(int index) {
  if (switching_) return;
  // The page left is checked; it stays in front until its values do.
  Collect();
  if (auto r = presenter_.CheckPage(static_cast<ConfigPage>(page_), app_.prompter())) {
    ShowRefusal(*r);
    return;
  }
  page_ = index;
}

// Only OK stores the edited text; Cancel leaves the presenter's signature untouched.
void ConfigSheetWindow::EditSignature(int which) {
  SignatureWindow dlg(presenter_.Signature(which), this);
  if (dlg.exec() == QDialog::Accepted) presenter_.StoreSignature(which, dlg.text());
}

// Collects the sheet and checks the Main page before any connection is tried; a refusal is shown
// and nothing is tested.
void ConfigSheetWindow::TestConnection() {
  Collect();
  // The ports must read before they are tried.
  if (auto r = presenter_.CheckPage(ConfigPage::Main, app_.prompter())) return ShowRefusal(*r);
  const ConfigSheetValues& v = presenter_.values;
  ConnectionCheckTarget t;
  t.popServer = v.popServer;
  // value_or gives 110 for POP and 25 for SMTP whenever ParseTypedInteger returns no value.
  t.popPort = ParseTypedInteger(v.popPort).value_or(110);
  t.account = v.account;
  t.password = v.password;
  t.smtpServer = v.smtpServer;
  t.smtpPort = ParseTypedInteger(v.smtpPort).value_or(25);
  t.security = v.security;
  RunConnectionTest(this, app_, t);
  FillTrusted();  // a certificate may have been trusted
}

// OnOK judges the values with the current tab as the page in front. Any result other than Ok keeps
// the sheet open and shows the presenter's refusal if it has one. Apply runs only after Ok, and
// before the dialog closes.
void ConfigSheetWindow::accept() {
  Collect();
  if (presenter_.OnOK(static_cast<ConfigPage>(tabs_->currentIndex()), app_.prompter()) != CConfigSheet::Result::Ok) {
    if (presenter_.refusal()) ShowRefusal(*presenter_.refusal());
    return;
  }
  presenter_.Apply(loop_, autoCheckOwner_);
  QDialog::accept();
}

}  // namespace fennel
