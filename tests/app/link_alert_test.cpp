// The desktop's link alerts against a private session bus (a dbus-daemon of the test's
// own) with a small stand-in for the notification service: which changes of the link
// are told, switched off by the settings file, and nothing (and no waiting) where the
// service or the bus is missing.
#include "app/link_alert.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace tomq::test {
namespace {

// What the notification service was asked to show.
class FakeNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  QStringList summaries;
  QString lastApp;

 public slots:
  uint Notify(const QString& app, uint, const QString&, const QString& summary, const QString&,
              const QStringList&, const QVariantMap&, int) {
    lastApp = app;
    summaries << summary;
    return static_cast<uint>(summaries.size());
  }
};

// A dbus-daemon of the test's own; ended by the test.
class PrivateBus {
 public:
  PrivateBus() {
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty()) return;
    daemon_.start(
        QStringLiteral("dbus-daemon"),
        {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
         QStringLiteral("--print-address=1"), QStringLiteral("--address=unix:dir=") + dir_.path()});
    if (!daemon_.waitForStarted(5000) || !daemon_.waitForReadyRead(5000)) return;
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
  }
  ~PrivateBus() {
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-service"));
    daemon_.kill();  // the daemon this test started
    daemon_.waitForFinished(5000);
  }
  const QString& address() const { return address_; }
  // Registers the stand-in service on the bus.
  bool serve(FakeNotifications& fake) {
    QDBusConnection c = QDBusConnection::connectToBus(address_, QStringLiteral("fake-service"));
    return c.registerService(QStringLiteral("org.freedesktop.Notifications")) &&
           c.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake,
                            QDBusConnection::ExportAllSlots);
  }

 private:
  QTemporaryDir dir_;
  QProcess daemon_;
  QString address_;
};

struct Change {
  bool up, wanted, active;
};

TEST(LinkAlert, ALostOrReturningLinkIsToldWhileTheOperatorIsElsewhere) {
  PrivateBus bus;
  if (bus.address().isEmpty()) GTEST_SKIP() << "no dbus-daemon";
  struct Case {
    const char* name;
    std::vector<Change> changes;
    QStringList told;
  };
  const Case cases[] = {
      {"lost and back, elsewhere",
       {{true, true, false}, {false, true, false}, {true, true, false}},
       {"KDW not found!", "KDW connected!"}},
      {"the first connect is not news", {{true, true, false}}, {}},
      {"lost while in the window, back while elsewhere",
       {{true, true, false}, {false, true, true}, {true, true, false}},
       {"KDW connected!"}},
      {"closed by the operator",
       {{true, true, false}, {false, false, false}, {true, true, false}},
       {}},
      {"never up", {{false, true, false}, {false, true, false}}, {}},
  };
  for (const Case& c : cases) {
    FakeNotifications fake;
    ASSERT_TRUE(bus.serve(fake)) << c.name;
    {
      LinkAlert alert(bus.address());
      for (const Change& x : c.changes) alert.linkChanged(x.up, x.wanted, x.active);
      (void)QTest::qWaitFor([&] { return fake.summaries.size() >= c.told.size(); }, 3000);
      QTest::qWait(100);  // nothing more comes
    }
    EXPECT_EQ(fake.summaries, c.told) << c.name;
    if (!c.told.isEmpty()) {
      EXPECT_EQ(fake.lastApp, QStringLiteral("TOMQ")) << c.name;
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-service"));
  }
}

TEST(LinkAlert, SwitchedOffBySettingAndQuietWithoutServiceOrBus) {
  QTemporaryDir dir;
  const QString conf = dir.filePath(QStringLiteral("TOMQ.conf"));
  EXPECT_TRUE(LinkAlert::enabledIn(conf)) << "on by default";
  QFile f(conf);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("[Desktop]\nLinkNotifications=false\n");
  f.close();
  EXPECT_FALSE(LinkAlert::enabledIn(conf));

  PrivateBus bus;
  if (bus.address().isEmpty()) GTEST_SKIP() << "no dbus-daemon";
  {
    FakeNotifications fake;
    ASSERT_TRUE(bus.serve(fake));
    LinkAlert alert(bus.address());
    alert.setEnabled(false);
    alert.linkChanged(true, true, false);
    alert.linkChanged(false, true, false);
    QTest::qWait(200);
    EXPECT_TRUE(fake.summaries.isEmpty()) << "switched off";
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-service"));
  }
  // No service on the bus, then no bus at all: the calls return at once.
  for (const QString& address : {bus.address(), QString()}) {
    LinkAlert alert(address);
    QElapsedTimer t;
    t.start();
    alert.linkChanged(true, true, false);
    alert.linkChanged(false, true, false);
    alert.linkChanged(true, true, false);
    QTest::qWait(200);  // the error answers arrive and are dropped
    EXPECT_LT(t.elapsed(), 2000) << address.toStdString();
  }
}

}  // namespace
}  // namespace tomq::test

#include "link_alert_test.moc"
