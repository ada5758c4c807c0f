#include "gui/notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QEvent>
#include <QPainter>
#include <QSystemTrayIcon>

#include "gui/artwork.h"
#include "gui/main_window.h"
#include "gui/qt_text.h"
#include "ui/mailbox/new_mail_notice.h"

namespace fennel {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The desktop entry's name, by which the service finds the icon and the program.
const QString kAppId = QStringLiteral("example.fennel_mail.Fennel");

// The program's icon with the unread count on a red disc.
QIcon TrayIcon(int unread) {
  QPixmap pm = AppIcon().pixmap(64, 64);
  if (unread <= 0) return QIcon(pm);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF disc(28, 28, 36, 36);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(200, 30, 30));
  p.drawEllipse(disc);
  QFont f = p.font();
  f.setBold(true);
  f.setPixelSize(unread > 99 ? 15 : 22);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(disc, Qt::AlignCenter, unread > 99 ? QStringLiteral("99+") : QString::number(unread));
  return QIcon(pm);
}

}  // namespace

NotificationClient::NotificationClient(const QDBusConnection& bus, QObject* parent) : QObject(parent), bus_(bus) {
  if (!bus_.isConnected()) return;
  bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
               SLOT(OnActionInvoked(uint, QString)));
  bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this, SLOT(OnClosed(uint, uint)));
  auto* watcher = new QDBusPendingCallWatcher(
      bus_.asyncCall(QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"))),
      this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    QDBusPendingReply<QStringList> reply = *w;
    if (reply.isValid()) markup_ = reply.value().contains(QStringLiteral("body-markup"));
    w->deleteLater();
  });
}

void NotificationClient::Show(const NewMailNotice& notice) {
  if (!bus_.isConnected()) return;
  QString body = Qs(notice.body);
  // "<" and "&" of an address would be taken for markup.
  if (markup_) body = body.toHtmlEscaped();
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), kAppId);
  hints.insert(QStringLiteral("category"), QStringLiteral("email.arrived"));
  hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1)));
  // replaces_id: a notice still on screen is replaced, not stacked.
  call << QStringLiteral("Fennel") << lastId_ << kAppId << Qs(notice.summary) << body
       << QStringList{QStringLiteral("default"), Qs("開く")} << hints << int(-1);
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    QDBusPendingReply<uint> reply = *w;
    if (reply.isValid()) lastId_ = reply.value();
    w->deleteLater();
  });
}

void NotificationClient::OnActionInvoked(uint id, const QString& action) {
  if (id != 0 && id == lastId_ && action == QStringLiteral("default") && activated) activated();
}

void NotificationClient::OnClosed(uint id, uint) {
  if (id == lastId_) lastId_ = 0;
}

DesktopPresence::DesktopPresence(MainWindow& window, CMailApp& app, const QDBusConnection& bus)
    : window_(window), app_(app), client_(bus) {
  client_.activated = [this] { window_.RaiseMainWindow(); };
  window_.onAutoCheckFiled = [this](int count, const std::vector<FiledMail>& first, bool active) {
    OnAutoCheckFiled(count, first, active);
  };
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    tray_ = new QSystemTrayIcon(this);
    tray_->setObjectName(QStringLiteral("trayIcon"));
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
      if (why == QSystemTrayIcon::Trigger || why == QSystemTrayIcon::DoubleClick) window_.RaiseMainWindow();
    });
    UpdateTray();
    tray_->show();
  }
  window_.installEventFilter(this);
}

DesktopPresence::~DesktopPresence() {
  window_.removeEventFilter(this);
  window_.onAutoCheckFiled = nullptr;
}

void DesktopPresence::OnAutoCheckFiled(int count, const std::vector<FiledMail>& first, bool windowActive) {
  if (auto notice = MakeNewMailNotice(count, first, windowActive)) client_.Show(*notice);
  UpdateTray();
}

void DesktopPresence::UpdateTray() {
  if (!tray_) return;
  const int unread = UnreadMailCount(app_.user().store);
  if (unread == trayCount_) return;
  trayCount_ = unread;
  tray_->setIcon(TrayIcon(unread));
  tray_->setToolTip(Qs(TrayToolTip(unread)));
}

bool DesktopPresence::eventFilter(QObject* watched, QEvent* event) {
  if (watched == &window_ && event->type() == QEvent::ActivationChange) UpdateTray();
  return false;
}

}  // namespace fennel
