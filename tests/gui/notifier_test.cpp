// The desktop notices of new mail against a stand-in for the notification
// service on a private D-Bus bus (a dbus-daemon of this test's own, stopped
// at the end): what the service is sent, that clicking the notice brings
// the main window forward, and that a session without the service costs
// nothing.
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QMutex>
#include <QProcess>
#include <QDBusPendingCall>
#include <QTest>
#include <QWidget>

#include "gui/main_window.h"
#include "gui/notifier.h"
#include "gui/qt_text.h"
#include "platform/fs.h"
#include "tests/support/scripted_prompter.h"
#include "tests/support/temp_dir.h"

namespace fennel {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// A session bus of the test's own: no service is started on demand, so
// only what the test registers answers.
class PrivateBus {
 public:
  explicit PrivateBus(const std::string& dir) {
    const std::string config = JoinPath(dir, "bus.conf");
    test::WriteFile(config,
                    "<busconfig><type>session</type><listen>unix:dir=" + dir +
                        "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                        "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                        "<allow own=\"*\"/></policy></busconfig>");
    daemon_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                                                   QStringLiteral("--config-file=") + QString::fromStdString(config)});
    // The address is the daemon's first line; it is there within seconds or never.
    for (int i = 0; i < 100 && !daemon_.canReadLine(); ++i) daemon_.waitForReadyRead(100);
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
  }
  ~PrivateBus() {
    daemon_.terminate();
    if (!daemon_.waitForFinished(5000)) {
      daemon_.kill();
      daemon_.waitForFinished(5000);
    }
  }
  const QString& address() const { return address_; }
  QDBusConnection Connect(const QString& name) { return QDBusConnection::connectToBus(address_, name); }

 private:
  QProcess daemon_;
  QString address_;
};

// The stand-in for the notification service: records each Notify and
// answers with a fresh id.
class FakeNotifications : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
    if (m.interface() != kInterface) return false;
    if (m.member() == QStringLiteral("GetCapabilities")) {
      bus.send(m.createReply(QStringList{QStringLiteral("body"), QStringLiteral("body-markup"), QStringLiteral("actions")}));
      return true;
    }
    if (m.member() == QStringLiteral("Notify")) {
      QMutexLocker lock(&mutex_);
      calls_.push_back(m.arguments());
      bus.send(m.createReply(uint(calls_.size())));
      return true;
    }
    return false;
  }
  size_t count() {
    QMutexLocker lock(&mutex_);
    return calls_.size();
  }
  QVariantList call(size_t i) {
    QMutexLocker lock(&mutex_);
    return calls_.at(i);
  }

 private:
  QMutex mutex_;
  std::vector<QVariantList> calls_;
};

class NotifierTest : public testing::Test {
 protected:
  NotifierTest() : bus(dir.path()), profile(JoinPath(env.profileDir(), "Fennel.ini")), app({profile, prompter, env.home()}) {
    app.user().userId = "taro";
  }
  ~NotifierTest() override {
    QDBusConnection::disconnectFromBus(QStringLiteral("notifier-test-service"));
    QDBusConnection::disconnectFromBus(QStringLiteral("notifier-test-client"));
  }
  // The stand-in takes the service's name on a connection of its own.
  void StartService() {
    QDBusConnection service = bus.Connect(QStringLiteral("notifier-test-service"));
    ASSERT_TRUE(service.isConnected()) << service.lastError().message().toStdString();
    ASSERT_TRUE(service.registerVirtualObject(kPath, &fake));
    ASSERT_TRUE(service.registerService(kService));
  }
  QDBusConnection Client() { return bus.Connect(QStringLiteral("notifier-test-client")); }
  // A call that comes back after everything the client sent before it
  // (answered here, so the events are let run meanwhile).
  void RoundTrip(QDBusConnection& client) {
    QDBusPendingCall call =
        client.asyncCall(QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return call.isFinished(); }, 5000));
  }
  // Another window takes the focus, as another program's would.
  void ActivateAnotherWindow() {
    other.show();
    other.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&other, 5000));
  }
  void Click(uint id, const QString& action) {
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, QStringLiteral("ActionInvoked"));
    signal << id << action;
    QDBusConnection(QStringLiteral("notifier-test-service")).send(signal);
  }

  test::TempDir dir;
  PrivateBus bus;
  test::TempEnvironment env;
  Profile profile;
  test::ScriptedPrompter prompter;
  CMailApp app;
  FakeNotifications fake;
  QWidget other;
};

TEST_F(NotifierTest, AutomaticCheckInTheBackgroundIsNotifiedAndTheClickRaisesTheWindow) {
  ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
  StartService();
  MainWindow window(app);
  window.showMinimized();
  ActivateAnotherWindow();
  DesktopPresence presence(window, app, Client());
  ASSERT_FALSE(window.isActiveWindow());

  // As the receive driver tells the window after a check.
  window.AutoCheckFiled(5, {{"山田 <yamada@ex.jp>", "会議の件"}, {"b@ex.jp", "R&D"}, {"c@ex.jp", "資料"}, {"d@ex.jp", "x"}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return fake.count() == 1; }, 5000));
  const QVariantList n = fake.call(0);
  ASSERT_EQ(n.size(), 8);
  EXPECT_EQ(n[0].toString(), QStringLiteral("Fennel"));                    // app_name
  EXPECT_EQ(n[1].toUInt(), 0u);                                            // replaces nothing
  EXPECT_EQ(n[2].toString(), QStringLiteral("example.fennel_mail.Fennel"));  // the icon
  EXPECT_EQ(n[3].toString(), Qs("新着メールが5通あります"));
  // The service reads markup: the address's brackets and the "&" are escaped.
  EXPECT_EQ(n[4].toString(), Qs("山田 &lt;yamada@ex.jp&gt;：会議の件\nb@ex.jp：R&amp;D\nc@ex.jp：資料\nほか2通"));
  EXPECT_EQ(n[5].toStringList(), (QStringList{QStringLiteral("default"), Qs("開く")}));
  const QVariantMap hints = qdbus_cast<QVariantMap>(n[6]);
  EXPECT_EQ(hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("example.fennel_mail.Fennel"));
  EXPECT_EQ(hints.value(QStringLiteral("category")).toString(), QStringLiteral("email.arrived"));

  // The next check's notice takes the place of the one still shown (once
  // the service has told its id).
  QDBusConnection client(QStringLiteral("notifier-test-client"));
  RoundTrip(client);
  window.AutoCheckFiled(1, {{"e@ex.jp", "次"}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return fake.count() == 2; }, 5000));
  EXPECT_EQ(fake.call(1)[1].toUInt(), 1u);

  // Another notice's click, or another action, leaves the window alone;
  // the click on this one brings it forward.
  Click(1, QStringLiteral("default"));
  Click(2, QStringLiteral("other"));
  RoundTrip(client);
  QCoreApplication::processEvents();
  EXPECT_TRUE(window.isMinimized());
  Click(2, QStringLiteral("default"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isMinimized(); }, 5000));
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(QTest::qWaitForWindowActive(&window, 5000));
}

TEST_F(NotifierTest, NoNoticeWhileTheWindowIsActive) {
  ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
  StartService();
  MainWindow window(app);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window, 5000));
  QDBusConnection client = Client();
  DesktopPresence presence(window, app, client);
  window.AutoCheckFiled(2, {{"a@ex.jp", "s"}});
  RoundTrip(client);  // a Notify would have come before this
  QCoreApplication::processEvents();
  EXPECT_EQ(fake.count(), 0u);
}

// Without the service on the bus, or without a bus at all: no notice, no
// message box, and the window goes on at once.
TEST_F(NotifierTest, WithoutTheServiceNothingHappensAndNothingWaits) {
  ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
  MainWindow window(app);
  window.showMinimized();
  ActivateAnotherWindow();
  for (const QDBusConnection& connection : {Client(), QDBusConnection(QStringLiteral("no-such-bus"))}) {
    DesktopPresence presence(window, app, connection);
    QElapsedTimer clock;
    clock.start();
    window.AutoCheckFiled(1, {{"a@ex.jp", "s"}});
    QCoreApplication::processEvents();
    EXPECT_LT(clock.elapsed(), 500);
    EXPECT_TRUE(prompter.shown.empty());
    EXPECT_TRUE(window.isMinimized());
  }
}

}  // namespace
}  // namespace fennel
