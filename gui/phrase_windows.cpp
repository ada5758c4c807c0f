#include "gui/phrase_windows.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "gui/qt_services.h"
#include "gui/qt_text.h"
#include "gui/subaccount_windows.h"
#include "store/text_files.h"

namespace fennel {
namespace {

void Name(QWidget* w, const char* objectName, const std::string& accessible) {
  w->setObjectName(QString::fromLatin1(objectName));
  w->setAccessibleName(Qs(accessible));
}

QPushButton* Button(const char* text, const char* objectName, const char* accessible) {
  auto* b = new QPushButton(Qs(text));
  Name(b, objectName, accessible);
  return b;
}

// The list's two images: a phrase (a sheet) and a category (a folder).
QIcon PhraseIcon(bool category) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  if (category) {
    p.setPen(QColor(150, 110, 20));
    p.setBrush(QColor(250, 215, 110));
    p.drawRect(1, 4, 14, 10);
    p.drawRect(1, 2, 6, 2);
  } else {
    p.setPen(QColor(90, 90, 90));
    p.setBrush(Qt::white);
    p.drawRect(3, 1, 10, 14);
    for (int y = 4; y <= 12; y += 3) p.drawLine(5, y, 11, y);
  }
  return QIcon(pm);
}

QDialogButtonBox* OkCancel(QDialog* d) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Cancel)->setText(Qs("ｷｬﾝｾﾙ"));
  buttons->button(QDialogButtonBox::Ok)->setAccessibleName(QStringLiteral("OK"));
  buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(Qs("キャンセル"));
  QObject::connect(buttons, &QDialogButtonBox::accepted, d, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, d, &QDialog::reject);
  return buttons;
}

}  // namespace

QVariant PhraseListModel::Extra(size_t row, int column, int role) const {
  if (role == Qt::DecorationRole && column == 0) return PhraseIcon(presenter_.rows()[row].isCategory != 0);
  if (role == Qt::TextAlignmentRole && column == 2) return int(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

// ---- The phrase

PhraseWindow::PhraseWindow(CPhraseDialog& presenter, std::function<bool(const PhraseFields&)> acceptFields,
                           QWidget* parent)
    : QDialog(parent), presenter_(presenter), accept_(std::move(acceptFields)) {
  setWindowTitle(Qs(CPhraseDialog::kCaption));
  setObjectName(QStringLiteral("phraseDialog"));
  setWindowIcon(PhraseIcon(presenter_.fields.isCategory));
  const PhraseFields& f = presenter_.fields;
  title_ = new QLineEdit(Qs(f.title));
  Name(title_, "title", CPhraseDialog::kTitleLabel);
  ApplyInputKind(title_, InputKind::Japanese);
  body_ = new QPlainTextEdit(QsLines(f.body));
  Name(body_, "body", CPhraseDialog::kBodyLabel);
  ApplyInputKind(body_, InputKind::Japanese);
  folder_ = new QCheckBox(Qs(CPhraseDialog::kFolderText));
  Name(folder_, "folder", "カテゴリ（Folder）");
  folder_->setChecked(f.isCategory);
  folder_->setEnabled(presenter_.folderEnabled());
  category_ = new QComboBox;
  Name(category_, "category", CPhraseDialog::kCategoryLabel);
  for (const std::string& c : presenter_.categories()) category_->addItem(Qs(c));
  const int at = category_->findText(Qs(f.category));
  category_->setCurrentIndex(at < 0 ? 0 : at);
  auto updateCategory = [this] { category_->setEnabled(!folder_->isChecked()); };
  connect(folder_, &QCheckBox::toggled, this, updateCategory);
  updateCategory();

  auto* layout = new QVBoxLayout(this);
  auto labelled = [layout](const char* text, QWidget* w) {
    auto* label = new QLabel(Qs(text));
    label->setBuddy(w);
    layout->addWidget(label);
    layout->addWidget(w);
  };
  labelled(CPhraseDialog::kTitleLabel, title_);
  labelled(CPhraseDialog::kBodyLabel, body_);
  auto* row = new QHBoxLayout;
  row->addWidget(folder_);
  auto* catLabel = new QLabel(Qs(CPhraseDialog::kCategoryLabel));
  catLabel->setBuddy(category_);
  row->addWidget(catLabel);
  row->addWidget(category_, 1);
  layout->addLayout(row);
  layout->addWidget(OkCancel(this));
  resize(480, 380);
}

PhraseFields PhraseWindow::Collect() const {
  PhraseFields f;
  f.title = Cp(title_->text());
  f.body = CpLines(body_->toPlainText());
  f.isCategory = folder_->isChecked();
  f.category = Cp(category_->currentText());
  return f;
}

void PhraseWindow::accept() {
  presenter_.fields = Collect();
  if (accept_ && !accept_(presenter_.fields)) {
    title_->setFocus();
    return;
  }
  QDialog::accept();
}

// ---- The list

PhraseListWindow::PhraseListWindow(CMailApp& app, bool forMail, QWidget* parent)
    : QDialog(parent), app_(app), presenter_(app.user().store, forMail) {
  setObjectName(QStringLiteral("phraseListDialog"));
  model_ = new PhraseListModel(presenter_, this);
  view_ = new QTreeView;
  Name(view_, "phraseList", CPhraseList::kCaption);
  view_->setModel(model_);
  view_->setRootIsDecorated(false);
  view_->setAllColumnsShowFocus(true);
  view_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setUniformRowHeights(true);
  for (int c = 0; c < 3; ++c) view_->setColumnWidth(c, CPhraseList::kColumns[c].width + (c == 2 ? 16 : 0));
  view_->header()->setSectionsClickable(true);
  view_->installEventFilter(this);
  connect(view_->header(), &QHeaderView::sectionClicked, this, [this](int column) {
    presenter_.SortBy(column);
    Refresh();
  });
  connect(view_, &QTreeView::doubleClicked, this, [this](const QModelIndex& i) { OnOpen(i.row()); });

  up_ = Button(CPhraseList::kUpText, "up", "上のカテゴリへ");
  up_->setMaximumWidth(40);
  auto* add = Button(CPhraseList::kAddText, "add", "一覧に追加");
  auto* props = Button(CPhraseList::kPropertiesText, "properties", "プロパティ");
  auto* dup = Button(CPhraseList::kDuplicateText, "duplicate", "複製");
  auto* del = Button(CPhraseList::kDeleteText, "delete", CPhraseList::kDeleteText);
  auto* save = Button(CPhraseList::kSaveText, "saveText", "テキストに保存");
  auto* load = Button(CPhraseList::kLoadText, "loadText", "テキストを読込");
  connect(up_, &QPushButton::clicked, this, [this] { OnUp(); });
  connect(add, &QPushButton::clicked, this, [this] { OnAdd(); });
  connect(props, &QPushButton::clicked, this, [this] { OnProperties(); });
  connect(dup, &QPushButton::clicked, this, [this] { OnDuplicate(); });
  connect(del, &QPushButton::clicked, this, [this] { OnDelete(); });
  connect(save, &QPushButton::clicked, this, [this] { OnSaveText(); });
  connect(load, &QPushButton::clicked, this, [this] { OnLoadText(); });
  auto* top = new QHBoxLayout;
  for (QPushButton* b : {up_, add, props, dup, del}) top->addWidget(b);
  top->addStretch();
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(save);
  bottom->addWidget(load);
  bottom->addStretch();
  auto* buttons = OkCancel(this);
  if (forMail) buttons->button(QDialogButtonBox::Ok)->setToolTip(Qs("選択した文例を本文に挿入します"));
  bottom->addWidget(buttons);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(view_, 1);
  layout->addLayout(bottom);
  resize(640, 400);
  Refresh();
}

void PhraseListWindow::Refresh() {
  model_->Reset();
  setWindowTitle(Qs(presenter_.title()));
  up_->setEnabled(presenter_.upEnabled());
}

void PhraseListWindow::RunPhrase(const PhraseFields& start, const std::function<bool(const PhraseFields&)>& ok) {
  CPhraseDialog dialog(app_.user().store, presenter_.currentCategory(), start);
  if (runPhrase) {
    runPhrase(dialog, ok);
  } else {
    PhraseWindow dlg(dialog, ok, this);
    dlg.exec();
  }
  Refresh();
}

std::optional<std::string> PhraseListWindow::PickFile(bool save) {
  if (pickFile) return pickFile(save);
  QtFilePicker picker;
  picker.setParent(this);
  return picker.PickFile(save, kPhraseFileName, "txt", CAddressBook::kTextFilter);
}

void PhraseListWindow::OnAdd() {
  RunPhrase(presenter_.NewFields(), [this](const PhraseFields& f) { return presenter_.Add(f, app_.prompter()); });
}

void PhraseListWindow::OnDuplicate() {
  const QModelIndex current = view_->currentIndex();
  if (!current.isValid()) return;
  RunPhrase(presenter_.RowFields(current.row()),
            [this](const PhraseFields& f) { return presenter_.Add(f, app_.prompter()); });
}

void PhraseListWindow::OnProperties() {
  const QModelIndex current = view_->currentIndex();
  if (!current.isValid()) return;
  const int row = current.row();
  RunPhrase(presenter_.RowFields(row),
            [this, row](const PhraseFields& f) { return presenter_.Update(row, f, app_.prompter()); });
}

void PhraseListWindow::OnDelete() {
  std::vector<int> rows;
  for (const QModelIndex& i : view_->selectionModel()->selectedRows()) rows.push_back(i.row());
  if (presenter_.Delete(rows, app_.prompter())) Refresh();
}

void PhraseListWindow::OnUp() {
  presenter_.Up();
  Refresh();
}

void PhraseListWindow::OnOpen(int row) {
  switch (presenter_.Open(row)) {
    case CPhraseList::Opened::EnteredCategory: Refresh(); break;
    case CPhraseList::Opened::EditRow:
      view_->setCurrentIndex(model_->index(row, 0));
      OnProperties();
      break;
    case CPhraseList::Opened::Nothing: break;
  }
}

void PhraseListWindow::OnSaveText() {
  if (auto path = PickFile(true)) presenter_.SaveText(*path, app_.prompter());
}

void PhraseListWindow::OnLoadText() {
  if (auto path = PickFile(false)) {
    presenter_.LoadText(*path, app_.prompter());
    Refresh();
  }
}

bool PhraseListWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == view_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Delete) {
      OnDelete();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void PhraseListWindow::accept() {
  const QModelIndex current = view_->currentIndex();
  const bool selected = current.isValid() && view_->selectionModel()->isRowSelected(current.row(), {});
  chosen_ = presenter_.OnOK(selected ? current.row() : -1);
  QDialog::accept();
}

std::optional<std::string> RunPhraseList(QWidget* parent, CMailApp& app, bool forMail) {
  PhraseListWindow dlg(app, forMail, parent);
  if (dlg.exec() != QDialog::Accepted) return std::nullopt;
  return dlg.chosenBody();
}

}  // namespace fennel
