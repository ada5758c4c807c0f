/*
 * The Qt window of one mail, built around a CMailEditor that it owns. ShowForm copies the editor's
 * fields into the widgets, and PullForm checks them and copies them back. Menu actions, buttons,
 * check boxes and drops become editor calls through OnCommand and its helpers. The same widgets
 * serve compose mode and read mode: UpdateMode relabels the buttons and makes the fields
 * read-only, and UpdateEnabled recomputes enabled states, including each time a menu opens. While
 * showing_ is set, the window's own filling is not taken as the user's edits. Long received bodies
 * are appended in pieces by a zero-interval timer.
 */
#include "gui/mail_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>

#include "gui/address_windows.h"
#include "gui/html_edit_dialog.h"
#include "gui/phrase_windows.h"
#include "gui/print_support.h"
#include "gui/qt_text.h"
#include "gui/reply_to_dialog.h"
#include "platform/fs.h"
#include "platform/text.h"
#include "store/common_detail.h"
#include "ui/editor/editor_form.h"
#include "ui/editor/html_edit.h"
#include "ui/editor/mailto.h"
#include "ui/editor/print_document.h"
#include "ui/editor/unsendable.h"

namespace fennel {
namespace {

// A received body longer than this is shown in pieces of about this size.
constexpr size_t kBodyPiece = 256 * 1024;

// The end of the piece from at: after a line end near at + kBodyPiece.
size_t PieceEnd(const std::string& s, size_t at) {
  // When at most kBodyPiece bytes remain, the piece runs to the end. Otherwise it ends just past
  // the first newline at or after at + kBodyPiece: with at 0 and a newline at 262150, the piece is
  // 262151 bytes. With no such newline, the whole rest is one piece.
  if (s.size() - at <= kBodyPiece) return s.size();
  const size_t nl = s.find('\n', at + kBodyPiece);
  return nl == std::string::npos ? s.size() : nl + 1;
}

// Gives the UTF-8 text handed to FindUnsendable; the editor's own fields are filled with Cp
// instead.
std::string Utf8(const QString& s) { return s.toStdString(); }

// A field edited by the user: only its typing, not the window's filling.
bool IsTypedKey(const QKeyEvent* e) { return !e->text().isEmpty() && !(e->modifiers() & Qt::ControlModifier); }

}  // namespace

// QLineEdit handles the key first, so text() already holds the typed character when the completion
// is asked.
void AddressEdit::keyPressEvent(QKeyEvent* event) {
  QLineEdit::keyPressEvent(event);
  if (!IsTypedKey(event) || isReadOnly()) return;
  const QString typed = event->text();
  // Backspace becomes '\b', a single ASCII character passes as itself, and any other text
  // (non-ASCII or several characters) is reported as 'x'.
  const char ch = event->key() == Qt::Key_Backspace ? '\b' : typed.size() == 1 && typed[0].unicode() < 0x80
                                                                 ? static_cast<char>(typed[0].unicode())
                                                                 : 'x';
  if (cursorPosition() != text().size()) return;  // completes at the end only
  // A non-empty result is appended and selected, so typing on replaces the suggestion. For
  // example, with "ab" typed and "c@x" returned, the field shows "abc@x" with the last three
  // characters selected.
  const std::string rest = completion_.OnTyped(Cp(text()), ch);
  if (rest.empty()) return;
  const int from = static_cast<int>(text().size());
  const QString more = Qs(rest);
  setText(text() + more);
  setSelection(from, static_cast<int>(more.size()));
}

// The completion sees the final text before the base class handles losing focus.
void AddressEdit::focusOutEvent(QFocusEvent* event) {
  completion_.OnFocusOut(Cp(text()));
  QLineEdit::focusOutEvent(event);
}

// A flat list: only the root has rows, one for each path.
int AttachmentModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(paths_.size());
}

QVariant AttachmentModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
  const std::string& path = paths_[static_cast<size_t>(index.row())];
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return Qs(FileNameOfPath(path));
  if (role == Qt::ToolTipRole) return Qs(path);
  return {};
}

// The path list is changed directly by the window, so after each change this forces views to read
// every row again.
void AttachmentModel::Reset() {
  beginResetModel();
  endResetModel();
}

// The editor is built with this window as its view; the widgets are filled from it by ShowForm at
// the end of the constructor.
MailWindow::MailWindow(CMailApp& app, EventLoop& loop, Window& mainFrame, MailWindowOwner& owner, Shell& shell,
                       QWidget* parent)
    : QWidget(parent),
      app_(app),
      owner_(owner),
      shell_(shell),
      editor_(std::make_unique<CMailEditor>(app, loop, mainFrame, *this)),
      printer_(QPrinter::HighResolution) {
  setObjectName(QStringLiteral("mailWindow"));
  setAccessibleName(Qs("メール"));
  setAcceptDrops(true);
  setMinimumSize(480, 400);
  PreparePrinter(printer_);

  auto* layout = new QVBoxLayout(this);
  auto* bar = new QMenuBar;
  bar->setObjectName(QStringLiteral("mailMenuBar"));
  layout->setMenuBar(bar);

  // Each button goes into buttons_ under its id; UpdateMode, UpdateEnabled and button() work from
  // that map.
  auto makeButton = [this](unsigned id) {
    auto* b = new QPushButton;
    b->setObjectName(QStringLiteral("button%1").arg(id));
    buttons_[id] = b;
    return b;
  };
  auto* grid = new QGridLayout;
  to_ = new AddressEdit;
  cc_ = new AddressEdit;
  bcc_ = new AddressEdit;
  subject_ = new QLineEdit;
  to_->setObjectName(QStringLiteral("toEdit"));
  cc_->setObjectName(QStringLiteral("ccEdit"));
  bcc_->setObjectName(QStringLiteral("bccEdit"));
  subject_->setObjectName(QStringLiteral("subjectEdit"));
  subject_->setAccessibleName(Qs("件名"));
  // Every address field completes from the same candidates the editor offers.
  for (AddressEdit* e : {to_, cc_, bcc_})
    for (const std::string& c : editor_->AddressCandidates()) e->completion().Add(c);
  grid->addWidget(makeButton(IDC_TO_BUTTON), 0, 0);
  grid->addWidget(to_, 0, 1, 1, 2);
  grid->addWidget(makeButton(IDC_CC_BUTTON), 1, 0);
  grid->addWidget(cc_, 1, 1, 1, 2);
  grid->addWidget(makeButton(IDC_BCC_BUTTON), 2, 0);
  grid->addWidget(bcc_, 2, 1, 1, 2);
  auto* subjectLabel = new QLabel(Qs("件名(SUBJECT)"));
  subjectLabel->setBuddy(subject_);
  grid->addWidget(subjectLabel, 3, 0);
  grid->addWidget(subject_, 3, 1);
  grid->addWidget(makeButton(IDC_WWW), 3, 2);
  grid->setColumnStretch(1, 1);
  layout->addLayout(grid);

  body_ = new QPlainTextEdit;
  body_->setObjectName(QStringLiteral("bodyEdit"));
  body_->setAccessibleName(Qs("本文"));
  body_->setContextMenuPolicy(Qt::CustomContextMenu);
  body_->setLineWrapMode(QPlainTextEdit::NoWrap);
  layout->addWidget(body_, 1);

  auto* lower = new QHBoxLayout;
  auto* attachButtons = new QVBoxLayout;
  attachButtons->addWidget(makeButton(IDC_ATTACH_ADD_OR_SAVE));
  attachButtons->addWidget(makeButton(IDC_ATTACH_REMOVE_OR_OPEN));
  attachButtons->addStretch();
  lower->addLayout(attachButtons);
  attachView_ = new QListView;
  attachView_->setObjectName(QStringLiteral("attachmentList"));
  attachView_->setAccessibleName(Qs("添付ファイル"));
  // The model lists editor_->attachments, so AddAttachments and the other helpers call Reset after
  // changing that list.
  attachModel_ = new AttachmentModel(editor_->attachments, this);
  attachView_->setModel(attachModel_);
  attachView_->setMaximumHeight(80);
  lower->addWidget(attachView_, 1);
  auto* checks = new QVBoxLayout;
  // Captions are the compose ones; only buttons are relabelled in UpdateMode.
  for (unsigned id : {IDC_RECEIPT, IDC_TEMPLATE, IDC_SCRAMBLE}) {
    auto* c = new QCheckBox(Qs(ButtonCaption(id, true)));
    c->setObjectName(QStringLiteral("check%1").arg(id));
    c->setAccessibleName(Qs(ButtonCaption(id, true)));
    checks_[id] = c;
    checks->addWidget(c);
  }
  lower->addLayout(checks);
  auto* sends = new QVBoxLayout;
  sends->addWidget(makeButton(IDC_SEND_OR_REPLY));
  sends->addWidget(makeButton(IDC_LATER_OR_FORWARD));
  sends->addStretch();
  lower->addLayout(sends);
  layout->addLayout(lower);

  BuildMenus(bar);

  // Buttons: what each does depends on the mode.
  connect(buttons_[IDC_SEND_OR_REPLY], &QPushButton::clicked, this,
          [this] { OnCommand(editor_->composeMode ? unsigned{ID_MAIL_SEND} : unsigned{ID_EDITOR_REPLY}); });
  connect(buttons_[IDC_LATER_OR_FORWARD], &QPushButton::clicked, this,
          [this] { OnCommand(editor_->composeMode ? unsigned{ID_MAIL_SEND_LATER} : unsigned{ID_EDITOR_FORWARD}); });
  connect(buttons_[IDC_WWW], &QPushButton::clicked, this, [this] { HtmlEdit(); });
  connect(buttons_[IDC_ATTACH_ADD_OR_SAVE], &QPushButton::clicked, this, [this] {
    // In read mode the same button saves the selected attachment; pickFiles, when set, takes the
    // place of the file dialog.
    if (!editor_->composeMode) return SaveAttachment();
    const QStringList files = pickFiles ? pickFiles()
                                        : QFileDialog::getOpenFileNames(this, Qs("添付ファイル"), QString(),
                                                                        Qs("全てのﾌｧｲﾙ(*.*)"));
    AddAttachments(files);
  });
  connect(buttons_[IDC_ATTACH_REMOVE_OR_OPEN], &QPushButton::clicked, this,
          [this] { editor_->composeMode ? RemoveAttachment() : OpenAttachment(); });
  for (unsigned id : {IDC_TO_BUTTON, IDC_CC_BUTTON, IDC_BCC_BUTTON})
    connect(buttons_[id], &QPushButton::clicked, this, [this, id] { AddressButton(id); });
  connect(attachView_, &QListView::doubleClicked, this, [this] { OpenAttachment(); });
  for (unsigned id : {IDC_RECEIPT, IDC_TEMPLATE, IDC_SCRAMBLE})
    connect(checks_[id], &QCheckBox::toggled, this, [this, id](bool on) {
      if (showing_) return;
      if (id == IDC_RECEIPT) editor_->receiptRequest = on;
      if (id == IDC_TEMPLATE) editor_->templateFlag = on;
      if (id == IDC_SCRAMBLE) editor_->scramble = on;
      if (id != IDC_SCRAMBLE) editor_->dirty = true;
    });
  // textEdited fires only on user edits. The body's textChanged also fires on filling, which is
  // why OnFieldEdited checks showing_.
  for (QLineEdit* e : {static_cast<QLineEdit*>(to_), static_cast<QLineEdit*>(cc_), static_cast<QLineEdit*>(bcc_),
                       subject_})
    connect(e, &QLineEdit::textEdited, this, [this] { OnFieldEdited(); });
  connect(body_, &QPlainTextEdit::textChanged, this, [this] { OnFieldEdited(); });
  connect(body_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { editMenu_->exec(body_->mapToGlobal(at)); });
  // The send conditions follow the state of the transfer.
  body_->installEventFilter(this);
  // With a zero interval, FeedBody runs once per pass of the event loop, so the window stays
  // responsive between pieces.
  feeder_ = new QTimer(this);
  feeder_->setInterval(0);
  connect(feeder_, &QTimer::timeout, this, [this] { FeedBody(); });

  // The width saved by closeEvent is reused; the height is always 560.
  if (app_.user().messageWidth > 0) resize(app_.user().messageWidth, 560);
  else resize(640, 560);
  SetTitleFromDocument();
  ShowForm();
}

MailWindow::~MailWindow() = default;

void MailWindow::BuildMenus(QMenuBar* bar) {
  // With WidgetWithChildrenShortcut and addAction on the window, the keys act only while the focus
  // is in this mail window and its children.
  auto add = [this](QMenu* menu, unsigned id, const char* text, const char* keys = "") {
    QAction* a = menu->addAction(Qs(text));
    a->setObjectName(QStringLiteral("command%1").arg(id));
    if (*keys) {
      a->setShortcut(QKeySequence(QString::fromLatin1(keys)));
      a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    }
    connect(a, &QAction::triggered, this, [this, id] { OnCommand(id); });
    actions_[id] = a;
    addAction(a);  // the keys work wherever the focus is in this window
    return a;
  };
  QMenu* file = bar->addMenu(Qs("ファイル(&F)"));
  add(file, ID_MAIL_SEND, "ﾒｰﾙを送る(&S)", "Ctrl+Shift+S");
  add(file, ID_MAIL_SEND_LATER, "ﾒｰﾙをあとで送る(&A)", "Ctrl+S");
  file->addSeparator();
  add(file, ID_PAGE_SETUP, "ﾍﾟｰｼﾞ設定(&U)...");
  add(file, ID_PRINT_PREVIEW, "印刷ﾌﾟﾚﾋﾞｭｰ(&V)");
  add(file, ID_PRINT, "印刷(&P)...", "Ctrl+P");
  file->addSeparator();
  add(file, ID_VIEW_SOURCE, "ソースを表示(&H)");
  QMenu* insert = bar->addMenu(Qs("挿入(&I)"));
  add(insert, ID_SIGNATURE_OFFICIAL, "署名(Signature)標準(Official)(&S)");
  add(insert, ID_SIGNATURE_PERSONAL, "署名(Signature)個人(Personal)(&P)");
  add(insert, ID_SIGNATURE_OTHER, "署名(Signature)その他(Other)(&O)");
  phraseMenu_ = insert->addMenu(Qs("文例...(&B)"));
  phraseMenu_->setObjectName(QStringLiteral("phraseMenu"));
  connect(phraseMenu_, &QMenu::aboutToShow, this, [this] { FillPhraseMenu(); });
  insert->addSeparator();
  add(insert, ID_WRITE_SETTINGS, "設定を書き込む");
  editMenu_ = bar->addMenu(Qs("編集(&E)"));
  add(editMenu_, ID_EDIT_UNDO, "元に戻す(&U)");
  editMenu_->addSeparator();
  add(editMenu_, ID_EDIT_CUT, "切り取り(&T)");
  add(editMenu_, ID_EDIT_COPY, "コピー(&C)");
  add(editMenu_, ID_EDIT_PASTE, "貼り付け(&P)");
  editMenu_->addSeparator();
  add(editMenu_, ID_EDIT_SELECT_ALL, "すべて選択(&A)");
  QMenu* tools = bar->addMenu(Qs("ツール(&T)"));
  add(tools, ID_HTML_EDIT, "HTML編集...(&I)");
  add(tools, ID_REPLY_TO, "返信先を変更する...(&R)");
  // Enabled states are recomputed each time a menu is about to open, since the focus and the send
  // state change in between.
  for (QMenu* m : {file, insert, editMenu_, tools})
    connect(m, &QMenu::aboutToShow, this, [this] { UpdateEnabled(); });
}

// The menu is rebuilt each time it opens. Categories are created in a first pass, so a phrase
// finds its category wherever it sits in the store; a phrase whose category is not found goes on
// the top level.
void MailWindow::FillPhraseMenu() {
  phraseMenu_->clear();
  // The phrase book itself: its OK puts the selected phrase at the caret.
  QAction* list = phraseMenu_->addAction(Qs("文例一覧...(&L)"));
  list->setObjectName(QStringLiteral("phraseList"));
  list->setEnabled(editor_->composeMode);
  connect(list, &QAction::triggered, this, [this] {
    // runPhraseList, when set, takes the place of the phrase book dialog.
    const std::optional<std::string> body = runPhraseList ? runPhraseList() : RunPhraseList(this, app_, true);
    if (body) body_->insertPlainText(QsLines(*body));
  });
  phraseMenu_->addSeparator();
  const auto& phrases = app_.user().store.phrases;
  std::map<std::string, QMenu*> categories;
  for (const auto& r : phrases) {
    auto p = AsPhrase(*r);
    if (p.isCategory()) categories[p.title()] = phraseMenu_->addMenu(Qs(p.title()));
  }
  for (const auto& r : phrases) {
    auto p = AsPhrase(*r);
    if (p.isCategory()) continue;
    auto it = categories.find(p.category());
    QMenu* into = it == categories.end() ? phraseMenu_ : it->second;
    const std::string text = p.body();
    QAction* a = into->addAction(Qs(p.title()));
    a->setEnabled(editor_->composeMode);
    // The body text is captured by value, so the action does not depend on the phrase store later.
    connect(a, &QAction::triggered, this, [this, text] { body_->insertPlainText(QsLines(text)); });
  }
  if (phrases.empty()) phraseMenu_->addAction(Qs("(文例がありません)"))->setEnabled(false);
}

// This and the next two lookups return nullptr for an id the window never registered.
QPushButton* MailWindow::button(unsigned id) const {
  auto it = buttons_.find(id);
  return it == buttons_.end() ? nullptr : it->second;
}

QCheckBox* MailWindow::checkBox(unsigned id) const {
  auto it = checks_.find(id);
  return it == checks_.end() ? nullptr : it->second;
}

QAction* MailWindow::action(unsigned id) const {
  auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

void MailWindow::SetTitleFromDocument() {
  const std::string path = editor_->sourcePath();
  setWindowTitle(path.empty() ? Qs("新しいメール") : Qs(FileNameOfPath(path)));
}

// Buttons take both their caption and their tooltip from the mode. In read mode the text fields
// are read-only, not disabled, so they stay selectable.
void MailWindow::UpdateMode() {
  const bool compose = editor_->composeMode;
  for (auto& [id, b] : buttons_) {
    b->setText(Qs(ButtonCaption(id, compose)));
    b->setAccessibleName(Qs(ButtonCaption(id, compose)));
    b->setToolTip(Qs(ButtonTip(id, compose)));
  }
  to_->setAccessibleName(Qs(compose ? "宛先" : "差出人"));
  cc_->setAccessibleName(Qs("写し"));
  bcc_->setAccessibleName(Qs("秘写"));
  for (QLineEdit* e : {static_cast<QLineEdit*>(to_), static_cast<QLineEdit*>(cc_), static_cast<QLineEdit*>(bcc_),
                       subject_})
    e->setReadOnly(!compose);
  body_->setReadOnly(!compose);
  UpdateEnabled();
}

void MailWindow::UpdateEnabled() {
  const bool compose = editor_->composeMode;
  const bool canSend = editor_->CanSendNow();
  for (auto& [id, b] : buttons_) b->setEnabled(ControlEnabled(id, compose, canSend));
  for (auto& [id, c] : checks_) c->setEnabled(ControlEnabled(id, compose, canSend));
  // The edits of view mode stay readable and copyable: read-only, not off.
  for (auto& [id, a] : actions_) a->setEnabled(IsCommandEnabled(id));
}

// The edit commands use the application's focus widget, and only when it lies inside this window.
// A focused read-only subject allows copy and select-all but not cut or paste. Ids not listed here
// are always enabled.
bool MailWindow::IsCommandEnabled(unsigned id) const {
  const bool compose = editor_->composeMode;
  QWidget* focus = QApplication::focusWidget();
  auto* line = qobject_cast<QLineEdit*>(focus);
  auto* text = qobject_cast<QPlainTextEdit*>(focus);
  const bool ours = focus && isAncestorOf(focus);
  switch (id) {
    case ID_MAIL_SEND: return editor_->CanSendNow();
    case ID_MAIL_SEND_LATER:
    case ID_SIGNATURE_OFFICIAL:
    case ID_SIGNATURE_PERSONAL:
    case ID_SIGNATURE_OTHER:
    case ID_WRITE_SETTINGS:
    case ID_REPLY_TO:
      return compose;
    case ID_VIEW_SOURCE: return !editor_->sourcePath().empty();
    case ID_EDIT_UNDO:
      return ours && ((line && line->isUndoAvailable()) || (text && text->document()->isUndoAvailable()));
    case ID_EDIT_CUT:
    case ID_EDIT_PASTE:
      return ours && ((line && !line->isReadOnly()) || (text && !text->isReadOnly()));
    case ID_EDIT_COPY:
    case ID_EDIT_SELECT_ALL:
      return ours && (line || text);
    default: return true;
  }
}

// While showing_ is set, the edit and toggle handlers ignore the filling. ResetModified then
// clears every modified flag, so a freshly shown mail counts as unchanged. Any feeding still
// running from an earlier mail is stopped and dropped first.
void MailWindow::ShowForm() {
  showing_ = true;
  const CMailEditor& e = *editor_;
  to_->setText(Qs(e.to));
  cc_->setText(Qs(e.cc));
  bcc_->setText(Qs(e.bcc));
  subject_->setText(Qs(e.subject));
  feeder_->stop();
  pendingBody_.clear();
  pendingAt_ = 0;
  // Only received bodies over kBodyPiece are split; a composed body is always set whole.
  if (!e.composeMode && e.body.size() > kBodyPiece) {
    // Only what can be read at once is converted now; the rest follows.
    pendingBody_ = e.body;
    pendingAt_ = PieceEnd(pendingBody_, 0);
    body_->setPlainText(QsLines(pendingBody_.substr(0, pendingAt_)));
    feeder_->start();
  } else {
    body_->setPlainText(QsLines(e.body));
  }
  checks_[IDC_RECEIPT]->setChecked(e.receiptRequest);
  checks_[IDC_TEMPLATE]->setChecked(e.templateFlag);
  checks_[IDC_SCRAMBLE]->setChecked(e.scramble);
  attachModel_->Reset();
  ResetModified();
  showing_ = false;
  UpdateMode();
  SetTitleFromDocument();
}

// Appends the next piece at the document's end through its own cursor, so the user's caret and
// selection stay put. The modified flag is restored, so fed text does not count as an edit.
void MailWindow::FeedBody() {
  if (bodyComplete()) {
    feeder_->stop();
    return;
  }
  const size_t end = PieceEnd(pendingBody_, pendingAt_);
  const bool modified = body_->document()->isModified();
  QTextCursor c(body_->document());
  c.movePosition(QTextCursor::End);
  c.insertText(QsLines(pendingBody_.substr(pendingAt_, end - pendingAt_)));
  body_->document()->setModified(modified);
  pendingAt_ = end;
  // Once the last piece is in, the copy is released and the offset reset.
  if (bodyComplete()) {
    feeder_->stop();
    pendingBody_.clear();
    pendingAt_ = 0;
  }
}

void MailWindow::ResetModified() {
  for (QLineEdit* e : {static_cast<QLineEdit*>(to_), static_cast<QLineEdit*>(cc_), static_cast<QLineEdit*>(bcc_),
                       subject_})
    e->setModified(false);
  body_->document()->setModified(false);
}

void MailWindow::OnFieldEdited() {
  if (showing_) return;
  // An edit after the mail was saved is an edit to keep as well.
  if (editor_->clean) editor_->dirty = true;
}

// All five fields are checked first. If any character cannot be sent, the user is told, the first
// such character is selected, nothing is copied to the editor and false is returned, so every
// caller stops.
bool MailWindow::PullForm() {
  const QString body = body_->toPlainText();
  std::vector<FormText> fields = {
      {"宛先", Utf8(to_->text()), false}, {"写し", Utf8(cc_->text()), false}, {"秘写", Utf8(bcc_->text()), false},
      {"件名", Utf8(subject_->text()), false}, {"本文", Utf8(body), true},
  };
  const std::vector<UnsendableChar> found = FindUnsendable(fields);
  if (!found.empty()) {
    app_.prompter().Show(UnsendableMessage(found), MbIcon::Exclamation);
    // Back to the first one, selected, for the user to change.
    const UnsendableChar& u = found.front();
    // Width is the character's length in UTF-16 units: 1 for most characters, 2 for one outside
    // the basic plane.
    const int width = static_cast<int>(QString::fromStdString(u.utf8Char).size());
    // Index 4 is the body, the fifth entry above. Its line is 1-based, while findBlockByNumber
    // counts from 0.
    if (u.fieldIndex == 4) {
      QTextBlock block = body_->document()->findBlockByNumber(u.line - 1);
      QTextCursor c(block);
      c.setPosition(block.position() + u.column);
      c.setPosition(block.position() + u.column + width, QTextCursor::KeepAnchor);
      body_->setTextCursor(c);
      body_->setFocus();
    } else {
      // Indexes 0 to 3 follow the order of the fields above.
      QLineEdit* edits[] = {to_, cc_, bcc_, subject_};
      edits[u.fieldIndex]->setFocus();
      edits[u.fieldIndex]->setSelection(u.column, width);
    }
    return false;
  }
  CMailEditor& e = *editor_;
  e.to = Cp(to_->text());
  e.cc = Cp(cc_->text());
  e.bcc = Cp(bcc_->text());
  e.subject = Cp(subject_->text());
  e.body = CpLines(body);
  e.receiptRequest = checks_[IDC_RECEIPT]->isChecked();
  e.templateFlag = checks_[IDC_TEMPLATE]->isChecked();
  e.scramble = checks_[IDC_SCRAMBLE]->isChecked();
  return true;
}

bool MailWindow::OpenMail(const std::string& path) {
  if (!editor_->OpenMail(path)) return false;
  ShowForm();
  return true;
}

// The cursor goes to the start so that the reply's own text comes first, above the quoted mail.
void MailWindow::MakeReply() {
  editor_->Reply();
  ShowForm();
  body_->moveCursor(QTextCursor::Start);
}

void MailWindow::MakeForward() {
  editor_->Forward();
  ShowForm();
  body_->moveCursor(QTextCursor::Start);
}

void MailWindow::SendReceipt() {
  editor_->SendReceipt();
  ShowForm();
}

void MailWindow::TakeCommandLineParameter() {
  const std::string value = editor_->TakeCommandLineParameter();
  // The parameter is stored in CP932 and converted to UTF-8, which is what ParseMailto and the
  // fields below take.
  if (!value.empty()) FillFromMailto(Cp932ToUtf8(value));
}

void MailWindow::FillFromMailto(const std::string& link) {
  const MailtoFields f = ParseMailto(link);
  showing_ = true;
  to_->setText(QString::fromStdString(f.to));
  cc_->setText(QString::fromStdString(f.cc));
  bcc_->setText(QString::fromStdString(f.bcc));
  subject_->setText(QString::fromStdString(f.subject));
  QString body = QString::fromStdString(f.body);
  // Carriage returns are dropped, so each CR LF becomes a single line break in the editor.
  body.remove(u'\r');
  body_->setPlainText(body);
  showing_ = false;
  editor_->inReplyTo = Cp(QString::fromStdString(f.inReplyTo));
  // Filled in for the user: closing it untouched keeps it, as it was asked for.
  to_->setModified(true);
  if (f.broken) app_.prompter().Show(kMailtoBroken, MbIcon::Exclamation);
}

// A disabled command is dropped, except send-now in compose mode, which goes on so SendNow can say
// why it cannot send. The focus is read here for the edit commands below.
void MailWindow::OnCommand(unsigned id) {
  if (!IsCommandEnabled(id)) {
    // Send now says why it cannot send.
    if (id != ID_MAIL_SEND || !editor_->composeMode) return;
  }
  QWidget* focus = QApplication::focusWidget();
  auto* line = qobject_cast<QLineEdit*>(focus);
  auto* text = qobject_cast<QPlainTextEdit*>(focus);
  switch (id) {
    case ID_MAIL_SEND: return SendNow();
    case ID_MAIL_SEND_LATER: return SaveForLater();
    case ID_EDITOR_REPLY: return owner_.OpenMailWindow(editor_->sourcePath(), MailListHost::Request::Reply);
    case ID_EDITOR_FORWARD: return owner_.OpenMailWindow(editor_->sourcePath(), MailListHost::Request::Forward);
    case ID_SIGNATURE_OFFICIAL:
    case ID_SIGNATURE_PERSONAL:
    case ID_SIGNATURE_OTHER: {
      // The form is pulled first so typed text is not lost when ShowForm refills it from the
      // editor. The body is then marked modified, because ShowForm cleared that flag.
      if (!PullForm()) return;
      // The number passed is the id's offset from ID_SIGNATURE_OFFICIAL plus one, so the official
      // signature is 1.
      editor_->AppendSignature(static_cast<int>(id - ID_SIGNATURE_OFFICIAL) + 1);
      ShowForm();
      body_->document()->setModified(true);
      return;
    }
    case ID_WRITE_SETTINGS: {
      if (!PullForm()) return;
      editor_->InsertSettingsReport();
      ShowForm();
      body_->document()->setModified(true);
      return;
    }
    case ID_VIEW_SOURCE: return ViewSource();
    case ID_HTML_EDIT: return HtmlEdit();
    case ID_REPLY_TO: return ChangeReplyTo();
    case ID_PAGE_SETUP: return RunPageSetup(printer_, this);
    case ID_PRINT_PREVIEW: return RunPrintPreview(*this);
    case ID_PRINT: return RunPrint(*this);
    case ID_EDIT_UNDO:
      if (line) line->undo();
      if (text) text->undo();
      return;
    case ID_EDIT_CUT:
      if (line) line->cut();
      if (text) text->cut();
      return;
    case ID_EDIT_COPY:
      if (line) line->copy();
      if (text) text->copy();
      return;
    case ID_EDIT_PASTE:
      if (line) line->paste();
      if (text) text->paste();
      return;
    case ID_EDIT_SELECT_ALL:
      if (line) line->selectAll();
      if (text) text->selectAll();
      return;
    default: return;
  }
}

// When sending is not possible, the editor's SendNow is still called without pulling the form, so
// that it can report the reason.
void MailWindow::SendNow() {
  if (!editor_->composeMode) return;
  if (!editor_->CanSendNow()) {
    editor_->SendNow();  // says why
    return;
  }
  if (!PullForm()) return;
  editor_->SendNow();
  // The window closes itself when the result comes; until then it shows
  // what went (the attachments now name their copies).
  if (!closingForGood_) {
    attachModel_->Reset();
    SetTitleFromDocument();
    UpdateEnabled();
  }
}

void MailWindow::SaveForLater() {
  if (!editor_->composeMode || !PullForm()) return;
  if (!editor_->SaveForLater()) return;
  ShowForm();
}

// A folder stops the loop, leaving it and all later paths out. A name with a character that cannot
// be sent is reported and skipped. The mail is marked dirty only when at least one file was added.
void MailWindow::AddAttachments(const QStringList& paths) {
  if (!editor_->composeMode) return;
  bool added = false;
  for (const QString& p : paths) {
    QFileInfo info(p);
    if (info.isDir()) break;  // a folder is no attachment: the rest stays out too
    // The path is kept in CP932: a name it cannot hold would name no file.
    const std::vector<UnsendableChar> bad = FindUnsendable({{"添付ファイル", Utf8(info.absoluteFilePath()), false}});
    if (!bad.empty()) {
      app_.prompter().Show("ファイル名にメールで送れない文字（" + CodePointName(bad.front().utf8Char) +
                               "）があるため、添付できません。ファイル名を変えてから添付してください。\r\n" +
                               Cp(info.fileName()),
                           MbIcon::Exclamation);
      continue;
    }
    editor_->attachments.push_back(Cp(info.absoluteFilePath()));
    added = true;
  }
  if (!added) return;
  editor_->dirty = true;
  attachModel_->Reset();
}

void MailWindow::RemoveAttachment() {
  const QModelIndex i = attachView_->currentIndex();
  // The current row must also be selected, so a row that was only focused is not removed.
  if (!i.isValid() || !attachView_->selectionModel()->isSelected(i)) return;
  editor_->attachments.erase(editor_->attachments.begin() + i.row());
  editor_->dirty = true;
  attachModel_->Reset();
}

void MailWindow::SaveAttachment() {
  const QModelIndex i = attachView_->currentIndex();
  if (!i.isValid()) {
    app_.prompter().Show(kPickAttachmentToSave);
    return;
  }
  std::string from = editor_->attachments[static_cast<size_t>(i.row())];
  // A stored name that is not found as it stands is looked for under the user's mail directory.
  if (!FileExists(from)) from = JoinPath(app_.user().mailDir, from);
  const QString name = Qs(FileNameOfPath(from));
  // pickSavePath, when set, takes the place of the save dialog; an empty result means cancelled.
  const QString to = pickSavePath ? pickSavePath(name) : QFileDialog::getSaveFileName(this, Qs(kSaveAsTitle), name);
  if (to.isEmpty()) return;
  if (!CopyFileOver(from, Cp(to))) app_.prompter().Show(kCannotOpenFile, MbIcon::Stop);
}

void MailWindow::OpenAttachment() {
  const QModelIndex i = attachView_->currentIndex();
  if (!i.isValid()) {
    app_.prompter().Show(kPickAttachmentToOpen);
    return;
  }
  std::string path = editor_->attachments[static_cast<size_t>(i.row())];
  // Same fallback to the mail directory as in SaveAttachment; a missing file and a failed open
  // give the same message.
  if (!FileExists(path)) path = JoinPath(app_.user().mailDir, path);
  if (!FileExists(path) || !shell_.Open(path)) app_.prompter().Show(kCannotOpenFile, MbIcon::Stop);
}

void MailWindow::ViewSource() {
  const std::string path = editor_->sourcePath();
  if (path.empty() || !shell_.Open(path)) app_.prompter().Show(kCannotOpenFile, MbIcon::Stop);
}

void MailWindow::AddressButton(unsigned id) {
  if (!editor_->composeMode) {
    // "差出人(FROM)...": the sender into the address book.
    if (id == IDC_TO_BUTTON && RunAddSender(this, app_, editor_->to)) app_.SaveUserRecord();
    return;
  }
  if (!PullForm()) return;
  // The body goes along as well, so the picker can change it with the recipients.
  PickedRecipients fields{editor_->to, editor_->cc, editor_->bcc, editor_->body};
  const PickTarget target = id == IDC_CC_BUTTON ? PickTarget::Cc : id == IDC_BCC_BUTTON ? PickTarget::Bcc : PickTarget::To;
  // On a cancelled pick nothing is changed, including the form already pulled into the editor.
  if (runAddressPicker ? !runAddressPicker(target, fields) : !RunAddressPicker(this, app_, target, fields)) return;
  editor_->to = fields.to;
  editor_->cc = fields.cc;
  editor_->bcc = fields.bcc;
  editor_->body = fields.body;
  editor_->dirty = true;
  ShowForm();
  // ShowForm cleared the modified flags; the address fields are marked modified again, so closing
  // counts the picked addresses as changes.
  for (AddressEdit* e : {to_, cc_, bcc_}) {
    e->setModified(true);
    // Entries made meanwhile in the address book complete too.
    for (const std::string& c : editor_->AddressCandidates()) e->completion().Add(c);
  }
}

// In compose mode the form is pulled first, and the mail is marked dirty even if the dialog is
// then cancelled. runHtmlEdit, when set, takes the place of the dialog.
void MailWindow::HtmlEdit() {
  const bool compose = editor_->composeMode;
  if (compose && !PullForm()) return;
  const HtmlParts parts = SplitForHtmlEdit(editor_->body);
  if (compose) editor_->dirty = true;
  std::optional<std::string> result;
  if (runHtmlEdit) {
    result = runHtmlEdit(parts.source, compose);
  } else {
    HtmlEditDialog dlg(parts.source, compose, app_.user().mailDir, this);
    if (dlg.exec() == QDialog::Accepted && compose) result = dlg.bodyHtml();
  }
  if (!compose || !result) return;
  editor_->body = JoinAfterHtmlEdit(parts, *result);
  // Pictures the page refers to travel as attachments.
  for (const std::string& path : PicturePaths(editor_->body)) {
    const std::string name = FileNameOfPath(path);
    bool have = false;
    // An attachment counts as present when its path contains the picture's file name anywhere. A
    // missing picture ends the loop, so later pictures are not added.
    for (const std::string& a : editor_->attachments)
      if (a.find(name) != std::string::npos) have = true;
    if (have) continue;
    if (!FileExists(path)) break;
    editor_->attachments.push_back(path);
  }
  ShowForm();
  body_->document()->setModified(true);
}

// The dialog runs in both modes, but its result is applied only in compose mode.
void MailWindow::ChangeReplyTo() {
  std::optional<std::string> result;
  if (runReplyTo) {
    result = runReplyTo(editor_->replyTo);
  } else {
    ReplyToDialog dlg(editor_->replyTo, editor_->AddressCandidates(), app_.prompter(), this);
    if (dlg.exec() == QDialog::Accepted) result = dlg.replyTo();
  }
  if (!result || !editor_->composeMode) return;
  editor_->replyTo = *result;
  editor_->dirty = true;
}

QString MailWindow::printTitle() const { return windowTitle(); }

PrintDocument MailWindow::PrintDocumentOf() const {
  const CMailEditor& e = *editor_;
  const bool compose = e.composeMode;
  PrintFields f;
  // Compose mode prints what the widgets show. Read mode prints the editor's body, which is whole
  // even while pieces are still being fed.
  f.recipientText = compose ? Cp(to_->text()) : e.receivedTo;
  f.toCaption = ButtonCaption(IDC_TO_BUTTON, compose);
  f.ccCaption = ButtonCaption(IDC_CC_BUTTON, compose);
  f.bccCaption = ButtonCaption(IDC_BCC_BUTTON, compose);
  f.to = Cp(to_->text());
  f.cc = Cp(cc_->text());
  f.bcc = Cp(bcc_->text());
  f.subject = Cp(subject_->text());
  f.body = compose ? CpLines(body_->toPlainText()) : e.body;
  for (const std::string& a : e.attachments) f.attachmentNames.push_back(FileNameOfPath(a));
  return PrintDocument(std::move(f));
}

// Sets closingForGood_ at once, so closeEvent and SendNow treat the window as closing before the
// deferred close runs.
void MailWindow::CloseEditor() {
  closingForGood_ = true;
  // Not at once: the presenter is still on the stack.
  QTimer::singleShot(0, this, [this] {
    // When the window sits inside a frame, the frame is closed rather than this widget alone.
    QWidget* frame = parentWidget() ? parentWidget() : this;
    frame->close();
  });
}

// For a close the editor asked for, closingForGood_ skips the question. Otherwise the question is
// shown only in compose mode. The close is accepted whatever the answer, Cancel included.
void MailWindow::closeEvent(QCloseEvent* event) {
  if (!closingForGood_) {
    const bool modified = to_->isModified() || cc_->isModified() || bcc_->isModified() || subject_->isModified() ||
                          body_->document()->isModified();
    const bool ask = editor_->composeMode ? editor_->ShouldAskToSave(modified) : editor_->dirty;
    if (ask && editor_->composeMode &&
        app_.prompter().Show(kSaveQuestion, MbIcon::Exclamation, MbButtons::OkCancel) == MbAnswer::Ok)
      SaveForLater();
  }
  // The width is kept for the next mail window.
  QWidget* frame = parentWidget() ? parentWidget() : this;
  app_.user().messageWidth = frame->width();
  event->accept();
}

void MailWindow::dragEnterEvent(QDragEnterEvent* event) {
  // Only URL drags in compose mode are accepted; others are ignored.
  if (editor_->composeMode && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MailWindow::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& u : event->mimeData()->urls())
    if (u.isLocalFile()) paths << u.toLocalFile();
  AddAttachments(paths);
  event->acceptProposedAction();
}

// Returning true keeps the body editor from inserting the dropped URLs as text. Drags without URLs
// go on to the editor as usual.
bool MailWindow::eventFilter(QObject* watched, QEvent* event) {
  // Files dropped on the body are attachments too, not text.
  if (watched == body_ && (event->type() == QEvent::DragEnter || event->type() == QEvent::Drop)) {
    auto* drop = static_cast<QDropEvent*>(event);
    if (drop->mimeData()->hasUrls()) {
      if (event->type() == QEvent::DragEnter) {
        if (editor_->composeMode) drop->acceptProposedAction();
      } else {
        dropEvent(drop);
      }
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace fennel
