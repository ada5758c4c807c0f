/*
 * The mailbox window shows a folder pane and a mail list as table views over FolderModel and
 * MailModel, which read their rows from the CFolderPane and CMailList presenters, with a header
 * pane and a body pane below that holds plain text in MailTextView or an HTML view made on first
 * need. Clicks, keys, drags and context menu commands go to the presenters. The presenters call
 * back through OnFolderSelected, OnMailSelected and OnFullRefresh, and the window then tells the
 * models to reset or repaint. The syncing_ flag marks selection changes the window makes itself,
 * so they are not passed back to the presenter as a user's click. Long mail text is appended in
 * pieces on an idle timer, and FolderDialogWindow edits a CFolderDialog's values, writing them
 * back only when OK is pressed.
 */
#include "gui/mailbox_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QFontMetrics>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QPainter>
#include <QProgressDialog>
#include <QRadioButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "gui/artwork.h"
#include "gui/html_view.h"
#include "gui/qt_text.h"
#include "message/display.h"
#include "ui/mailbox/mail_views.h"

namespace fennel {
namespace {

// The mails a drag carries, beside the Message-IDs of the text form: the
// handles, so that mails without a Message-ID of their own move too.
const QString kMailsMime = QStringLiteral("application/x-fennel-mails");

// The selected folder row (Windows value 0xFFFFC8) and thread replies
// (0xFF9F8F): red, green, blue here.
const QColor kPaleCyan(0xC8, 0xFF, 0xFF);
const QColor kReplyBackground(0x8F, 0x9F, 0xFF);

// Draws the folder image at x = 32 in a transparent 64 by 32 pixmap, so a child row's picture
// appears indented; the folder view's 64 by 32 icon size matches this width.
QPixmap ChildImage(int index) {
  // A child row's image stands 32 pixels further right.
  QPixmap pm(64, 32);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.drawPixmap(32, 0, FolderImage(index));
  return pm;
}

}  // namespace

// ---- RowDelegate

void RowDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  // The base class fills the option first; the highlight colours are then replaced so a selected
  // row keeps its own text colour (red for unread) on pale cyan instead of the platform's
  // highlight.
  QStyledItemDelegate::initStyleOption(option, index);
  const QVariant fg = index.data(Qt::ForegroundRole);
  const QColor text = fg.isValid() ? fg.value<QColor>() : option->palette.color(QPalette::Text);
  option->palette.setColor(QPalette::Highlight, kPaleCyan);
  option->palette.setColor(QPalette::HighlightedText, text);
  // A selected mail shows the selected picture of its state (images 0-3
  // and 8-11; the model gives the others).
  if ((option->state & QStyle::State_Selected) && index.column() == 0 && index.data(kIsReplyRole).isValid()) {
    const int image = index.data(kImageIndexRole).toInt();
    // Bit 4 of the index picks the unselected picture, so subtracting 4 gives the selected one;
    // for example 6 becomes 2 and 13 becomes 9.
    if (image & 4) option->icon = QIcon(MailImage(image - 4));
  }
}

// ---- FolderModel

int FolderModel::rowCount(const QModelIndex& parent) const {
  // A flat list: any valid parent has no children, and the top level has one row per pane row.
  return parent.isValid() ? 0 : static_cast<int>(pane_.rows().size());
}
int FolderModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant FolderModel::data(const QModelIndex& index, int role) const {
  // Guards against a row index the pane no longer has, as the view may ask before it is told of a
  // change.
  if (!index.isValid() || index.row() >= static_cast<int>(pane_.rows().size())) return {};
  const FolderRow& r = pane_.rows()[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      // Column 0 carries only the image and column 1 only the name.
      return index.column() == 1 ? Qs(r.name) : QVariant();
    case Qt::DecorationRole:
      return index.column() == 0 ? QVariant(r.isChild() ? ChildImage(r.image) : FolderImage(r.image)) : QVariant();
    case Qt::ForegroundRole:
      return r.red() ? QColor(255, 0, 0) : QVariant();
    case Qt::BackgroundRole:
      // The row looks selected when the pane says so or when it is the current drop target,
      // regardless of the view's own selection.
      return r.selected() || index.row() == pane_.dropHighlight() ? kPaleCyan : QColor(Qt::white);
    case Qt::ToolTipRole:
    case Qt::AccessibleTextRole: {
      // The tooltip and the screen reader's text give the name and mail count, plus the unread
      // count only when there are unread mails.
      std::string t = r.name + " " + std::to_string(r.mailCount) + "通";
      if (r.unread > 0) t += " 未読" + std::to_string(r.unread) + "通";
      return Qs(t);
    }
    case kImageIndexRole:
      return r.image;
    default:
      return {};
  }
}

QVariant FolderModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  return section == 1 ? Qs("フォルダ") : QString();
}

void FolderModel::RowsReplaced() {
  beginResetModel();
  // shown_ records the row count the view was last given, which RowsChanged compares against.
  shown_ = static_cast<int>(pane_.rows().size());
  endResetModel();
}

void FolderModel::RowsChanged() {
  // A count change needs a full reset because dataChanged cannot add or remove rows; for example 5
  // rows shown and 6 in the pane means a reset.
  if (shown_ != static_cast<int>(pane_.rows().size())) return RowsReplaced();
  // With zero rows there is nothing to repaint and index(-1, 0) would be invalid.
  if (shown_ > 0) emit dataChanged(index(0, 0), index(shown_ - 1, 1));
}

// ---- MailModel

int MailModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(list_.rows().size());
}
int MailModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 4; }

QVariant MailModel::data(const QModelIndex& index, int role) const {
  const int row = index.row();
  // Rows are bounds-checked against the list's current rows before any list call.
  if (!index.isValid() || row >= static_cast<int>(list_.rows().size())) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return Qs(list_.Text(row, index.column()));
    case Qt::DecorationRole:
      return index.column() == 0 ? QVariant(MailImage(list_.Image(row, false))) : QVariant();
    case Qt::ForegroundRole:
      return list_.Unread(row) ? QColor(255, 0, 0) : QVariant();
    case Qt::BackgroundRole:
      return list_.rows()[static_cast<size_t>(row)].reply() ? kReplyBackground : QVariant();
    case Qt::TextAlignmentRole:
      // Alignment comes from the list's column table: centred columns centre, the rest align left
      // and vertically centred.
      return CMailList::kColumns[index.column()].centred ? int(Qt::AlignCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
    case kImageIndexRole:
      return list_.Image(row, false);
    case kIsReplyRole:
      return list_.rows()[static_cast<size_t>(row)].reply();
    default:
      return {};
  }
}

QVariant MailModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // The section is limited to 0 through 3 because it indexes CMailList::kColumns directly.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 3) return {};
  return Qs(CMailList::kColumns[section].heading);
}

Qt::ItemFlags MailModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  // Rows can be dragged only while the list allows a drag to begin.
  if (index.isValid() && list_.CanBeginDrag()) f |= Qt::ItemIsDragEnabled;
  return f;
}

QStringList MailModel::mimeTypes() const { return {QStringLiteral("text/plain"), kMailsMime}; }

// The index list is ignored; the data is built from the list's own drag selection.
QMimeData* MailModel::mimeData(const QModelIndexList&) const {
  // What is dragged is the list's selection, as the list tells it.
  auto* data = new QMimeData;
  data->setText(Qs(list_.DragText()));
  QStringList handles;
  // Each handle is its folder, a line break and its sequence number, for example folder "a" with
  // seq 12 gives "a\n12"; eventFilter's drop code splits it the same way.
  for (const MailHandle& h : list_.DragMails()) handles << Qs(h.folder) + u'\n' + QString::number(h.seq);
  // Handles are joined with the 0x1F separator and stored as UTF-8 under the private MIME type.
  data->setData(kMailsMime, handles.join(u'\x1f').toUtf8());
  return data;
}

void MailModel::RowsReplaced() {
  beginResetModel();
  shown_ = static_cast<int>(list_.rows().size());
  endResetModel();
}

void MailModel::RowsChanged() {
  if (shown_ != static_cast<int>(list_.rows().size())) return RowsReplaced();
  if (shown_ > 0) emit dataChanged(index(0, 0), index(shown_ - 1, 3));
}

// ---- FolderDialogWindow

FolderDialogWindow::FolderDialogWindow(CFolderDialog& presenter, Prompter& prompter, QWidget* parent)
    : QDialog(parent), presenter_(presenter), prompter_(prompter) {
  setObjectName(QStringLiteral("folderDialog"));
  setWindowTitle(Qs(kFolderDialogCaption));
  // Every control starts from the presenter's values, and whether it is enabled is the presenter's
  // rule.
  const FolderValues& v = presenter.values;
  auto* form = new QFormLayout;
  name_ = new QLineEdit(Qs(v.name));
  name_->setObjectName(QStringLiteral("folderName"));
  name_->setAccessibleName(Qs("フォルダ名"));
  name_->setEnabled(presenter.nameEnabled());
  form->addRow(Qs("フォルダ名"), name_);
  sortText_ = new QLineEdit(Qs(v.sortText));
  sortText_->setObjectName(QStringLiteral("sortText"));
  sortText_->setAccessibleName(Qs("フィルタリング条件"));
  sortText_->setEnabled(presenter.sortTextEnabled());
  form->addRow(Qs("フィルタリング条件"), sortText_);
  auto* group = new QGroupBox(Qs("対象"));
  auto* radios = new QHBoxLayout(group);
  for (int i = 0; i < 4; ++i) {
    conditions_[i] = new QRadioButton(Qs(CFolderDialog::kConditionLabels[i]));
    conditions_[i]->setObjectName(QStringLiteral("condition%1").arg(i));
    // A radio button is checked only when sortCondition equals its index, so a value outside 0
    // through 3 leaves none checked.
    conditions_[i]->setChecked(v.sortCondition == i);
    radios->addWidget(conditions_[i]);
  }
  form->addRow(group);
  thread_ = new QCheckBox(Qs("ｽﾚｯﾄﾞで表示"));
  thread_->setObjectName(QStringLiteral("threadView"));
  // threadView is kept as an integer; only 1 checks the box.
  thread_->setChecked(v.threadView == 1);
  form->addRow(thread_);
  applyNow_ = new QCheckBox(Qs("受信ﾌｫﾙﾀﾞより即座に反映する"));
  applyNow_->setObjectName(QStringLiteral("applyNow"));
  applyNow_->setChecked(v.applyNow);
  applyNow_->setEnabled(presenter.applyNowEnabled());
  form->addRow(applyNow_);
  parent_ = new QComboBox;
  parent_->setObjectName(QStringLiteral("parentFolder"));
  parent_->setAccessibleName(Qs("親フォルダ"));
  for (const std::string& p : presenter.parentChoices()) parent_->addItem(Qs(p));
  // The parent choice whose text equals the stored parent becomes the current item.
  parent_->setCurrentText(Qs(v.parent));
  parent_->setEnabled(presenter.parentEnabled());
  form->addRow(Qs("親フォルダ"), parent_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* top = new QVBoxLayout(this);
  top->addLayout(form);
  top->addWidget(buttons);
}

// The control values are written back before OnOK, and the dialog closes only when the presenter
// answers Ok, so a refused entry leaves it open for correction.
void FolderDialogWindow::accept() {
  FolderValues& v = presenter_.values;
  v.name = Cp(name_->text());
  v.sortText = Cp(sortText_->text());
  // Stays -1 when no condition button is checked.
  v.sortCondition = -1;
  for (int i = 0; i < 4; ++i)
    if (conditions_[i]->isChecked()) v.sortCondition = i;
  v.threadView = thread_->isChecked() ? 1 : 0;
  v.applyNow = applyNow_->isChecked();
  // Text fields go back to the presenter converted with Cp.
  v.parent = Cp(parent_->currentText());
  if (presenter_.OnOK(prompter_) == CFolderDialog::Result::Ok) QDialog::accept();
}

// ---- MailTextView

namespace {

// The first piece shown of a long text, and the pieces that follow (bytes).
constexpr size_t kPiece = 128 * 1024;

}  // namespace

// A zero interval makes the timer fire whenever the event loop is idle, so one piece is appended
// between other events.
MailTextView::MailTextView(QWidget* parent) : QPlainTextEdit(parent), feeder_(new QTimer(this)) {
  feeder_->setInterval(0);
  connect(feeder_, &QTimer::timeout, this, [this] { AppendPiece(); });
  setReadOnly(true);
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setUndoRedoEnabled(false);  // a shown mail is never edited: no history to keep
}

void MailTextView::ShowText(std::string cp932) {
  // Stopping the feeder first keeps pieces of an earlier text from being appended to the new one.
  feeder_->stop();
  pending_ = std::move(cp932);
  pendingAt_ = 0;
  shownChars_ = 0;
  links_.clear();
  setPlainText(QString());
  // The first piece is shown at once; the timer starts only if more remains, so an empty or short
  // text never starts it.
  AppendPiece();
  if (!complete()) feeder_->start();
}

void MailTextView::AppendPiece() {
  // A piece ends after a line break (a link never holds one), so no link is
  // cut between two pieces.
  size_t end = std::min(pending_.size(), pendingAt_ + static_cast<size_t>(kPiece));
  if (end < pending_.size()) {
    const size_t nl = pending_.rfind('\n', end);
    // rfind looks back from end itself; with no line break inside this piece the cut stays at
    // kPiece bytes.
    if (nl != std::string::npos && nl >= pendingAt_) end = nl + 1;
  }
  // The piece goes over in parts between its links, so the links' places
  // are known in characters without converting anything twice.
  QString text;
  // Line ends are one character in the view: CR LF becomes LF here, so the
  // places counted below are the view's.
  std::string piece;
  piece.reserve(end - pendingAt_);
  for (size_t i = pendingAt_; i < end; ++i)
    if (!(pending_[i] == '\r' && i + 1 < pending_.size() && pending_[i + 1] == '\n')) piece.push_back(pending_[i]);
  size_t at = 0;
  // FindLinks gives byte ranges within the piece; each range's start and end are recorded in the
  // view's character positions, offset by what earlier pieces showed.
  for (auto [b, e] : FindLinks(piece)) {
    text += Qs(piece.substr(at, b - at));
    const int start = shownChars_ + static_cast<int>(text.size());
    text += Qs(piece.substr(b, e - b));
    links_.emplace_back(start, shownChars_ + static_cast<int>(text.size()));
    at = e;
  }
  text += Qs(piece.substr(at));
  // pendingAt_ and shownChars_ move on together, so the next piece's link places continue from
  // here.
  pendingAt_ = end;
  shownChars_ += static_cast<int>(text.size());
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(text);
  // Once all is shown, the buffer's memory is released and the feeder stopped.
  if (complete()) {
    feeder_->stop();
    pending_.clear();
    pending_.shrink_to_fit();
    pendingAt_ = 0;
  }
  // Marks are redone after every piece, since links shown by this piece need their marks.
  MarkLinks();
}

void MailTextView::MarkLinks() {
  // characterCount includes the final paragraph separator, so it is one more than the shown text's
  // length.
  const int shown = document()->characterCount();
  QList<QTextEdit::ExtraSelection> marks;
  for (auto [b, e] : links_) {
    // links_ is in text order, so the first link ending at or beyond the shown text ends the loop.
    if (e >= shown) break;
    QTextEdit::ExtraSelection s;
    s.cursor = QTextCursor(document());
    s.cursor.setPosition(b);
    s.cursor.setPosition(e, QTextCursor::KeepAnchor);
    s.format.setForeground(QColor(0, 0, 200));
    s.format.setFontUnderline(true);
    marks << s;
  }
  // setExtraSelections replaces the whole set, so every link is marked again each time.
  setExtraSelections(marks);
}

void MailTextView::mouseReleaseEvent(QMouseEvent* event) {
  QPlainTextEdit::mouseReleaseEvent(event);
  // Only a plain left click opens a link; a click that ends a mouse selection does not.
  if (event->button() != Qt::LeftButton || textCursor().hasSelection()) return;
  const int pos = cursorForPosition(event->pos()).position();
  for (auto [b, e] : links_) {
    if (pos < b || pos >= e) continue;
    // The link text is read back from the view at the recorded places, which count characters as
    // the view does.
    QString link = toPlainText().mid(b, e - b);
    if (link.startsWith(QStringLiteral("www."), Qt::CaseInsensitive)) link.prepend(QStringLiteral("http://"));
    QDesktopServices::openUrl(QUrl(link));
    return;
  }
}

// ---- MailboxWindow

MailboxWindow::MailboxWindow(CMailApp& app, EventLoop* loop, TimerTarget* autoCheckOwner, QWidget* parent)
    : QWidget(parent),
      app_(app),
      doc_(app.user().store),
      folders_(app, doc_, *this, loop, autoCheckOwner),
      mails_(app, doc_, *this),
      folderModel_(folders_),
      mailModel_(mails_) {
  setObjectName(QStringLiteral("mailboxWindow"));
  // Closing does not delete the window; the same object stays and closeEvent stores its sizes.
  setAttribute(Qt::WA_DeleteOnClose, false);
  doc_.AddListener(this);  // after the presenters: they have changed when the models hear

  folderView_ = new QTableView;
  folderView_->setObjectName(QStringLiteral("folderPane"));
  folderView_->setAccessibleName(Qs("フォルダ"));
  folderView_->setModel(&folderModel_);
  folderView_->setItemDelegate(&delegate_);
  folderView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  folderView_->setSelectionMode(QAbstractItemView::SingleSelection);
  // 64 by 32 fits ChildImage's indented picture; column 0 is 72 wide and rows 34 high to hold it.
  folderView_->setIconSize(QSize(64, 32));
  folderView_->verticalHeader()->hide();
  folderView_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  folderView_->verticalHeader()->setDefaultSectionSize(34);
  folderView_->horizontalHeader()->resizeSection(0, 64 + 8);
  folderView_->horizontalHeader()->resizeSection(1, 112);
  folderView_->horizontalHeader()->setStretchLastSection(true);
  folderView_->setShowGrid(true);
  folderView_->setContextMenuPolicy(Qt::CustomContextMenu);
  folderView_->setAcceptDrops(true);
  folderView_->viewport()->setAcceptDrops(true);
  // The drop target is shown by the model's background colour rather than Qt's indicator.
  folderView_->setDropIndicatorShown(false);
  folderView_->installEventFilter(this);
  // The view's filter takes keys, and the viewport's filter takes drags and drops, which arrive at
  // the viewport.
  folderView_->viewport()->installEventFilter(this);

  mailView_ = new QTableView;
  mailView_->setObjectName(QStringLiteral("mailList"));
  mailView_->setAccessibleName(Qs("メール一覧"));
  mailView_->setModel(&mailModel_);
  mailView_->setItemDelegate(&delegate_);
  mailView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Several mails can be selected; the folder pane allows one row.
  mailView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  mailView_->verticalHeader()->hide();
  mailView_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  mailView_->verticalHeader()->setDefaultSectionSize(20);
  mailView_->setTextElideMode(Qt::ElideRight);
  mailView_->setWordWrap(false);
  // The lists' widths are those of the 12-pixel face of the lists they
  // stand for (a date just fits its 98 pixels).
  QFont listFont = mailView_->font();
  listFont.setPixelSize(12);
  mailView_->setFont(listFont);
  folderView_->setFont(listFont);
  mailView_->setShowGrid(true);
  mailView_->setDragEnabled(true);
  // The list is only a drag source; drops go to the folder pane.
  mailView_->setDragDropMode(QAbstractItemView::DragOnly);
  mailView_->setContextMenuPolicy(Qt::CustomContextMenu);
  for (int c = 0; c < 4; ++c) {
    int width = mails_.ColumnWidth(c);
    // Until the user sets it, the date column is wide enough for the
    // longest date text in this face.
    if (c == 3 && !mails_.HasStoredWidth(c))
      width = std::max(width, QFontMetrics(listFont).horizontalAdvance(QStringLiteral("88/88/88 (88:88p)")) + 12);
    mailView_->horizontalHeader()->resizeSection(c, width);
  }
  mailView_->horizontalHeader()->setSectionsClickable(true);
  // Return and Delete on the list go to the presenter through eventFilter.
  mailView_->installEventFilter(this);

  header_ = new QTextEdit;
  header_->setObjectName(QStringLiteral("headerView"));
  header_->setAccessibleName(Qs("ヘッダー"));
  header_->setReadOnly(true);
  QFont bold = header_->font();
  bold.setBold(true);
  bold.setPointSize(10);
  header_->setFont(bold);
  text_ = new MailTextView;
  text_->setObjectName(QStringLiteral("textView"));
  text_->setAccessibleName(Qs("本文"));

  // Top to bottom: the mail list, the header, and the stacked body pane.
  inner_ = new QSplitter(Qt::Vertical);
  inner_->setObjectName(QStringLiteral("innerSplitter"));
  inner_->addWidget(mailView_);
  inner_->addWidget(header_);
  body_ = new QStackedWidget;
  body_->setObjectName(QStringLiteral("bodyPane"));
  body_->addWidget(text_);
  // The HTML view (and the browser engine behind it) comes with the first
  // HTML mail, or at once when the setting says always HTML (1).
  html_ = nullptr;
  if (app_.user().htmlMode == 1) body_->setCurrentWidget(EnsureHtmlView());
  inner_->addWidget(body_);
  outer_ = new QSplitter(Qt::Horizontal);
  outer_->setObjectName(QStringLiteral("outerSplitter"));
  outer_->addWidget(folderView_);
  outer_->addWidget(inner_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(outer_);

  const CUserInfo& u = app_.user();
  // The stored size is used only when a height was stored, and the width needs both; otherwise the
  // window opens at 790 by 490.
  const int height = u.mailboxHeight > 0 ? u.mailboxHeight : 490;
  const int width = u.mailboxHeight > 0 && u.mailboxWidth > 0 ? u.mailboxWidth : 790;
  resize(width, height);
  outer_->setStretchFactor(0, 0);
  outer_->setStretchFactor(1, 1);
  // The folder pane starts 194 wide and the rest gets at least 200; at width 790 that is 596.
  outer_->setSizes({194, std::max(width - 194, 200)});
  folderView_->setMinimumWidth(80);
  // 128 for the list and 54 for the header total 182; at height 490 the body gets 308, and never
  // less than 100.
  inner_->setSizes({128, 54, std::max(height - 182, 100)});

  connect(folderView_, &QTableView::clicked, this,
          [this](const QModelIndex& i) { folders_.Click(i.row(), i.column()); });
  connect(folderView_, &QTableView::doubleClicked, this, [this] { folders_.DoubleClick(); });
  connect(folderView_, &QWidget::customContextMenuRequested, this, &MailboxWindow::FolderMenu);
  connect(mailView_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    // Selections the window makes itself are not reported as the user's click.
    if (syncing_) return;
    std::vector<int> rows;
    for (const QModelIndex& i : mailView_->selectionModel()->selectedRows()) rows.push_back(i.row());
    mails_.SetSelection(rows);
    mails_.Click();
  });
  connect(mailView_, &QTableView::doubleClicked, this, [this](const QModelIndex& i) { mails_.Open(i.row()); });
  connect(mailView_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
    // The rows the presenter keeps selected are selected again without
    // announcing the mail anew (it is the one shown).
    syncing_ = true;
    mails_.ColumnClick(section);
    // Sorting reorders the rows, so the model resets; the reset's cleared selection is not
    // reported because syncing_ is set.
    mailModel_.RowsReplaced();
    QItemSelection chosen;
    for (int row : mails_.selection()) chosen.select(mailModel_.index(row, 0), mailModel_.index(row, 3));
    mailView_->selectionModel()->select(chosen, QItemSelectionModel::ClearAndSelect);
    if (!mails_.selection().empty())
      mailView_->scrollTo(mailModel_.index(mails_.selection().front(), 0));
    syncing_ = false;
  });
  connect(mailView_, &QWidget::customContextMenuRequested, this, &MailboxWindow::MailMenu);

  // The pane is filled before the first reset, so the view opens with rows.
  folders_.Refill();
  folderModel_.RowsReplaced();
}

MailboxWindow::~MailboxWindow() {
  // Any progress box is closed before the window stops listening to the document.
  progress_.Close();
  doc_.RemoveListener(this);
}

// The presenter lives only for this dialog; its values come back only when the dialog is accepted.
std::optional<FolderValues> MailboxWindow::RunFolderProperties(const FolderValues& start, bool) {
  CFolderDialog presenter(app_.user().store, start);
  FolderDialogWindow dlg(presenter, app_.prompter(), this);
  if (dlg.exec() != QDialog::Accepted) return std::nullopt;
  return presenter.values;
}

void MailboxWindow::OpenMailWindow(const MailHandle& mail, Request request) {
  const CMailDetail* m = mail.Resolve(app_.user().store);
  // Nothing opens when the handle no longer resolves or no openMail callback is set.
  if (m && openMail) openMail(m->filePath, request);
}

void MailboxWindow::OpenProgress(const std::string& text, int range) { progress_.Open(text, range); }
// The search keeps the window alive: it repaints and takes the cancel
// button at once, while the search goes on at nearly full speed.
bool MailboxWindow::StepProgress() { return progress_.Step(); }
void MailboxWindow::CloseProgress() { progress_.Close(); }

void MailboxWindow::SetTitle(const std::string& title) { setWindowTitle(Qs(title)); }

// The folder list resets; the mail list resets only if its row count changed, otherwise repaints.
void MailboxWindow::OnFullRefresh() {
  folderModel_.RowsReplaced();
  mailModel_.RowsChanged();
  if (const FolderRow* r = folders_.selectedRow()) {
    (void)r;
    // After the reset the view's selection is set again from the pane's selected row.
    folderView_->selectRow(folders_.selected());
  }
}

void MailboxWindow::OnFolderSelected(const std::string&) {
  // The reset clears the view's selection, which must not reach the presenter as a click.
  syncing_ = true;
  mailModel_.RowsReplaced();
  folderModel_.RowsChanged();
  syncing_ = false;
  header_->clear();
  text_->ShowText("");
  // The HTML view is cleared only while it is the one shown.
  if (showingHtml()) html_->Clear();
}

bool MailboxWindow::showingHtml() const { return html_ && body_->currentWidget() == html_; }

// The view is made once and added to the stack, but not made current here.
MailHtmlView* MailboxWindow::EnsureHtmlView() {
  if (!html_) {
    html_ = new MailHtmlView;
    html_->setMinimumWidth(100);  // the page does not push the folder pane aside
    body_->addWidget(html_);
  }
  return html_;
}

void MailboxWindow::OnMailSelected(const MailHandle* handle) {
  const CMailDetail* m = handle ? handle->Resolve(app_.user().store) : nullptr;
  if (!m) {
    header_->clear();
    text_->ShowText("");
    return;
  }
  const ShownMail shown = ShownOf(*m);
  header_->setPlainText(Qs(HeaderViewText(shown)));
  // The body pane follows the setting: always HTML, never, or (0) what
  // the mail list found in the mail.
  const int32_t mode = app_.user().htmlMode;
  // Setting 1 always shows HTML, 0 follows what the list found in the mail, and any other value
  // shows text; for example 2 shows text.
  const bool html = mode == 1 || (mode == 0 && doc_.bodyPane == BodyPane::Html);
  if (html) {
    EnsureHtmlView()->ShowPage(HtmlPage(shown, app_.user().mailDir), app_.user().mailDir);
    body_->setCurrentWidget(html_);
  } else {
    text_->ShowText(TextViewText(shown, app_.user().mailDir));
    body_->setCurrentWidget(text_);
  }
  // Both lists repaint, or reset if their row counts changed.
  mailModel_.RowsChanged();
  folderModel_.RowsChanged();
}

void MailboxWindow::SyncMailSelection() {
  // The view follows the presenter's selection without reporting it back.
  syncing_ = true;
  mailView_->clearSelection();
  for (int r : mails_.selection()) mailView_->selectRow(r);
  syncing_ = false;
}

bool MailboxWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (watched == folderView_) {
      CFolderPane::Key k = CFolderPane::Key::Other;
      if (key == Qt::Key_Return || key == Qt::Key_Enter) k = CFolderPane::Key::Return;
      else if (key == Qt::Key_Delete) k = CFolderPane::Key::Delete;
      else if (key == Qt::Key_Up) k = CFolderPane::Key::Up;
      else if (key == Qt::Key_Down) k = CFolderPane::Key::Down;
      if (k != CFolderPane::Key::Other) {
        folders_.OnKey(k);
        // The view's selected row follows the presenter's choice; returning true keeps the table
        // from also moving on its own.
        if (folders_.selected() >= 0) folderView_->selectRow(folders_.selected());
        return true;
      }
    } else if (watched == mailView_) {
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        mails_.OnKey(CMailList::Key::Return);
        return true;
      }
      if (key == Qt::Key_Delete) {
        mails_.OnKey(CMailList::Key::Delete);
        return true;
      }
    }
  }
  if (watched == folderView_->viewport()) {
    // Only mail handles or text are handled here; other drags fall through to the view.
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
      auto* e = static_cast<QDragMoveEvent*>(event);
      // Over empty space indexAt gives row -1, which DragOver receives as it is.
      const int row = folderView_->indexAt(e->position().toPoint()).row();
      if (e->mimeData()->hasFormat(kMailsMime) || e->mimeData()->hasText()) {
        const int before = folders_.dropHighlight();
        if (folders_.DragOver(row))
          e->acceptProposedAction();
        else
          e->ignore();
        // Rows are repainted only when the drop target actually changed.
        if (folders_.dropHighlight() != before) folderModel_.RowsChanged();
        return true;
      }
    } else if (event->type() == QEvent::DragLeave) {
      if (folders_.dropHighlight() >= 0) {
        folders_.DragLeave();
        folderModel_.RowsChanged();
      }
    } else if (event->type() == QEvent::Drop) {
      auto* e = static_cast<QDropEvent*>(event);
      const int row = folderView_->indexAt(e->position().toPoint()).row();
      // Handles are preferred to the text form, as mails without a Message-ID can still move with
      // them.
      if (e->mimeData()->hasFormat(kMailsMime)) {
        std::vector<MailHandle> mails;
        for (const QString& item : QString::fromUtf8(e->mimeData()->data(kMailsMime)).split(u'\x1f')) {
          const qsizetype nl = item.indexOf(u'\n');
          // Items with no line break after at least one folder character are skipped; a sequence
          // that does not parse becomes 0.
          if (nl > 0) mails.push_back(MailHandle{Cp(item.left(nl)), item.mid(nl + 1).toULongLong()});
        }
        folders_.DropMails(mails, row);
      } else if (e->mimeData()->hasText()) {
        folders_.DropMessageIds(Cp(e->mimeData()->text()), row);
      }
      // The drop target highlight is cleared after any drop.
      folders_.DragLeave();
      folderModel_.RowsChanged();
      e->acceptProposedAction();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

namespace {

struct MenuCommand {
  unsigned id;
  const char* text;
};

// The commands as menu items, enabled by the presenter's rules. A command
// runs once the menu is done with the click: it may open dialogs and let
// events run, and the menu deletes itself as it closes.
template <typename Presenter>
void AddCommands(QMenu& menu, QObject* context, Presenter& presenter, std::initializer_list<MenuCommand> items) {
  for (const MenuCommand& item : items) {
    QAction* a = menu.addAction(Qs(item.text));
    // Whether an item is enabled is asked once, as the menu is built.
    a->setEnabled(presenter.IsEnabled(item.id));
    const unsigned id = item.id;
    // The window is the connection's context, so a command queued from the menu is dropped if the
    // window is gone.
    QObject::connect(a, &QAction::triggered, context, [&presenter, id] { presenter.OnCommand(id); },
                     Qt::QueuedConnection);
  }
}

}  // namespace

// A context menu lives on its own and goes when it closes, so it never
// holds up the event loop: the window may close under an open menu (a
// screen reader can press a main menu command meanwhile).
QMenu* MailboxWindow::NewContextMenu() {
  // Parented to the window so that it also goes if the window is deleted first.
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  return menu;
}

void MailboxWindow::FolderMenu(const QPoint& at) {
  QMenu& menu = *NewContextMenu();
  AddCommands(menu, this, folders_, {{CFolderPane::ID_FOLDER_ADD, "ﾌｫﾙﾀﾞを追加する(&A)"},
               {CFolderPane::ID_FOLDER_DELETE, "ﾌｫﾙﾀﾞを削除する(&D)"},
               {CFolderPane::ID_FOLDER_PROPERTIES, "ﾌｫﾙﾀﾞのﾌﾟﾛﾊﾟﾃｨ...(&P)"},
               {CFolderPane::ID_SEARCH, "検索(&S)"}});
  // popup returns at once, unlike exec, so the event loop carries on.
  menu.popup(folderView_->viewport()->mapToGlobal(at));
}

void MailboxWindow::MailMenu(const QPoint& at) {
  QMenu& menu = *NewContextMenu();
  AddCommands(menu, this, mails_, {{CMailList::ID_MAIL_REPLY, "ﾒｰﾙを返送する(&R)"},
               {CMailList::ID_MAIL_FORWARD, "ﾒｰﾙを転送する(&F)"},
               {CMailList::ID_MAIL_DELETE, "ﾒｰﾙを削除する(&D)"},
               {CMailList::ID_MAIL_MARK_READ, "ﾒｰﾙを開封する(&O)"}});
  QMenu* priority = menu.addMenu(Qs("優先度設定(&P)"));
  for (int k = 1; k <= 10; ++k) {
    // Priority k maps to ID_PRIORITY_1 plus k - 1; for example 3 gives ID_PRIORITY_1 + 2.
    const unsigned id = CMailList::ID_PRIORITY_1 + static_cast<unsigned>(k - 1);
    QAction* a = priority->addAction(QString::number(k));
    a->setCheckable(true);
    a->setChecked(mails_.IsChecked(id));
    connect(
        a, &QAction::triggered, this,
        [this, id] {
          mails_.OnCommand(id);
          // The rows repaint after the change, since the list's shown values come from the
          // presenter.
          mailModel_.RowsChanged();
        },
        Qt::QueuedConnection);
  }
  menu.popup(mailView_->viewport()->mapToGlobal(at));
}

void MailboxWindow::closeEvent(QCloseEvent* event) {
  CUserInfo& u = app_.user();
  // The frame's size, as the frame is given it when the window opens (inside
  // the main window that is the MDI child frame around this window).
  const QWidget* frame = qobject_cast<QMdiSubWindow*>(parentWidget()) ? parentWidget() : this;
  u.mailboxHeight = frame->height();
  u.mailboxWidth = frame->width();
  // The current widths of all four columns are handed back to the presenter, which then saves
  // them.
  for (int c = 0; c < 4; ++c) mails_.SetColumnWidth(c, mailView_->horizontalHeader()->sectionSize(c));
  mails_.SaveColumnWidths();
  QWidget::closeEvent(event);
}

}  // namespace fennel
