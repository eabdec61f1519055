// The program as a whole: its command line, the missing display, the ending on
// SIGTERM through the ordinary closing, and the standard error display.
#include <signal.h>

#include <QProcess>
#include <QtTest>

#include "app/error_display.h"
#include "app/settings_file.h"
#include "sim/kdw_sim.h"
#include "tests/app/work_dir.h"

using namespace std::chrono_literals;

#if defined(__SANITIZE_THREAD__)
// This test starts the program from a process that has threads; the options of the
// environment (halt_on_error ...) still apply on top of this one.
extern "C" const char* __tsan_default_options() { return "die_after_fork=0"; }
#endif

namespace {

class Thrower : public QObject {
 public:
  enum class What { StdError, Other };
  explicit Thrower(What w) : what_(w) {}
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) {
      if (what_ == What::StdError) throw std::runtime_error("handler failed");
      throw 42;
    }
    return QObject::event(e);
  }

 private:
  What what_;
};

QProcessEnvironment environment(bool display) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.remove("QT_QPA_PLATFORM");
  if (display) env.insert("QT_QPA_PLATFORM", "offscreen");
  return env;
}

}  // namespace

class EntryTest : public QObject {
  Q_OBJECT

 private slots:
  void commandLine_data() {
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("expected");
    QTest::newRow("help") << "--help" << "Usage: tomq";
    QTest::newRow("version") << "--version" << "tomq ";
  }
  void commandLine() {
    QFETCH(QString, argument);
    QFETCH(QString, expected);
    QProcess p;
    p.setProcessEnvironment(environment(false));  // no display needed for these
    p.start(TOMQ_BINARY, {argument});
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(QString::fromLocal8Bit(p.readAllStandardOutput()).startsWith(expected));
  }

  void withoutDisplayItSaysSoAndFails() {
    QProcess p;
    p.setProcessEnvironment(environment(false));
    p.start(TOMQ_BINARY, {});
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QVERIFY(p.exitCode() != 0);
    QVERIFY(QString::fromLocal8Bit(p.readAllStandardError()).contains("display"));
  }

  // SIGTERM (desktop logout) runs the ordinary closing: the settings are written,
  // the link is closed and the exit code is 0.
  void sigtermClosesTheMainWindow_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
  }
  void sigtermClosesTheMainWindow() {
    QFETCH(int, signal);
    tomq::test::WorkDir dir;
    tomq::sim::KdwSim sim;
    sim.start();
    tomq::test::writeFile(tomq::settings::kFileName, "127.0.0.1\r\n2\r\n1\r\nextra\r\n");
    QProcess p;
    auto env = environment(true);
    env.insert("TOMQ_KDW_PORT", QString::number(sim.port()));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(QString::fromStdString(dir.path().string()));
    p.start(TOMQ_BINARY, {});
    QVERIFY(p.waitForStarted(10000));
    QVERIFY(sim.waitForOpenLinks(1, 10s));
    ::kill(static_cast<pid_t>(p.processId()), signal);
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(tomq::test::readFile(tomq::settings::kFileName), std::string("127.0.0.1\r\n2\r\n1\r\n"));
    QTRY_VERIFY(!sim.clientConnected());
  }

  void errorsEscapingAHandlerAreShownAndTheProgramGoesOn() {
    QStringList shown;
    auto old = tomq::setErrorDisplay([&](const QString& m) { shown.append(m); });
    Thrower a(Thrower::What::StdError);
    Thrower b(Thrower::What::Other);
    QCoreApplication::postEvent(&a, new QEvent(QEvent::User));
    QCoreApplication::postEvent(&b, new QEvent(QEvent::User));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(shown, QStringList({"handler failed", ""}));
    QVERIFY(tomq::runHandler([] {}));
    QVERIFY(!tomq::runHandler([] { throw std::logic_error("x"); }));
    QCOMPARE(shown.size(), 3);
    tomq::setErrorDisplay(std::move(old));
  }
};

int main(int argc, char** argv) {
  tomq::TomqApplication app(argc, argv);
  EntryTest tc;
  return QTest::qExec(&tc, argc, argv);
}
#include "entry_test.moc"
