// The program as a whole: its command line, the missing display, the ending on
// SIGTERM through the ordinary closing (also when the settings cannot be written),
// and the standard error display.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include "app/error_display.h"
#include "app/settings_file.h"
#include "sim/kdw_sim.h"
#include "tests/app/file_helpers.h"
#include "tests/support/qtest_main.h"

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

// True when the thread whose status file this is keeps SIGTERM and SIGINT blocked.
bool blocksTermSignals(const QString& statusPath) {
  QFile status(statusPath);
  if (!status.open(QIODevice::ReadOnly)) return false;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (!line.startsWith("SigBlk:")) continue;
    const qulonglong blocked = line.mid(7).trimmed().toULongLong(nullptr, 16);
    const qulonglong wanted = (1ull << (SIGTERM - 1)) | (1ull << (SIGINT - 1));
    return (blocked & wanted) == wanted;
  }
  return false;
}

// True once the process has taken the termination signals over (its main thread
// blocks them and reads them from a descriptor).
bool takesTermSignals(qint64 pid) {
  return blocksTermSignals(QStringLiteral("/proc/%1/status").arg(pid));
}

// The threads of the process that could take a termination signal themselves.
QStringList threadsTakingTermSignals(qint64 pid) {
  QStringList open;
  const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
  for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    if (!blocksTermSignals(tasks.filePath(tid + "/status"))) open << tid;
  }
  return open;
}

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
    QTest::newRow("help") << "--help"
                          << "Usage: tomq";
    QTest::newRow("version") << "--version"
                             << "tomq ";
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

  // Station options: a malformed one is named and nothing starts; --help shows examples.
  void stationOptions_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");
    QTest::newRow("bad port") << QStringList{"--rotctld", "45x"}
                              << "--rotctld needs [ADDRESS:]PORT";
    QTest::newRow("missing value") << QStringList{"--rigctld"} << "--rigctld needs [ADDRESS:]PORT";
    QTest::newRow("bad UDP port") << QStringList{"--rotor-udp", "70000"}
                                  << "--rotor-udp needs [ADDRESS:]PORT";
    QTest::newRow("port 0") << QStringList{"--follow=radio:0"} << "--follow needs HOST[:PORT]";
  }
  void stationOptions() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    QProcess p;
    p.setProcessEnvironment(environment(true));
    p.start(TOMQ_BINARY, arguments);
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 2);
    QVERIFY(QString::fromLocal8Bit(p.readAllStandardError()).contains(expected));
    p.start(TOMQ_BINARY, {"--help"});
    QVERIFY(p.waitForFinished(10000));
    const QString help = QString::fromLocal8Bit(p.readAllStandardOutput());
    QVERIFY(help.contains("rotctl -m 2 -r 127.0.0.1:4533 P 45 0"));
    QVERIFY(help.contains("rigctl -m 2 -r 127.0.0.1:4532 F 7100000"));
    QVERIFY(help.contains("tomq --follow 127.0.0.1:4532"));
  }

  // A wrong command line ends the program with status 2 and a message naming what
  // is wrong, before a display is looked for; the toolkit's own options pass.
  void wrongCommandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("expected");
    QTest::newRow("misspelt option")
        << QStringList{"--rotctl", "4533"} << 2 << "unknown option --rotctl";
    QTest::newRow("unknown after a good one")
        << QStringList{"--rotctld", "4533", "--wbe", "8080"} << 2 << "unknown option --wbe";
    QTest::newRow("missing value at the end")
        << QStringList{"--trace"} << 2 << "--trace needs a file name";
    QTest::newRow("value taken by the next option")
        << QStringList{"--follow", "--web", "8080"} << 2 << "--follow needs HOST[:PORT]";
    QTest::newRow("empty value") << QStringList{"--web-key="} << 2 << "--web-key needs FILE";
    QTest::newRow("public origin without --web")
        << QStringList{"--web-origin", "https://station.example.org"} << 2
        << "--web-origin needs --web";
    QTest::newRow("public origin with a path")
        << QStringList{"--web", "8080", "--web-origin", "https://station.example.org/tomq"} << 2
        << "--web-origin needs http:// or https://";
    QTest::newRow("public origin of another scheme")
        << QStringList{"--web", "8080", "--web-origin", "ftp://station.example.org"} << 2
        << "--web-origin needs http:// or https://";
    QTest::newRow("value for a switch")
        << QStringList{"--version=2"} << 2 << "--version takes no value";
    QTest::newRow("misspelt option of the service")
        << QStringList{"--headless", "--rotctl", "4533"} << 2 << "unknown option --rotctl";
    QTest::newRow("stray argument") << QStringList{"4533"} << 2 << "unexpected argument 4533";
    QTest::newRow("working folder that cannot be made")
        << QStringList{"--workdir", "/proc/tomq"} << 2 << "--workdir: cannot make /proc/tomq";
    QTest::newRow("broker not an MQTT URL")
        << QStringList{"--mqtt", "http://broker"} << 2 << "--mqtt needs mqtt://HOST[:PORT]";
    QTest::newRow("broker port 0")
        << QStringList{"--mqtt=mqtt://broker:0"} << 2 << "--mqtt needs mqtt://HOST[:PORT]";
    QTest::newRow("topic prefix with a wildcard")
        << QStringList{"--mqtt", "mqtt://broker", "--mqtt-prefix", "tomq/#"} << 2
        << "--mqtt-prefix needs topic levels";
    QTest::newRow("CA file for a plain broker")
        << QStringList{"--mqtt", "mqtt://broker", "--mqtt-ca", "/etc/hostname"} << 2
        << "--mqtt-ca FILE goes with an mqtts:// broker";
    QTest::newRow("CA file that cannot be read")
        << QStringList{"--mqtt", "mqtts://broker", "--mqtt-ca", "/nonexistent.pem"} << 2
        << "--mqtt-ca /nonexistent.pem cannot be read";
    QTest::newRow("broker option without the broker")
        << QStringList{"--mqtt-publish-only"} << 2 << "need --mqtt";
    QTest::newRow("toolkit option without its value")
        << QStringList{"-style"} << 2 << "-style needs a value";
    QTest::newRow("toolkit options pass")
        << QStringList{"-style", "Fusion", "--reverse", "--version"} << 0 << "";
  }
  void wrongCommandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QString, expected);
    QProcess p;
    p.setProcessEnvironment(environment(false));
    p.start(TOMQ_BINARY, arguments);
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), status);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QVERIFY2(err.contains(expected), qPrintable(err));
  }

  // The memories' file actions run without a display: the import reports each line it
  // did not take, the export writes what the import took, and a missing file is status 2.
  void memoriesImportAndExportWithoutADisplay() {
    tomq::test::WorkDir dir;
    QFile csv("in.csv");
    QVERIFY(csv.open(QIODevice::WriteOnly));
    csv.write("name;instrument;kHz;attenuatorDb\nBeacon;VBK;14100;12,5\nHigh;QMS;12000;\n");
    csv.close();
    QProcessEnvironment env = environment(false);
    env.insert("XDG_CONFIG_HOME", QDir::currentPath() + "/config");
    const auto run = [&](const QStringList& args, int status) {
      QProcess p;
      p.setProcessEnvironment(env);
      p.start(TOMQ_BINARY, args);
      if (!p.waitForFinished(10000)) return QString("did not end");
      if (p.exitCode() != status) return QString("status %1").arg(p.exitCode());
      return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    };
    const QString imported = run({"--import-memories", "in.csv"}, 1);
    QVERIFY2(imported.contains("1 memory imported"), qPrintable(imported));
    QVERIFY2(imported.contains("in.csv:3: not taken: frequency 12000 kHz out of the QMS's range"),
             qPrintable(imported));
    QVERIFY(QFile::exists("config/TOMQ/TOMQ.conf"));
    const QString exported = run({"--export-memories", "-"}, 0);
    QVERIFY2(exported.contains("Beacon,VBK,14100,,12.5,false,,"), qPrintable(exported));
    QVERIFY(run({"--import-memories", "missing.csv"}, 2).contains("Cannot read missing.csv"));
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
    p.start(TOMQ_BINARY, {"--trace", "trace.txt"});
    QVERIFY(p.waitForStarted(10000));
    QVERIFY(sim.waitForOpenLinks(1, 10s));
    // No thread but the main thread may take the signal: one that a worker took
    // could wait there unseen (a checking build holds a signal back until the
    // thread's next library call, and a sleeping worker makes none).
    const QStringList open = threadsTakingTermSignals(p.processId());
    QVERIFY2(open.isEmpty(), qPrintable("threads taking the signal: " + open.join(' ')));
    ::kill(static_cast<pid_t>(p.processId()), signal);
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(tomq::test::readFile(tomq::settings::kFileName),
             std::string("127.0.0.1\r\n2\r\n1\r\n"));
    QTRY_VERIFY(!sim.clientConnected());
  }

  // The menu entry's --workdir: a folder under the home folder, made at the first
  // start, where the program reads and writes KDW3.CFG instead of the folder it was
  // started in.
  void workdirKeepsTheSettingsInItsFolder() {
    tomq::test::WorkDir dir;
    tomq::sim::KdwSim sim;
    sim.start();
    const std::filesystem::path home = dir.path() / "home";
    std::filesystem::create_directories(home);
    QProcess p;
    auto env = environment(true);
    env.insert("HOME", QString::fromStdString(home.string()));
    env.insert("TOMQ_KDW_PORT", QString::number(sim.port()));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(QString::fromStdString(dir.path().string()));
    p.start(TOMQ_BINARY, {"--workdir", "~/.local/share/TOMQ"});
    QVERIFY(p.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(takesTermSignals(p.processId()), 10000);
    ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(
        std::filesystem::is_regular_file(home / ".local/share/TOMQ" / tomq::settings::kFileName));
    QVERIFY(!std::filesystem::exists(dir.path() / tomq::settings::kFileName));
    QVERIFY(!std::filesystem::exists(home / tomq::settings::kFileName));
  }

  // A termination signal ends the program also when the settings cannot be written
  // (the Close button keeps the window open then): the failure goes to standard
  // error, the exit status is 1 and the old file stays whole. A second signal adds
  // nothing (before, each one stacked another message box and the program hung).
  void signalEndsTheProgramWhenTheSettingsCannotBeWritten_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("signal");
    QTest::newRow("folder named KDW3.CFG, SIGTERM") << "folder" << int(SIGTERM);
    QTest::newRow("full disk, SIGTERM") << "full disk" << int(SIGTERM);
    QTest::newRow("full disk, SIGINT") << "full disk" << int(SIGINT);
    QTest::newRow("read-only working folder, SIGTERM") << "read-only" << int(SIGTERM);
  }
  void signalEndsTheProgramWhenTheSettingsCannotBeWritten() {
    QFETCH(QString, fault);
    QFETCH(int, signal);
    if (fault == "read-only" && ::geteuid() == 0) QSKIP("root writes into a read-only folder");
    tomq::test::WorkDir dir;
    tomq::sim::KdwSim sim;
    sim.start();
    const std::string old = "127.0.0.1\r\n2\r\n1\r\n";
    if (fault == "folder") {
      std::filesystem::create_directory(tomq::settings::kFileName);
    } else {
      tomq::test::writeFile(tomq::settings::kFileName, old);
    }
    QProcess p;
    auto env = environment(true);
    env.insert("TOMQ_KDW_PORT", QString::number(sim.port()));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(QString::fromStdString(dir.path().string()));
    if (fault == "full disk") {
      p.setChildProcessModifier([] {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{4, 4};  // no file of the program grows beyond a few bytes
        ::setrlimit(RLIMIT_FSIZE, &lim);
      });
    }
    if (fault == "read-only") ::chmod(dir.path().c_str(), 0555);
    p.start(TOMQ_BINARY, {});
    QVERIFY(p.waitForStarted(10000));
    // Only a readable file names the KDW; a signal that comes before the program has
    // taken the signals over would end it the default way.
    if (fault != "folder") QVERIFY(sim.waitForOpenLinks(1, 10s));
    QTRY_VERIFY_WITH_TIMEOUT(takesTermSignals(p.processId()), 10000);
    ::kill(static_cast<pid_t>(p.processId()), signal);
    ::kill(static_cast<pid_t>(p.processId()), signal);
    QVERIFY(p.waitForFinished(10000));
    ::chmod(dir.path().c_str(), 0755);
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 1);
    const QStringList err = QString::fromLocal8Bit(p.readAllStandardError())
                                .split('\n', Qt::SkipEmptyParts)
                                .filter("tomq: ");
    QCOMPARE(err.size(), 1);
    QVERIFY2(err[0].contains(tomq::settings::kFileName), qPrintable(err[0]));
    if (fault == "folder") {
      QVERIFY(std::filesystem::is_directory(tomq::settings::kFileName));
    } else {
      QCOMPARE(tomq::test::readFile(tomq::settings::kFileName), old);
      QTRY_VERIFY(!sim.clientConnected());
    }
    QCOMPARE(tomq::test::entriesIn(dir.path()), std::size_t(1));  // no temporary file left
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

TOMQ_TEST_MAIN(EntryTest)
#include "entry_test.moc"
