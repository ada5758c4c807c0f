// The main frame window: an MDI frame with the menus, tool bar and status
// bar of the main frame presenter.
#pragma once

#include <QMainWindow>
#include <functional>
#include <map>
#include <memory>

#include "gui/mail_window.h"
#include "gui/progress_window.h"
#include "gui/qt_services.h"
#include "ui/editor/mail_editor.h"
#include "ui/mailbox/frame_drivers.h"
#include "ui/mailbox/main_frame.h"

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QProgressBar;
class QProgressDialog;
class QToolBar;

namespace fennel {
class MailboxWindow;
}

namespace fennel {

// The transfer animation: a small borderless window over the main frame.
class AnimationLabel : public AnimationView {
 public:
  explicit AnimationLabel(QWidget* owner) : owner_(owner) {}
  ~AnimationLabel() override;
  void Open(int mode) override;
  void ShowFrame(int frame) override;
  void Close() override;

 private:
  QWidget* owner_;
  QLabel* label_ = nullptr;
};

class MainWindow : public QMainWindow,
                   public MainFrameHost,
                   public ReceiveHost,
                   public SendHost,
                   public MaintenanceHost,
                   public MailWindowOwner {
 public:
  explicit MainWindow(CMailApp& app, QWidget* parent = nullptr);
  ~MainWindow() override;

  // What the drivers of the commands report to: this window.
  FrameHosts hosts();
  // The drivers of the commands, made by the application object for this
  // window's hosts; until then (and after Detach) the commands that need
  // them are disabled. Detach closes what uses them (the mailbox window,
  // the mail presenters).
  void Attach(CFrameDrivers& drivers);
  void Detach();

  CMainFrame& frame() { return frame_; }
  QAction* action(unsigned id) const;
  // Shows the splash over this window.
  void ShowSplash();

  void RaiseMainWindow() override;
  void OpenComposeWindow() override;
  bool CanOpenComposeWindow() const override { return drivers_ && drivers_->send() && drivers_->loop(); }
  bool CanOpenMailbox() const override { return true; }
  void OpenMailbox() override;
  // The mailbox window, when open.
  MailboxWindow* mailbox() const;
  // "ﾒｰﾙの設定をする" (32773) and "ﾒｰﾙの設定ｳｲｻﾞｰﾄﾞ" (32806).
  void OpenSettingsSheet();
  void OpenSetupWizard();
  // The address book and the phrase book (menu 特別).
  void OpenAddressBook();
  void OpenPhraseBook();
  void ShowAbout() override;
  void CloseMainWindow() override;

  // ReceiveHost.
  void ActivateMainWindow() override { RaiseMainWindow(); }
  void SetStatusText(const std::string& text) override;
  void SetProgressRange(int max) override;
  void SetProgressPos(int pos) override;
  bool RunServerListDialog(std::vector<std::unique_ptr<CCommonDetail>>& entries) override;
  void RefreshViews() override;
  // An automatic check filed new mail: handed on with whether this window
  // is the active one (for the desktop's notice, gui/notifier).
  void AutoCheckFiled(int count, const std::vector<FiledMail>& first) override {
    if (onAutoCheckFiled) onAutoCheckFiled(count, first, isActiveWindow());
  }
  std::function<void(int count, const std::vector<FiledMail>& first, bool windowActive)> onAutoCheckFiled;

  // MailWindowOwner: mail windows on a stored mail, turned into a reply,
  // a forward or a receipt notice as asked (the mail list's requests).
  void OpenMailWindow(const std::string& path, MailListHost::Request request) override;
  AnimationView* mailAnimationView() override { return &animationView_; }
  // The mail windows open now.
  std::vector<MailWindow*> mailWindows() const;
  // A new mail window (compose mode), null while the drivers are away.
  MailWindow* NewMailWindow();

  // SendHost: a stored mail of the batch send. Until the mail window is
  // drawn, its presenter works without one (its boxes still show).
  Window* OpenStoredMail(const std::string& path) override;

  // MaintenanceHost: the progress dialog of an import phase.
  void OpenProgress(const std::string& text, int range) override;
  bool StepProgress() override;
  void CloseProgress() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenus();
  void UpdateActions();

  CMailApp& app_;
  QtShell shell_;
  QtFilePicker picker_;
  CMainFrame frame_;
  QMdiArea* mdi_;
  QMdiSubWindow* mailboxFrame_ = nullptr;
  QToolBar* toolBar_;
  QLabel* status_;
  QProgressBar* progress_;
  AnimationLabel animationView_{this};
  CFrameDrivers* drivers_ = nullptr;
  ProgressWindow phase_{this, QStringLiteral("importProgress")};
  class EditorSlot;
  std::vector<std::unique_ptr<EditorSlot>> editors_;
  std::vector<QMdiSubWindow*> mailFrames_;
  std::map<unsigned, QAction*> actions_;
  bool closed_ = false;
};

}  // namespace fennel
