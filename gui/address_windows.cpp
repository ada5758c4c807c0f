/*
 * Qt windows for the address book: the entry form, the search form, the preview of imported
 * contacts, the book itself and the picker used from a mail, plus three functions that run them.
 * Each window keeps a presenter that holds the data and the rules; the window builds the widgets,
 * turns clicks into presenter calls and then resets its model through Refresh or Reset.
 * Sub-dialogs and file choice go through std::function members such as runEntry, pickFile,
 * confirmImport, runSearch and runAddressBook, which, when set, replace the modal Qt dialog.
 * Results reach the caller only when a dialog is accepted.
 */
#include "gui/address_windows.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "gui/qt_services.h"
#include "gui/qt_text.h"
#include "gui/subaccount_windows.h"
#include "store/text_files.h"

namespace fennel {
namespace {

// The Latin-1 object name is for finding the widget; the accessible name is the readable text.
void Name(QWidget* w, const char* objectName, const std::string& accessible) {
  w->setObjectName(QString::fromLatin1(objectName));
  w->setAccessibleName(Qs(accessible));
}

QPushButton* Button(const char* text, const char* objectName, const char* accessible) {
  auto* b = new QPushButton(Qs(text));
  Name(b, objectName, accessible);
  return b;
}

// A flat, read-only list that selects whole rows, several at once; clickable headers let the book
// sort, and the last column is not stretched so the set widths hold.
QTreeView* ListView(const char* objectName, const char* accessible) {
  auto* v = new QTreeView;
  Name(v, objectName, accessible);
  v->setRootIsDecorated(false);
  v->setAllColumnsShowFocus(true);
  v->setSelectionMode(QAbstractItemView::ExtendedSelection);
  v->setSelectionBehavior(QAbstractItemView::SelectRows);
  v->setEditTriggers(QAbstractItemView::NoEditTriggers);
  v->setUniformRowHeights(true);
  v->header()->setSectionsClickable(true);
  v->header()->setStretchLastSection(false);
  return v;
}

// The buttons connect to accept and reject through the dialog pointer, so a window that overrides
// accept, as the entry, book and picker do, runs its own accept on OK.
QDialogButtonBox* OkCancel(QDialog* d, Qt::Orientation o = Qt::Horizontal) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, o);
  buttons->button(QDialogButtonBox::Cancel)->setText(Qs("ｷｬﾝｾﾙ"));
  buttons->button(QDialogButtonBox::Ok)->setAccessibleName(QStringLiteral("OK"));
  buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(Qs("キャンセル"));
  QObject::connect(buttons, &QDialogButtonBox::accepted, d, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, d, &QDialog::reject);
  return buttons;
}

// Row numbers of the rows selected in full, in the order the selection model gives them, which
// need not be sorted.
std::vector<int> Selected(QTreeView* view) {
  std::vector<int> rows;
  for (const QModelIndex& i : view->selectionModel()->selectedRows()) rows.push_back(i.row());
  return rows;
}

}  // namespace

// A 16 by 16 icon drawn at run time: kFolder gets a folder shape, and every other kind gets a
// person, pink for kFemale and blue for the rest.
QIcon AddressKindIcon(int32_t kind) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  if (kind == CAddressDetail::kFolder) {
    p.setPen(QColor(150, 110, 20));
    p.setBrush(QColor(250, 215, 110));
    p.drawRect(1, 4, 14, 10);
    p.drawRect(1, 2, 6, 2);
  } else {
    const QColor c = kind == CAddressDetail::kFemale ? QColor(200, 70, 110) : QColor(50, 90, 170);
    p.setPen(c.darker());
    p.setBrush(c);
    p.drawEllipse(5, 1, 6, 6);
    p.drawRoundedRect(2, 8, 12, 7, 3, 3);
  }
  return QIcon(pm);
}

// ---- Models

QVariant AddressBookModel::Extra(size_t row, int column, int role) const {
  // Only column 0 gets the icon and only column 4 is right-aligned; other roles and columns get an
  // empty QVariant.
  if (role == Qt::DecorationRole && column == 0) return AddressKindIcon(presenter_.rows()[row].kind);
  if (role == Qt::TextAlignmentRole && column == 4) return int(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

QVariant AddressPickerModel::Extra(size_t row, int column, int role) const {
  if (role == Qt::DecorationRole && column == 0) return AddressKindIcon(presenter_.rows()[row].kind);
  return {};
}

// A flat list: any valid parent has no rows, so no item can be expanded.
int ImportPlanModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(plan_.rows.size());
}
int ImportPlanModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 5; }

QVariant ImportPlanModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= 5) return {};
  const ImportRow& r = plan_.rows[static_cast<size_t>(index.row())];
  // Rows with a known address, or with no address at all, are drawn grey; they match the known and
  // address-less counts of the summary.
  if (role == Qt::ForegroundRole)
    return r.status == ImportStatus::KnownAddress || r.status == ImportStatus::NoAddress ? QVariant(QColor(130, 130, 130))
                                                                                          : QVariant();
  if (role == Qt::DecorationRole && index.column() == 1) return AddressKindIcon(r.kind);
  // The accessible text role gets the same text as the display role, so assistive tools get the
  // text that is shown.
  if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
  switch (index.column()) {
    case 0: return Qs(ImportStatusText(r.status));
    case 1: return Qs(r.nickname);
    // A NewFolder row leaves the address column empty.
    case 2: return r.status == ImportStatus::NewFolder ? QString() : Qs(r.mailAddress);
    case 3: return Qs(r.fullName);
    default: return Qs(r.category);
  }
}

QVariant ImportPlanModel::headerData(int section, Qt::Orientation orientation, int role) const {
  static const char* const titles[5] = {"取り込み", "ﾆｯｸﾈｰﾑ", "ﾒｰﾙｱﾄﾞﾚｽ", "ﾌﾙﾈｰﾑ", "ﾌｫﾙﾀﾞ"};
  // Only horizontal headers in the display role get a title; section indexes the five titles.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= 5) return {};
  return Qs(titles[section]);
}

// ---- The entry

AddressEntryWindow::AddressEntryWindow(CAddressEntryDialog& presenter,
                                       std::function<bool(const AddressFields&)> acceptFields, QWidget* parent)
    : QDialog(parent), presenter_(presenter), accept_(std::move(acceptFields)) {
  setWindowTitle(Qs(CAddressEntryDialog::kCaption));
  setObjectName(QStringLiteral("addressEntryDialog"));
  // The widgets start from presenter_.fields; Collect reads them back when the user presses OK.
  const AddressFields& f = presenter_.fields;
  nickname_ = new QLineEdit(Qs(f.nickname));
  Name(nickname_, "nickname", CAddressEntryDialog::kNicknameLabel);
  ApplyInputKind(nickname_, InputKind::Japanese);
  address_ = new QLineEdit(Qs(f.mailAddress));
  Name(address_, "mailAddress", "メールアドレス");
  ApplyInputKind(address_, InputKind::Ascii);
  fullName_ = new QLineEdit(Qs(f.fullName));
  Name(fullName_, "fullName", "フルネーム");
  ApplyInputKind(fullName_, InputKind::Japanese);
  memo_ = new QPlainTextEdit(QsLines(f.memo));
  Name(memo_, "memo", "メモ");
  memo_->setTabChangesFocus(true);
  ApplyInputKind(memo_, InputKind::Japanese);
  auto* kindBox = new QHBoxLayout;
  const char* kindTexts[3] = {CAddressEntryDialog::kMaleText, CAddressEntryDialog::kFemaleText,
                              CAddressEntryDialog::kFolderText};
  const char* kindNames[3] = {"male", "female", "folder"};
  auto* group = new QButtonGroup(this);
  // Each button's id is its index 0 to 2, the same number Collect stores in f.kind, so kind and
  // button match both ways.
  for (int k = 0; k < 3; ++k) {
    kinds_[k] = new QRadioButton(Qs(kindTexts[k]));
    Name(kinds_[k], kindNames[k], kindTexts[k]);
    group->addButton(kinds_[k], k);
    kindBox->addWidget(kinds_[k]);
  }
  kindBox->addStretch();
  // The clamp keeps a bad kind from indexing outside the array: 7 checks the folder button and -1
  // checks the first one.
  kinds_[std::clamp(f.kind, 0, 2)]->setChecked(true);
  category_ = new QComboBox;
  Name(category_, "category", CAddressEntryDialog::kCategoryLabel);
  for (const std::string& c : presenter_.categories()) category_->addItem(Qs(c));
  const int at = category_->findText(Qs(f.category));
  // A category that is not in the list falls back to the first item.
  category_->setCurrentIndex(at < 0 ? 0 : at);

  auto* form = new QVBoxLayout;
  // Each label goes above its widget and names it as its buddy, so the label's shortcut moves
  // focus to that widget.
  auto labelled = [form](const char* text, QWidget* w) {
    auto* label = new QLabel(Qs(text));
    label->setBuddy(w);
    form->addWidget(label);
    form->addWidget(w);
  };
  labelled(CAddressEntryDialog::kNicknameLabel, nickname_);
  labelled(CAddressEntryDialog::kAddressLabel, address_);
  labelled(CAddressEntryDialog::kFullNameLabel, fullName_);
  labelled(CAddressEntryDialog::kMemoLabel, memo_);
  form->addLayout(kindBox);
  labelled(CAddressEntryDialog::kCategoryLabel, category_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(OkCancel(this));
  resize(440, 420);
}

AddressFields AddressEntryWindow::Collect() const {
  AddressFields f;
  // Nickname and address are trimmed; the full name and the memo are kept as typed.
  f.nickname = Cp(nickname_->text().trimmed());
  f.mailAddress = Cp(address_->text().trimmed());
  f.fullName = Cp(fullName_->text());
  f.memo = CpLines(memo_->toPlainText());
  // If no button is checked, f.kind keeps its AddressFields default.
  for (int k = 0; k < 3; ++k)
    if (kinds_[k]->isChecked()) f.kind = k;
  f.category = Cp(category_->currentText());
  return f;
}

void AddressEntryWindow::accept() {
  // The fields are stored in the presenter before the check, so a refused attempt still leaves the
  // edited values there; on a refusal the dialog stays open with focus on the nickname.
  presenter_.fields = Collect();
  if (accept_ && !accept_(presenter_.fields)) {
    nickname_->setFocus();
    return;
  }
  QDialog::accept();
}

// ---- The search

AddressSearchWindow::AddressSearchWindow(QWidget* parent) : QDialog(parent) {
  setWindowTitle(Qs(AddressSearch::kCaption));
  setObjectName(QStringLiteral("addressSearchDialog"));
  const char* labels[4] = {AddressSearch::kNicknameLabel, AddressSearch::kAddressLabel, AddressSearch::kFullNameLabel,
                           AddressSearch::kMemoLabel};
  const char* names[4] = {"searchNickname", "searchAddress", "searchFullName", "searchMemo"};
  const char* accessible[4] = {"ニックネーム", "アドレス", "フルネーム", "メモ"};
  auto* form = new QFormLayout;
  for (int i = 0; i < 4; ++i) {
    fields_[i] = new QLineEdit;
    Name(fields_[i], names[i], accessible[i]);
    // Index 1 is the address field, the only one set to ASCII input.
    ApplyInputKind(fields_[i], i == 1 ? InputKind::Ascii : InputKind::Japanese);
    form->addRow(Qs(labels[i]), fields_[i]);
  }
  auto* note = new QLabel(Qs(AddressSearch::kNote));
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(note);
  layout->addWidget(OkCancel(this));
  setMinimumWidth(380);
}

AddressSearch AddressSearchWindow::search() const {
  AddressSearch s;
  // Unlike the entry form, the search passes its fields on untrimmed.
  s.nickname = Cp(fields_[0]->text());
  s.address = Cp(fields_[1]->text());
  s.fullName = Cp(fields_[2]->text());
  s.memo = Cp(fields_[3]->text());
  return s;
}

// ---- The preview of contacts from another program

std::string ContactsPreviewWindow::Summary(const CAddressBook::ContactsPreview& p) {
  // Counts of zero are left out: with 3 added, no folders, 2 known and nothing else, only the
  // added and known parts appear before the closing question.
  std::string s = "追加 " + std::to_string(p.plan.added) + " 件";
  if (p.plan.folders) s += "、新しいフォルダ " + std::to_string(p.plan.folders);
  if (p.plan.known) s += "、登録済みのアドレス " + std::to_string(p.plan.known) + " 件";
  if (p.plan.noAddress) s += "、アドレスのない連絡先 " + std::to_string(p.plan.noAddress) + " 件";
  if (p.problems) s += "、読めなかった行 " + std::to_string(p.problems);
  return s + "。取り込みますか？";
}

ContactsPreviewWindow::ContactsPreviewWindow(const CAddressBook::ContactsPreview& preview, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(Qs("連絡先の取り込み"));
  setObjectName(QStringLiteral("contactsPreviewDialog"));
  auto* summary = new QLabel(Qs(Summary(preview)));
  Name(summary, "summary", Summary(preview));
  summary->setWordWrap(true);
  model_ = new ImportPlanModel(preview.plan, this);
  view_ = ListView("contactsPreview", "取り込む連絡先");
  view_->setModel(model_);
  // The list is a preview only, so nothing in it can be selected.
  view_->setSelectionMode(QAbstractItemView::NoSelection);
  const int widths[5] = {150, 120, 180, 120, 100};
  for (int c = 0; c < 5; ++c) view_->setColumnWidth(c, widths[c]);
  auto* buttons = OkCancel(this);
  buttons->button(QDialogButtonBox::Ok)->setText(Qs("取り込む"));
  // Import is offered only when it would add an entry or a folder; a file whose rows are all known
  // or have no address leaves OK disabled.
  buttons->button(QDialogButtonBox::Ok)->setEnabled(preview.plan.added + preview.plan.folders > 0);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(summary);
  layout->addWidget(view_, 1);
  layout->addWidget(buttons);
  resize(720, 420);
}

// ---- The book

AddressBookWindow::AddressBookWindow(CMailApp& app, QWidget* parent)
    : QDialog(parent), app_(app), presenter_(app.user().store, app.profile(), app.user().userId) {
  setObjectName(QStringLiteral("addressBookDialog"));
  model_ = new AddressBookModel(presenter_, this);
  view_ = ListView("addressList", CAddressBook::kCaption);
  view_->setModel(model_);
  // The widths come from the presenter's column table, with 16 extra pixels on column 4.
  for (int c = 0; c < 5; ++c) view_->setColumnWidth(c, CAddressBook::kColumns[c].width + (c == 4 ? 16 : 0));
  view_->installEventFilter(this);
  // A header click sorts in the presenter and rebuilds the list from it.
  connect(view_->header(), &QHeaderView::sectionClicked, this, [this](int column) {
    presenter_.SortBy(column);
    Refresh();
  });
  connect(view_, &QTreeView::doubleClicked, this, [this](const QModelIndex& i) { OnOpen(i.row()); });

  up_ = Button(CAddressBook::kUpText, "up", "上のフォルダへ");
  up_->setMaximumWidth(40);
  auto* add = Button(CAddressBook::kAddText, "add", "一覧に追加");
  auto* props = Button(CAddressBook::kPropertiesText, "properties", "プロパティ");
  auto* dup = Button(CAddressBook::kDuplicateText, "duplicate", "複製");
  auto* del = Button(CAddressBook::kDeleteText, "delete", CAddressBook::kDeleteText);
  auto* mail = Button(CAddressBook::kMailText, "newMail", "メール送信");
  auto* save = Button(CAddressBook::kSaveText, "saveText", "テキストに保存");
  auto* load = Button(CAddressBook::kLoadText, "loadText", "テキストを読込");
  auto* contacts = Button(CAddressBook::kImportContactsText, "importContacts", "他のソフトから読込");
  contacts->setToolTip(Qs("vCard（.vcf）や、他のメールソフト・Webメールが書き出した CSV の連絡先を取り込みます"));
  auto* vcard = Button(CAddressBook::kExportVCardText, "saveVCard", "vCardに保存");
  connect(up_, &QPushButton::clicked, this, [this] { OnUp(); });
  connect(add, &QPushButton::clicked, this, [this] { OnAdd(); });
  connect(props, &QPushButton::clicked, this, [this] { OnProperties(); });
  connect(dup, &QPushButton::clicked, this, [this] { OnDuplicate(); });
  connect(del, &QPushButton::clicked, this, [this] { OnDelete(); });
  connect(mail, &QPushButton::clicked, this, [this] { OnNewMail(); });
  connect(save, &QPushButton::clicked, this, [this] { OnSaveText(); });
  connect(load, &QPushButton::clicked, this, [this] { OnLoadText(); });
  connect(contacts, &QPushButton::clicked, this, [this] { OnImportContacts(); });
  connect(vcard, &QPushButton::clicked, this, [this] { OnSaveVCard(); });

  auto* top = new QHBoxLayout;
  top->addWidget(up_);
  top->addWidget(add);
  top->addWidget(props);
  top->addWidget(dup);
  top->addWidget(del);
  top->addStretch();
  top->addWidget(mail);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(save);
  bottom->addWidget(load);
  bottom->addWidget(contacts);
  bottom->addWidget(vcard);
  bottom->addStretch();
  bottom->addWidget(OkCancel(this));
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(view_, 1);
  layout->addLayout(bottom);
  resize(760, 460);
  Refresh();
}

// Called after every presenter change: the model is reset, the title follows the presenter, and Up
// is enabled only where the presenter allows it.
void AddressBookWindow::Refresh() {
  model_->Reset();
  setWindowTitle(Qs(presenter_.title()));
  up_->setEnabled(presenter_.upEnabled());
}

std::vector<int> AddressBookWindow::SelectedRows() const { return Selected(view_); }

std::optional<AddressFields> AddressBookWindow::RunEntry(const AddressFields& start,
                                                         const std::function<bool(const AddressFields&)>& ok) {
  // The entry presenter gets the book's folders and the start fields. ok does both the check and
  // the change, so the dialog closes only when ok accepts; a runEntry hook replaces the Qt dialog.
  // The result is nullopt on cancel, and the callers in this file do not use it.
  CAddressEntryDialog entry(presenter_.Folders(), start);
  if (runEntry) return runEntry(entry, ok);
  AddressEntryWindow dlg(entry, ok, this);
  if (dlg.exec() != QDialog::Accepted) return std::nullopt;
  return entry.fields;
}

std::optional<std::string> AddressBookWindow::PickFile(bool save, const std::string& defaultName,
                                                       const std::string& filter) {
  if (pickFile) return pickFile(save, defaultName, filter);
  QtFilePicker picker;
  picker.setParent(this);
  // The extension is the text after the last ".": "contacts.vcf" gives "vcf", and a name without
  // "." gives npos + 1, which wraps to 0, so the whole name.
  const std::string ext = defaultName.substr(defaultName.rfind('.') + 1);
  return picker.PickFile(save, defaultName, ext, filter);
}

void AddressBookWindow::OnAdd() {
  // Add runs inside the dialog's OK, so an entry the presenter refuses keeps the dialog open;
  // Refresh runs after both OK and Cancel.
  RunEntry(presenter_.NewFields(), [this](const AddressFields& f) { return presenter_.Add(f, app_.prompter()); });
  Refresh();
}

void AddressBookWindow::OnDuplicate() {
  const QModelIndex current = view_->currentIndex();
  if (!current.isValid()) return;
  RunEntry(presenter_.RowFields(current.row()),
           [this](const AddressFields& f) { return presenter_.Add(f, app_.prompter()); });
  Refresh();
}

void AddressBookWindow::OnProperties() {
  const QModelIndex current = view_->currentIndex();
  if (!current.isValid()) return;
  // The row is taken when the dialog opens and is handed to Update on OK.
  const int row = current.row();
  RunEntry(presenter_.RowFields(row),
           [this, row](const AddressFields& f) { return presenter_.Update(row, f, app_.prompter()); });
  Refresh();
}

void AddressBookWindow::OnOpen(int row) {
  switch (presenter_.Open(row)) {
    case CAddressBook::Opened::EnteredFolder: Refresh(); break;
    case CAddressBook::Opened::EditRow:
      // Making the row current matters: OnProperties edits the current index, not the row passed
      // here.
      view_->setCurrentIndex(model_->index(row, 0));
      OnProperties();
      break;
    case CAddressBook::Opened::Nothing: break;
  }
}

void AddressBookWindow::OnDelete(bool byKey) {
  // byKey is true from the Delete key and false from the button; the list is rebuilt only when
  // Delete returns true.
  if (presenter_.Delete(SelectedRows(), app_.prompter(), byKey)) Refresh();
}

void AddressBookWindow::OnUp() {
  presenter_.Up();
  Refresh();
}

void AddressBookWindow::OnNewMail() {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  const CAddressBook::NewMail m = presenter_.MailTo(rows);
  // Without a newMail handler the addresses are worked out, but nothing opens and the book stays
  // open.
  if (!newMail) return;
  // The book is done: its rows go back first, and the mail opens over the
  // main window.
  accept();
  newMail(m.to, m.body);
}

void AddressBookWindow::OnSaveText() {
  if (auto path = PickFile(true, kAddressFileName, CAddressBook::kTextFilter))
    presenter_.SaveText(*path, app_.prompter());
}

void AddressBookWindow::OnLoadText() {
  if (auto path = PickFile(false, kAddressFileName, CAddressBook::kTextFilter)) {
    presenter_.LoadText(*path, app_.prompter());
    Refresh();
  }
}

void AddressBookWindow::OnImportContacts() {
  const auto path = PickFile(false, "contacts.vcf", CAddressBook::kContactsFilter);
  if (!path) return;
  // When reading fails, ReadContactsFile gives nullopt and nothing is imported.
  const auto preview = presenter_.ReadContactsFile(*path, app_.prompter());
  if (!preview) return;
  bool go;
  if (confirmImport) {
    go = confirmImport(*preview);
  } else {
    ContactsPreviewWindow dlg(*preview, this);
    go = dlg.exec() == QDialog::Accepted;
  }
  if (!go) return;
  // The plan imported is the one shown in the preview, not a new reading of the file.
  presenter_.ImportContacts(preview->plan);
  Refresh();
}

void AddressBookWindow::OnSaveVCard() {
  if (auto path = PickFile(true, "contacts.vcf", CAddressBook::kVCardFilter))
    presenter_.SaveVCard(*path, app_.prompter());
}

bool AddressBookWindow::eventFilter(QObject* watched, QEvent* event) {
  // Delete removes the selection as a key delete, and Return or Enter opens the current row; both
  // keys are consumed even with no current row, so the list does not handle them as well, while
  // other events go on to QDialog.
  if (watched == view_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Delete) {
      OnDelete(true);
      return true;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      if (view_->currentIndex().isValid()) OnOpen(view_->currentIndex().row());
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void AddressBookWindow::accept() {
  // The presenter's OnOK runs only on OK; Cancel goes through QDialog::reject and skips it.
  presenter_.OnOK();
  QDialog::accept();
}

// ---- The picker

AddressPickerWindow::AddressPickerWindow(CMailApp& app, PickTarget field, QWidget* parent)
    : QDialog(parent), app_(app), presenter_(app.user().store, field) {
  setWindowTitle(Qs(CAddressPicker::kCaption));
  setObjectName(QStringLiteral("addressPickerDialog"));
  model_ = new AddressPickerModel(presenter_, this);
  view_ = ListView("pickerList", CAddressPicker::kCaption);
  view_->setModel(model_);
  for (int c = 0; c < 4; ++c) view_->setColumnWidth(c, CAddressPicker::kColumns[c].width);
  view_->setSortingEnabled(false);
  // A double-click accepts the dialog, applying the selection just as OK does.
  connect(view_, &QTreeView::doubleClicked, this, [this] { accept(); });

  auto* radios = new QHBoxLayout;
  const char* texts[3] = {CAddressPicker::kToText, CAddressPicker::kCcText, CAddressPicker::kBccText};
  const char* names[3] = {"pickTo", "pickCc", "pickBcc"};
  auto* group = new QButtonGroup(this);
  for (int i = 0; i < 3; ++i) {
    radios_[i] = new QRadioButton(Qs(texts[i]));
    Name(radios_[i], names[i], texts[i]);
    group->addButton(radios_[i], i);
    radios->addWidget(radios_[i]);
  }
  // The PickTarget value serves as both radio index and button id, so its values must stay 0, 1
  // and 2 in the order To, Cc, Bcc.
  radios_[static_cast<int>(field)]->setChecked(true);
  // A radio click changes the presenter's field at once, so accept applies the selection to the
  // field chosen last.
  connect(group, &QButtonGroup::idClicked, this,
          [this](int id) { presenter_.field = static_cast<PickTarget>(id); });
  radios->addStretch();
  auto* book = Button(CAddressPicker::kBookText, "addressBook", "アドレス帳");
  auto* search = Button(CAddressPicker::kSearchText, "search", "検索");
  connect(book, &QPushButton::clicked, this, [this] { OnAddressBook(); });
  connect(search, &QPushButton::clicked, this, [this] { OnSearch(); });
  radios->addWidget(search);
  radios->addWidget(book);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(radios);
  layout->addWidget(view_, 1);
  layout->addWidget(OkCancel(this));
  resize(600, 400);
}

void AddressPickerWindow::OnSearch() {
  std::optional<AddressSearch> s;
  if (runSearch) {
    s = runSearch();
  } else {
    AddressSearchWindow dlg(this);
    if (dlg.exec() == QDialog::Accepted) s = dlg.search();
  }
  // A cancelled search changes nothing; otherwise Search narrows the presenter's rows and the
  // model is reset to show them.
  if (!s) return;
  presenter_.Search(*s);
  model_->Reset();
}

void AddressPickerWindow::OnAddressBook() {
  if (runAddressBook) {
    runAddressBook();
  } else {
    AddressBookWindow dlg(app_, this);
    dlg.exec();
  }
  // The picker refills from the store after the book closes, whether or not the book was accepted,
  // as the book may have changed entries.
  presenter_.Refill();
  model_->Reset();
}

void AddressPickerWindow::accept() {
  // The selected rows go into the window's own copy of the fields.
  presenter_.Apply(Selected(view_), fields);
  QDialog::accept();
}

// ---- Entry points

bool RunAddressPicker(QWidget* parent, CMailApp& app, PickTarget field, PickedRecipients& fields) {
  AddressPickerWindow dlg(app, field, parent);
  // The dialog works on a copy; the caller's fields change only when the dialog is accepted.
  dlg.fields = fields;
  if (dlg.exec() != QDialog::Accepted) return false;
  fields = dlg.fields;
  return true;
}

bool RunAddSender(QWidget* parent, CMailApp& app, const std::string& from) {
  CListInfo& store = app.user().store;
  // SenderEntryOf gives the start fields for the From text, and SaveSenderEntry runs on OK; a
  // refusal keeps the dialog open, so the result is true only when the entry was saved.
  const SenderEntry sender = SenderEntryOf(store, from);
  CAddressEntryDialog entry(store, sender.fields);
  AddressEntryWindow dlg(
      entry, [&](const AddressFields& f) { return SaveSenderEntry(store, sender, f, app.prompter()); }, parent);
  return dlg.exec() == QDialog::Accepted;
}

bool RunAddressBook(QWidget* parent, CMailApp& app,
                    std::function<void(const std::string& to, const std::string& body)> newMail) {
  AddressBookWindow dlg(app, parent);
  std::optional<std::pair<std::string, std::string>> mail;
  // The mail request is only stored while the book runs and is handed on after exec returns, so
  // the compose window opens once the book has closed.
  if (newMail) dlg.newMail = [&mail](const std::string& to, const std::string& body) { mail.emplace(to, body); };
  const bool ok = dlg.exec() == QDialog::Accepted;
  if (mail) newMail(mail->first, mail->second);
  return ok;
}

}  // namespace fennel
