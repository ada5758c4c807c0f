// The desktop's side of new mail: a notice through the freedesktop
// notification service (org.freedesktop.Notifications on the session bus)
// when an automatic check brings mail while the main window is in the
// background, and a tray icon with the unread count where there is a tray.
// When and what to tell is decided in ui/mailbox/new_mail_notice.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <functional>
#include <vector>

class QSystemTrayIcon;

namespace fennel {

class CMailApp;
class MainWindow;
struct FiledMail;
struct NewMailNotice;

// A client of the notification service on one bus. Every call is
// asynchronous and its failure ignored: a session without a bus or without
// the service gets no notice, no message and no wait.
class NotificationClient : public QObject {
  Q_OBJECT

 public:
  explicit NotificationClient(const QDBusConnection& bus, QObject* parent = nullptr);

  void Show(const NewMailNotice& notice);
  // The user clicked the notice last shown (its "default" action).
  std::function<void()> activated;

 private Q_SLOTS:
  void OnActionInvoked(uint id, const QString& action);
  void OnClosed(uint id, uint reason);

 private:
  QDBusConnection bus_;
  uint lastId_ = 0;
  // Whether the service reads the body as markup (it says so when asked;
  // until it has answered, the body is escaped as if it did).
  bool markup_ = true;
};

// Ties the main window to the desktop: the notices of its automatic checks
// (clicking one brings the window forward) and the tray icon, which follows
// the unread count whenever the window gains or loses the focus and after
// a check.
class DesktopPresence : public QObject {
 public:
  DesktopPresence(MainWindow& window, CMailApp& app, const QDBusConnection& bus);
  ~DesktopPresence() override;

  NotificationClient& notifications() { return client_; }
  // Null where the desktop has no tray.
  QSystemTrayIcon* tray() const { return tray_; }
  void UpdateTray();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OnAutoCheckFiled(int count, const std::vector<FiledMail>& first, bool windowActive);

  MainWindow& window_;
  CMailApp& app_;
  NotificationClient client_;
  QSystemTrayIcon* tray_ = nullptr;
  int trayCount_ = -1;
};

}  // namespace fennel
