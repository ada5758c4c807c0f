/*
 * Runs the main frame: an MDI area holding at most one mailbox window and any number of mail
 * windows, with a menu bar and toolbar built from CMainFrame's menu table and a status bar with
 * text and a progress bar. Menu commands go to the frame presenter, except the settings sheet,
 * setup wizard, address book and phrase book, which this window runs itself. Each action's enabled
 * state is asked of the presenter again when a menu opens or the transfer's idle state changes.
 * Attach hands the drivers to the presenter, and Detach tears down everything that uses them
 * before taking them back.
 */
#include "gui/main_window.h"

#include <QAction>
#include <algorithm>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QProgressDialog>
#include <QTimer>
#include <QStatusBar>
#include <QToolBar>

#include "gui/address_windows.h"
#include "gui/artwork.h"
#include "gui/config_sheet_window.h"
#include "gui/setup_wizard_window.h"
#include "gui/mailbox_window.h"
#include "gui/phrase_windows.h"
#include "gui/server_list_window.h"
#include "gui/qt_text.h"
#include "gui/splash.h"
#include "platform/messages.h"

namespace fennel {

// A mail presenter and what it asks of its window.
class MainWindow::EditorSlot : public EditorHost {
 public:
  // Dereferences the owner's send driver, so a slot may only be made while drivers with a send
  // driver are attached, which OpenStoredMail checks first.
  EditorSlot(MainWindow& owner, CMailApp& app, EventLoop& loop)
      : owner_(owner), editor(app, loop, *owner.drivers_->send(), *this) {}
  void CloseEditor() override {
    // Not at once: the presenter is still on the stack.
    QTimer::singleShot(0, &owner_, [o = &owner_, self = this] {
      // Only the pointer is compared, so if Detach has already cleared editors_ before this runs,
      // nothing matches and nothing happens.
      std::erase_if(o->editors_, [self](const auto& e) { return e.get() == self; });
    });
  }
  void RefreshMailboxes() override { owner_.RefreshViews(); }
  AnimationView* animationView() override { return &owner_.animationView_; }

 private:
  MainWindow& owner_;

 public:
  CMailEditor editor;
};

void MainWindow::OpenProgress(const std::string& text, int range) { phase_.Open(text, range); }
bool MainWindow::StepProgress() { return phase_.Step(); }
void MainWindow::CloseProgress() { phase_.Close(); }

// Returns null without a send driver or when the stored mail cannot be opened, and the slot is
// then destroyed. On success editors_ owns the slot, and the returned editor lives until
// CloseEditor or Detach removes it.
Window* MainWindow::OpenStoredMail(const std::string& path) {
  if (!drivers_ || !drivers_->send()) return nullptr;
  auto slot = std::make_unique<EditorSlot>(*this, app_, *drivers_->loop());
  if (!slot->editor.OpenComposed(path)) return nullptr;
  editors_.push_back(std::move(slot));
  return &editors_.back()->editor;
}

MainWindow::MainWindow(CMailApp& app, QWidget* parent) : QMainWindow(parent), app_(app), frame_(app, shell_, *this) {
  picker_.setParent(this);
  setObjectName(QStringLiteral("mainFrame"));
  setWindowTitle(Qs(CMainFrame::kTitle));
  setWindowIcon(AppIcon());
  mdi_ = new QMdiArea;
  mdi_->setObjectName(QStringLiteral("mdiArea"));
  setCentralWidget(mdi_);
  toolBar_ = addToolBar(QStringLiteral("toolbar"));
  toolBar_->setObjectName(QStringLiteral("toolBar"));
  toolBar_->setMovable(false);
  BuildMenus();
  status_ = new QLabel(Qs(CMainFrame::kReady));
  status_->setObjectName(QStringLiteral("statusText"));
  statusBar()->addWidget(status_, 1);
  progress_ = new QProgressBar;
  progress_->setObjectName(QStringLiteral("progress"));
  progress_->setRange(0, 10);
  progress_->setValue(0);
  progress_->setTextVisible(false);
  progress_->setMaximumWidth(200);
  statusBar()->addPermanentWidget(progress_);
  // The enable rules follow the state of the transfer when it changes, and
  // are asked again whenever a menu opens; nothing polls.
  app_.transfer.idle.onChange = [this] { UpdateActions(); };

  // The presenter supplies the saved layout. A saved size is used only when both sides are
  // positive, otherwise the window starts at 1000 by 700.
  FrameLayout layout = frame_.OnCreate();
  toolBar_->setVisible(layout.toolBar);
  statusBar()->setVisible(layout.statusBar);
  if (layout.width > 0 && layout.height > 0)
    resize(layout.width, layout.height);
  else
    resize(1000, 700);
}

MainWindow::~MainWindow() {
  // Cleared first, so a transfer state change during teardown cannot call UpdateActions on a
  // window being destroyed.
  app_.transfer.idle.onChange = nullptr;
  Detach();
}

FrameHosts MainWindow::hosts() { return FrameHosts{*this, *this, *this, picker_, &animationView_}; }

void MainWindow::Attach(CFrameDrivers& drivers) {
  // Detaching first releases any previous drivers. The before-going callback makes this window let
  // go of them before they are destroyed.
  Detach();
  drivers_ = &drivers;
  drivers.SetBeforeGoing([this] { Detach(); });
  frame_.SetReceiveDriver(drivers.receive());
  frame_.SetSendDriver(drivers.send());
  frame_.SetMaintenance(&drivers.maintenance());
  // The receive driver's OnCreate runs only after the presenter has been given the driver.
  if (drivers.receive()) drivers.receive()->OnCreate();
  UpdateActions();
}

void MainWindow::Detach() {
  // Does nothing when no drivers are attached, so it can be called from Attach, the destructor and
  // the drivers' callback alike.
  if (!drivers_) return;
  // What uses the drivers goes first.
  phase_.Close();
  // The frame's destroyed handler resets mailboxFrame_ to null.
  delete mailboxFrame_;
  // The mail windows' presenters use the drivers: they go first, unasked.
  for (QMdiSubWindow* f : std::vector<QMdiSubWindow*>(mailFrames_)) delete f;
  mailFrames_.clear();
  editors_.clear();
  frame_.SetReceiveDriver(nullptr);
  frame_.SetSendDriver(nullptr);
  frame_.SetMaintenance(nullptr);
  // Unregistered so the drivers no longer call back into this window once released.
  drivers_->SetBeforeGoing(nullptr);
  drivers_ = nullptr;
  UpdateActions();
}

void MainWindow::SetStatusText(const std::string& text) {
  // Empty text means the presenter has nothing to report, so the ready text is shown.
  status_->setText(text.empty() ? Qs(CMainFrame::kReady) : Qs(text));
}

// At least 1, because a range of 0 to 0 would make the bar show a busy indicator; for example, max
// 0 gives 0 to 1.
void MainWindow::SetProgressRange(int max) { progress_->setRange(0, std::max(1, max)); }

// Positions past the end are held at the maximum: with a range of 0 to 10, position 12 shows 10.
void MainWindow::SetProgressPos(int pos) { progress_->setValue(std::min(pos, progress_->maximum())); }

bool MainWindow::RunServerListDialog(std::vector<std::unique_ptr<CCommonDetail>>& entries) {
  ServerListWindow dlg(entries, app_.prompter(), this);
  return dlg.exec() == QDialog::Accepted;
}

AnimationLabel::~AnimationLabel() { Close(); }

// Closing first keeps at most one label. It floats frameless, 120 by 60, centred on the owner's
// frame, with the mode kept as a property.
void AnimationLabel::Open(int mode) {
  Close();
  label_ = new QLabel(owner_, Qt::Tool | Qt::FramelessWindowHint);
  label_->setObjectName(QStringLiteral("animation"));
  label_->setFixedSize(120, 60);
  label_->setAlignment(Qt::AlignCenter);
  QRect area = owner_->frameGeometry();
  label_->move(area.center() - label_->rect().center());
  label_->setProperty("mode", mode);
  label_->show();
}

void AnimationLabel::ShowFrame(int frame) {
  if (!label_) return;
  // An envelope moving across: left to right while sending, back while receiving.
  QPixmap pm(120, 60);
  pm.fill(QColor(236, 244, 232));
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // The step rises to 30 and then falls: frame 10 puts the envelope at x=40, frame 30 at x=100,
  // and frame 45 (step 16) back at x=58.
  int step = frame <= 30 ? frame : 61 - frame;
  int x = 10 + step * 3;
  p.setPen(QPen(QColor(40, 70, 40), 1.5));
  p.setBrush(QColor(250, 250, 240));
  p.drawRect(x, 18, 24, 16);
  p.drawLine(x, 18, x + 12, 27);
  p.drawLine(x + 24, 18, x + 12, 27);
  p.setPen(QColor(90, 120, 90));
  p.drawRect(pm.rect().adjusted(0, 0, -1, -1));
  label_->setPixmap(pm);
}

void AnimationLabel::Close() {
  // Deleted later rather than at once, so a label still handling an event is not destroyed under
  // it. With no label open, only the pointer is reset.
  if (label_) label_->deleteLater();
  label_ = nullptr;
}

void MainWindow::BuildMenus() {
  for (const Menu& m : CMainFrame::Menus()) {
    QMenu* menu = menuBar()->addMenu(Qs(m.title));
    connect(menu, &QMenu::aboutToShow, this, [this] { UpdateActions(); });
    for (const MenuItem& item : m.items) {
      // An item with id 0 is a separator. An item with an empty shortcut string gets no key.
      if (item.id == 0) {
        menu->addSeparator();
        continue;
      }
      QAction* a = menu->addAction(Qs(item.text));
      a->setObjectName(QStringLiteral("command%1").arg(item.id));
      if (*item.shortcut) a->setShortcut(QKeySequence(QString::fromLatin1(item.shortcut)));
      // Copied into a local so each lambda captures the id by value.
      const unsigned id = item.id;
      if (id == ID_MAIL_SETTINGS)
        connect(a, &QAction::triggered, this, [this] { OpenSettingsSheet(); });
      else if (id == ID_MAIL_WIZARD)
        connect(a, &QAction::triggered, this, [this] { OpenSetupWizard(); });
      else if (id == ID_ADDRESS_BOOK)
        connect(a, &QAction::triggered, this, [this] { OpenAddressBook(); });
      else if (id == ID_PHRASE_BOOK)
        connect(a, &QAction::triggered, this, [this] { OpenPhraseBook(); });
      else
        connect(a, &QAction::triggered, this, [this, id] { frame_.OnCommand(id); });
      actions_[id] = a;
    }
  }
  // The toolbar reuses the menu actions, so their enabled state follows the same rules.
  for (unsigned id : {ID_FILE_NEW_MAIL, ID_FILE_OPEN_MAILBOX, ID_MAIL_SETTINGS}) toolBar_->addAction(actions_[id]);
  UpdateActions();
}

void MainWindow::UpdateActions() {
  // Every action is first set as the presenter says, and then the two settings commands are
  // overwritten below, so the presenter's answer for them does not count.
  for (auto& [id, a] : actions_) a->setEnabled(frame_.IsEnabled(id));
  // The settings commands are this window's: they need the transfer (its
  // automatic check is armed again) and no session running.
  const bool settings = SettingsCommandEnabled(app_, drivers_ && drivers_->loop());
  for (unsigned id : {ID_MAIL_SETTINGS, ID_MAIL_WIZARD})
    if (QAction* a = action(id)) a->setEnabled(settings);
}

void MainWindow::OpenSettingsSheet() {
  // Checked again here, since the transfer or session state may have changed since the actions
  // were last updated.
  if (!SettingsCommandEnabled(app_, drivers_ && drivers_->loop())) return;
  ConfigSheetWindow sheet(app_, drivers_->loop(), drivers_->receive(), this);
  if (sheet.exec() != QDialog::Accepted) return;
  // Kept at once, not only at exit.
  app_.SaveUserRecord();
  RefreshViews();
}

void MainWindow::OpenSetupWizard() {
  if (!SettingsCommandEnabled(app_, drivers_ && drivers_->loop())) return;
  SetupWizardWindow wizard(app_, app_.WizardStartValues(), app_.WizardCompletionText(), this);
  if (wizard.exec() != QDialog::Accepted) return;
  // Called for its side effect before ApplyFinish reads the presenter.
  wizard.values();  // what was typed goes into the presenter
  wizard.presenter().ApplyFinish(app_);
  // The wizard turns the automatic check off.
  if (drivers_->receive()) drivers_->loop()->KillTimer(drivers_->receive(), TIMER_AUTOCHECK);
  app_.SaveUserRecord();
  RefreshViews();
}

void MainWindow::OpenAddressBook() {
  // The callback opens a new mail window already filled in with the chosen address and body, with
  // the subject focused next. It does nothing when no mail window can be made.
  const bool changed = RunAddressBook(this, app_, [this](const std::string& to, const std::string& body) {
    MailWindow* w = NewMailWindow();
    if (!w) return;
    w->editor().to = to;
    w->editor().body = body;
    w->ShowForm();
    w->parentWidget()->show();
    w->subjectEdit()->setFocus();
  });
  if (!changed) return;
  // Kept at once, and the open mails complete the new addresses.
  app_.SaveUserRecord();
  // Each open mail window adds its editor's address candidates to the completion lists of its To,
  // Cc and Bcc fields. Frames whose widget is not a mail window are skipped.
  for (QMdiSubWindow* frame : mailFrames_)
    if (auto* w = dynamic_cast<MailWindow*>(frame->widget()))
      for (AddressEdit* e : {w->toEdit(), w->ccEdit(), w->bccEdit()})
        for (const std::string& c : w->editor().AddressCandidates()) e->completion().Add(c);
}

void MainWindow::OpenPhraseBook() {
  RunPhraseList(this, app_, /*forMail=*/false);
  app_.SaveUserRecord();
}

QAction* MainWindow::action(unsigned id) const {
  // A lookup without insertion, so an unknown id gives null rather than adding an empty entry.
  auto it = actions_.find(id);
  return it == actions_.end() ? nullptr : it->second;
}

void MainWindow::ShowSplash() { SplashWindow::ShowOver(this); }

void MainWindow::RaiseMainWindow() {
  // A minimized window is restored first, because raising it alone would leave it minimized.
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
}

MailWindow* MainWindow::NewMailWindow() {
  // Returns null unless drivers with both a send driver and a loop are attached.
  if (!drivers_ || !drivers_->send() || !drivers_->loop()) return nullptr;
  auto* w = new MailWindow(app_, *drivers_->loop(), *drivers_->send(), *this, shell_);
  QMdiSubWindow* frame = mdi_->addSubWindow(w);
  frame->setObjectName(QStringLiteral("mailFrame"));
  frame->setAttribute(Qt::WA_DeleteOnClose);
  frame->setMinimumSize(480, 400);
  frame->setWindowTitle(w->windowTitle());
  connect(w, &QWidget::windowTitleChanged, frame, &QWidget::setWindowTitle);
  mailFrames_.push_back(frame);
  // The frame deletes itself on close, and this handler keeps mailFrames_ to the frames that are
  // still alive.
  connect(frame, &QObject::destroyed, this, [this, frame] { std::erase(mailFrames_, frame); });
  // Stepped from the top left, and as tall as the area lets it be.
  const int step = 24 * static_cast<int>((mailFrames_.size() - 1) % 8);
  const int width = app_.user().messageWidth > 0 ? app_.user().messageWidth : 640;
  const int height = std::clamp(mdi_->viewport()->height() - step - 8, 400, 640);
  frame->setGeometry(step + 40, step, std::max(width, 480), height);
  return w;
}

std::vector<MailWindow*> MainWindow::mailWindows() const {
  std::vector<MailWindow*> out;
  // The static cast relies on mailFrames_ being filled only by NewMailWindow, whose frames each
  // hold a MailWindow.
  for (QMdiSubWindow* f : mailFrames_) out.push_back(static_cast<MailWindow*>(f->widget()));
  return out;
}

void MainWindow::OpenComposeWindow() {
  MailWindow* w = NewMailWindow();
  if (!w) return;
  // A link handed over on the command line fills it in.
  w->TakeCommandLineParameter();
  w->parentWidget()->show();
  w->toEdit()->setFocus();
}

void MainWindow::OpenMailWindow(const std::string& path, MailListHost::Request request) {
  MailWindow* w = NewMailWindow();
  if (!w) return;
  if (!w->OpenMail(path)) {
    // The frame is removed from mailFrames_ by its destroyed handler once the deferred delete
    // runs.
    w->parentWidget()->deleteLater();
    return;
  }
  w->parentWidget()->show();
  // The request is applied only after the window is shown and its mail is loaded.
  switch (request) {
    case MailListHost::Request::Open: break;
    case MailListHost::Request::Reply: w->MakeReply(); break;
    case MailListHost::Request::Forward: w->MakeForward(); break;
    case MailListHost::Request::Receipt: w->SendReceipt(); break;
  }
}

MailboxWindow* MainWindow::mailbox() const {
  return mailboxFrame_ ? static_cast<MailboxWindow*>(mailboxFrame_->widget()) : nullptr;
}

void MainWindow::OpenMailbox() {
  // The existing mailbox window is reused. Without drivers it gets a null loop and a null
  // automatic-check owner.
  if (!mailboxFrame_) {
    auto* box = new MailboxWindow(app_, drivers_ ? drivers_->loop() : nullptr, drivers_ ? drivers_->receive() : nullptr);
    mailboxFrame_ = mdi_->addSubWindow(box);
    mailboxFrame_->setObjectName(QStringLiteral("mailboxFrame"));
    mailboxFrame_->setWindowTitle(box->windowTitle().isEmpty() ? Qs("メールボックス") : box->windowTitle());
    connect(box, &QWidget::windowTitleChanged, mailboxFrame_, &QWidget::setWindowTitle);
    connect(mailboxFrame_, &QObject::destroyed, this, [this] { mailboxFrame_ = nullptr; });
    mailboxFrame_->setAttribute(Qt::WA_DeleteOnClose);
    box->openMail = [this](const std::string& path, MailListHost::Request request) { OpenMailWindow(path, request); };
    // The frame takes the mailbox window's own size.
    mailboxFrame_->resize(box->size());
  }
  mailboxFrame_->show();
  mdi_->setActiveSubWindow(mailboxFrame_);
}

void MainWindow::RefreshViews() {
  UpdateActions();
  // The mailbox is refreshed only while its window exists.
  if (MailboxWindow* box = mailbox()) box->doc().FullRefresh(nullptr);
}

void MainWindow::ShowAbout() {
  QMessageBox box(this);
  box.setWindowTitle(Qs("ﾊﾞｰｼﾞｮﾝ情報"));
  box.setIconPixmap(AppIcon().pixmap(64, 64));
  box.setText(Qs("Fennel バージョン 0.4\r\n日本語の電子メールソフト"));
  box.exec();
}

void MainWindow::CloseMainWindow() { close(); }

void MainWindow::closeEvent(QCloseEvent* event) {
  // The guard makes a second close event skip closing the children and saving the layout again.
  // The event is accepted either way.
  if (!closed_) {
    closed_ = true;
    // A mail being written is asked about before the program goes.
    for (QMdiSubWindow* f : std::vector<QMdiSubWindow*>(mailFrames_)) f->close();
    // The mailbox window keeps its size and column widths for next time.
    if (mailboxFrame_) mailboxFrame_->close();
    // The layout is taken from this window's current toolbar and status bar visibility and its
    // size.
    FrameLayout layout;
    layout.toolBar = toolBar_->isVisible();
    layout.statusBar = statusBar()->isVisible();
    layout.width = width();
    layout.height = height();
    frame_.OnClose(layout);
  }
  event->accept();
}

}  // namespace fennel
