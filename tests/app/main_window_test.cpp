// The main window: its controls, start-up from the settings file, the link
// notifications, closing in every link state and a settings file that cannot be written.
#include <QLabel>
#include <QPushButton>
#include <chrono>
#include <thread>

#include "app/message_dialog.h"
#include "app/setup_dialog.h"
#include "tests/app/app_fixture.h"
#include "update/update_dialog.h"

using namespace std::chrono_literals;
using tomq::test::AppFixture;

// Drives the real main window against the simulated KDW, and checks its controls, its settings
// file and its receive task. Each test starts the windows through the fixture, with chosen file
// content and port where these matter, then acts on widgets or the simulator and compares the
// windows, the link state and the file. The link runs on its own task, so whatever depends on it
// is waited for with QTRY macros, while what close() promises is checked directly after it
// returns. The fixture must be started before its windows or link are used.
class MainWindowTest : public QObject {
  Q_OBJECT
  std::unique_ptr<AppFixture> f;

 private slots:
  // Qt Test calls this before each test function and each data row, so no row sees the windows or
  // link of the row before.
  void init() { f = std::make_unique<AppFixture>(); }
  // Runs after a failed check too: QVERIFY and QCOMPARE just return from the test function, and
  // the fixture is still taken down here.
  void cleanup() { f.reset(); }

  void createsTheWindowsInOrder() {
    f->start();
    auto& w = f->w;
    // Pointer comparisons: the main window must refer to the very same dialogs the fixture holds,
    // not to others of the same kind.
    QCOMPARE(w.F_TNX->F_Message, w.F_Message);
    QCOMPARE(w.F_TNX->F_Setup, w.F_Setup);
    QCOMPARE(w.F_TNX->F_Update, w.F_Update);
    QCOMPARE(w.F_TNX->objectName(), QString("F_TNX"));
    QCOMPARE(w.F_Message->objectName(), QString("F_Message"));
    QCOMPARE(w.F_Setup->objectName(), QString("F_Setup"));
    QVERIFY(w.F_TNX->isVisible());
    QVERIFY(!w.F_Setup->isVisible());
    QVERIFY(!w.F_Message->isVisible());
    // The address from the settings file goes to the link at start-up, not into this field; the
    // Setup button fills it later.
    QCOMPARE(w.F_Setup->E_HDD->text(), QString("0.0.0.0"));  // design value
  }

  void controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");  // empty: not checked
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pixelSize");  // 0: not checked
    QTest::newRow("P_QMS") << "P_QMS" << QRect(0, 0, 480, 457) << "" << 0;
    QTest::newRow("P_TNX at the QMS place") << "P_TNX" << QRect(0, 0, 473, 457) << "" << 0;
    QTest::newRow("P_VBK to the right edge") << "P_VBK" << QRect(500 - 446, 0, 450, 529) << "" << 0;
    QTest::newRow("B_Off") << "B_Off" << QRect(20, 464, 130, 56) << "On/Off" << 32;
    QTest::newRow("B_Close") << "B_Close" << QRect(175, 464, 130, 56) << "Close" << 32;
    QTest::newRow("B_Setup") << "B_Setup" << QRect(330, 464, 130, 56) << "Setup" << 32;
    QTest::newRow("LConnect") << "LConnect" << QRect(288, -1, 185, 32) << "KDW not found!" << 24;
    QTest::newRow("Label5") << "Label5" << QRect() << "V_06" << 24;
  }
  void controls() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(int, pixelSize);
    f->start();
    auto* c = f->w.F_TNX->findChild<QWidget*>(name);
    QVERIFY2(c, qPrintable(name));
    // A default QRect is empty, so the Label5 row skips this check; its position is compared in
    // startsNarrowWithThePanelsHidden.
    if (!geometry.isEmpty()) QCOMPARE(c->geometry(), geometry);
    // Reading the text as a Qt property serves labels and buttons alike, with no cast to the
    // widget's own type.
    if (!text.isEmpty()) QCOMPARE(c->property("text").toString(), text);
    if (pixelSize) QCOMPARE(c->font().pixelSize(), pixelSize);
    // A button that takes no focus leaves the keyboard where it was when it is clicked.
    if (qobject_cast<QPushButton*>(c)) QCOMPARE(c->focusPolicy(), Qt::NoFocus);
  }

  void startsNarrowWithThePanelsHidden() {
    f->start();
    auto& m = *f->w.F_TNX;
    QCOMPARE(m.width(), 500);
    QCOMPARE(m.height(), 543);
    QVERIFY(!m.P_QMS->isVisible() && !m.P_TNX->isVisible() && !m.P_VBK->isVisible());
    QVERIFY(m.B_Off->isCheckable());
    QVERIFY(!m.Timer1->isActive());
    // The alignment value also carries vertical bits; the mask leaves just the horizontal part to
    // compare.
    QCOMPARE(m.LConnect->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    QVERIFY(!m.LConnect->wordWrap());
    QCOMPARE(m.Label5->geometry().topLeft(), QPoint(413, 424));
    // The link is wanted from the start, without a click on Connect.
    QVERIFY(f->link().linkWanted());
    QVERIFY(!f->link().closing());
  }

  void startupAppliesTheSettingsFile_data() {
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("freq");
    QTest::addColumn<int>("quality");
    QTest::newRow("no file") << false << QByteArray() << "0.0.0.0" << 0 << 0;
    QTest::newRow("empty") << true << QByteArray() << "0.0.0.0" << 0 << 0;
    QTest::newRow("address only") << true << QByteArray("localhost\r\n") << "localhost" << 0 << 0;
    // The second line is no number, so reading ends there: the 1 on the third line is not applied
    // and the quality stays 0.
    QTest::newRow("x stops the read")
        << true << QByteArray("localhost\r\nx\r\n1\r\n") << "localhost" << 0 << 0;
    // Numbers out of range end up at the nearest limit of the step selector: 7 becomes 2 and -3
    // becomes 0.
    QTest::newRow("7 and -3") << true << QByteArray("localhost\r\n7\r\n-3\r\n") << "localhost" << 2
                              << 0;
    QTest::newRow("four lines, LF")
        << true << QByteArray("localhost\n1\n1\nmore\n") << "localhost" << 1 << 1;
    // A lone CR ends a line as well. The first line is empty, which gives an empty host rather
    // than the default address, and 2 and 1 still count as lines two and three.
    QTest::newRow("empty first line, CR") << true << QByteArray("\r2\r1\r") << "" << 2 << 1;
  }
  void startupAppliesTheSettingsFile() {
    QFETCH(bool, present);
    QFETCH(QByteArray, content);
    QFETCH(QString, host);
    QFETCH(int, freq);
    QFETCH(int, quality);
    // A missing file is passed as nullopt and an empty file as an empty string, so the first two
    // rows take different ways to the same result.
    f->start(present ? std::optional<std::string>(content.toStdString()) : std::nullopt,
             tomq::test::closedPort());
    QCOMPARE(QString::fromStdString(f->tcpcHost()), host);
    QCOMPARE(QString::fromStdString(f->clientHost()), host);
    auto* tbFreq = f->w.F_TNX->stepSelector("TB_Freq");
    auto* tbQu = f->w.F_TNX->stepSelector("TB_Qu");
    QVERIFY(tbFreq && tbQu);
    QCOMPARE(tbFreq->value(), freq);
    QCOMPARE(tbQu->value(), quality);
    QVERIFY(f->errors.messages.isEmpty());
    QVERIFY(f->link().linkWanted());
  }

  void connectsOnItsOwnAndSendsOpenLinkOncePerConnect() {
    f->start();
    QTRY_VERIFY_WITH_TIMEOUT(f->sim.openLinkCount() >= 1, 5000);
    QTRY_COMPARE(f->w.F_TNX->LConnect->text(), QString("KDW connected!"));
    QTRY_COMPARE(f->w.F_Setup->B_Connect->text(), QString("Disconnect"));
    f->sim.dropConnection();
    // The second connection comes without any act on the windows: the link is still wanted, so the
    // receive task connects again.
    QTRY_COMPARE_WITH_TIMEOUT(f->sim.connectionCount(), 2, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(f->sim.openLinkCount() >= 2, 5000);
    QTRY_COMPARE(f->w.F_TNX->LConnect->text(), QString("KDW connected!"));
    // With two connections there must be exactly two open-link frames; a repeated frame on either
    // connection would make the counts differ.
    QCOMPARE(f->sim.openLinkCount(), f->sim.connectionCount());
    // Frames go out at once: the working client sends without Nagle's coalescing.
    std::lock_guard lock(tomq::LinkStateTestAccess::clientLock(f->link()));
    // The receive task uses the same client, so its settings are read with the client lock held.
    QVERIFY(!tomq::LinkStateTestAccess::client(f->link())->settings().UseNagle);
  }

  void closeWritesTheSettings_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("first run") << QByteArray() << "0.0.0.0" << QByteArray("0.0.0.0\r\n0\r\n0\r\n");
    // The address in use wins over the text in the field, and the fourth line of the old file is
    // not written back.
    QTest::newRow("host in use") << QByteArray("localhost\r\n2\r\n1\r\nmore\r\n") << "other"
                                 << QByteArray("localhost\r\n2\r\n1\r\n");
    QTest::newRow("empty host: the field")
        << QByteArray("\r\n1\r\n0\r\n") << "kdw-field" << QByteArray("kdw-field\r\n1\r\n0\r\n");
    QTest::newRow("both empty: the default")
        << QByteArray("\r\n0\r\n1\r\n") << "" << QByteArray("0.0.0.0\r\n0\r\n1\r\n");
  }
  void closeWritesTheSettings() {
    QFETCH(QByteArray, content);
    QFETCH(QString, field);
    QFETCH(QByteArray, written);
    // Empty content stands for no file here, unlike in the start-up test.
    f->start(content.isEmpty() ? std::nullopt : std::optional<std::string>(content.toStdString()),
             tomq::test::closedPort());
    // Set after the start, so that the field and the address in use differ and the written file
    // shows which of them was taken.
    f->w.F_Setup->E_HDD->setText(field);
    QVERIFY(f->w.F_TNX->close());
    // The file is read without waiting: it must be complete when close() returns.
    QCOMPARE(QByteArray::fromStdString(tomq::test::readFile(tomq::settings::kFileName)), written);
    QVERIFY(f->errors.messages.isEmpty());
  }

  // Closing ends the receive task at once in every link state and leaves no link behind.
  void closesFastInEveryLinkState_data() {
    QTest::addColumn<QString>("state");
    QTest::newRow("connected") << "connected";
    QTest::newRow("connecting to a KDW that never answers") << "silent";
    QTest::newRow("connecting, refused") << "refused";
    QTest::newRow("not wanted") << "not wanted";
    QTest::newRow("waiting in the display refresh") << "in refresh";
  }
  void closesFastInEveryLinkState() {
    QFETCH(QString, state);
    // Declared outside the branches so that the listener outlives the close below; if it went
    // earlier, the pending connect attempt could end by itself.
    std::unique_ptr<tomq::test::SilentListener> silent;
    if (state == "silent") {
      silent = std::make_unique<tomq::test::SilentListener>();
      f->start("127.0.0.1\r\n0\r\n0\r\n", silent->port());
      QTest::qWait(150);  // the task is inside its connect attempt now
      QVERIFY(!f->clientConnected());
    } else if (state == "refused") {
      f->start("127.0.0.1\r\n0\r\n0\r\n", tomq::test::closedPort());
      QTest::qWait(50);
    } else {
      f->start();
      QTRY_VERIFY_WITH_TIMEOUT(f->sim.openLinkCount() >= 1, 5000);
      if (state == "not wanted") {
        // Both ends are then waited for, so the close below meets a task that has no connection
        // and wants none.
        f->link().setLinkWanted(false);
        QTRY_VERIFY(!f->sim.clientConnected());
        QTRY_VERIFY(!f->clientConnected());
      }
      if (state == "in refresh") {
        // The KDW goes quiet; a last report, shown, marks the end of what it sent.
        f->sim.setReportInterval(0);
        f->sim.sendCurrentReport(165);
        QTRY_COMPARE_WITH_TIMEOUT(f->w.F_TNX->P_TNX->L_CurrentTNX->text(), QString("165 mA"), 5000);
        // The main thread handles no events from here: once the task has stored the
        // next report, it waits in the display refresh after it and cannot leave.
        const int alive = f->link().aliveCount();
        // This report raises the alive count, which tells the main thread that the task has stored
        // it.
        f->sim.sendPositionReport(7);
        const auto until = std::chrono::steady_clock::now() + 5s;
        // A plain sleep, not qWait: handling events here would let the display refresh finish and
        // free the task. The deadline turns a report that never comes into a failed check instead
        // of a hang.
        while (f->link().aliveCount() == alive && std::chrono::steady_clock::now() < until)
          std::this_thread::sleep_for(1ms);
        QVERIFY(f->link().aliveCount() != alive);
        // The count changes before the task reaches its wait, so it gets a moment to arrive there.
        std::this_thread::sleep_for(20ms);
      }
    }
    // In the refresh case the task waits for this very thread, so closing has to release it rather
    // than just wait for its end.
    QVERIFY(f->w.F_TNX->close());
    QVERIFY(f->link().closing());
    // FormClose waits at most 2000 ms; the task must already be gone when it returns.
    QVERIFY(f->w.F_TNX->receiveTaskFinished());
    QVERIFY(!f->clientConnected());
    QTRY_VERIFY(!f->sim.clientConnected());
    // Taken once the simulator has seen the connection end; any byte arriving in the next 150 ms
    // would change the size.
    const auto bytes = f->sim.receivedBytes().size();
    QTest::qWait(150);
    QCOMPARE(f->sim.receivedBytes().size(), bytes);  // no frame after closing
    QVERIFY(f->errors.messages.isEmpty());
  }

  void unwritableSettingsKeepTheWindowOpen() {
    const std::string old = "127.0.0.1\r\n1\r\n1\r\n";
    f->start(old);
    QTRY_VERIFY_WITH_TIMEOUT(f->sim.openLinkCount() >= 1, 5000);
    f->w.F_Setup->E_HDD->setText("some-longer-address");
    {
      // The limit lasts for this block alone, so the first close fails to write and the later one
      // succeeds.
      tomq::test::FileSizeLimit limit;
      QVERIFY(!f->w.F_TNX->close());
    }
    QCOMPARE(f->errors.messages.size(), 1);
    QVERIFY(!f->errors.messages[0].isEmpty());
    // A refused close must change nothing: the window, the task, the old file and the connection
    // are all checked to be as before.
    QVERIFY(f->w.F_TNX->isVisible());
    QVERIFY(!f->link().closing());
    QVERIFY(!f->w.F_TNX->receiveTaskFinished());
    QCOMPARE(tomq::test::readFile(tomq::settings::kFileName), old);
    QVERIFY(f->sim.clientConnected());
    // The link keeps running and a later close succeeds.
    f->sim.dropConnection();  // the refresh after the loss needs the event loop
    // A second open-link frame proves that the receive task still runs and reconnects after the
    // refused close.
    QTRY_VERIFY_WITH_TIMEOUT(f->sim.openLinkCount() >= 2, 5000);
    QVERIFY(f->w.F_TNX->close());
    QVERIFY(f->w.F_TNX->receiveTaskFinished());
  }

  // The closing for a termination signal does not stop at a failed write: it reports
  // the failure to its caller instead of a message box and ends the link, also when
  // it runs while the failure box of the Close button is open.
  void terminationClosesDespiteAFailedWrite_data() {
    QTest::addColumn<bool>("duringCloseBox");
    QTest::newRow("window open") << false;
    QTest::newRow("while the Close button's failure is shown") << true;
  }
  void terminationClosesDespiteAFailedWrite() {
    QFETCH(bool, duringCloseBox);
    const std::string old = "127.0.0.1\r\n1\r\n1\r\n";
    f->start(old);
    QTRY_VERIFY_WITH_TIMEOUT(f->sim.openLinkCount() >= 1, 5000);
    f->w.F_Setup->E_HDD->setText("some-longer-address");
    std::string failure;
    int shown = 0;
    {
      tomq::test::FileSizeLimit limit;
      if (duringCloseBox) {
        // Stands in for the failure box: the termination close runs inside the display call, while
        // close() is still on the stack. The former display is kept and put back afterwards.
        auto before = tomq::setErrorDisplay([&](const QString&) {
          ++shown;
          failure = f->w.F_TNX->closeForTermination();
        });
        f->w.F_TNX->close();
        tomq::setErrorDisplay(std::move(before));
      } else {
        failure = f->w.F_TNX->closeForTermination();
      }
    }
    // One call at most: the nested termination close must not report its own failed write through
    // the display again.
    QCOMPARE(shown, duringCloseBox ? 1 : 0);
    QVERIFY(f->errors.messages.isEmpty());
    QVERIFY(failure.find(tomq::settings::kFileName) != std::string::npos);
    QVERIFY(!f->w.F_TNX->isVisible());
    QVERIFY(f->link().closing());
    QVERIFY(f->w.F_TNX->receiveTaskFinished());
    QVERIFY(!f->clientConnected());
    QCOMPARE(tomq::test::readFile(tomq::settings::kFileName), old);
  }

  void setupWithoutFileShowsTheMessageFirst() {
    f->start();
    // The default start has a settings file, so it is removed here to make the Setup button find
    // none.
    std::remove(tomq::settings::kFileName);
    f->w.F_Setup->E_HDD->setText("kept");
    bool seen = false;
    // Queued before the click, because the click does not return while the modal message is open;
    // the timer fires in the message's own event loop.
    QTimer::singleShot(0, [&] {
      auto* m = f->w.F_Message;
      // The findings go into a variable, since a failed QVERIFY in the lambda would only leave the
      // lambda, with the message still open and the test blocked.
      seen = m->isVisible() && QApplication::activeModalWidget() == m &&
             m->Message->text() == "No KDW3.CFG file found!" && m->B_OK->isVisible() &&
             !m->B_Shutdown->isVisible() && !m->B_Cancel->isVisible() && !f->w.F_Setup->isVisible();
      QTest::mouseClick(m->B_OK, Qt::LeftButton);
    });
    QTest::mouseClick(f->w.F_TNX->B_Setup, Qt::LeftButton);
    QVERIFY(seen);
    QVERIFY(!f->w.F_Message->isVisible());
    QVERIFY(f->w.F_Setup->isVisible());
    QVERIFY(!f->w.F_Setup->isModal());
    QCOMPARE(f->w.F_Setup->E_HDD->text(), QString("kept"));
  }

  // A first start, without KDW3.CFG: the status line says where the address goes, until
  // Setup is opened; a start with the file says nothing there.
  void firstStartSaysToOpenSetup() {
    f->start(std::nullopt);
    QCOMPARE(f->w.F_TNX->L_Note->text(), QString(tomq::TF_TNX::kFirstStartHint));
    QVERIFY(f->w.F_TNX->L_Note->isVisible());
    // Without this queued click on OK, the message about the missing file would hold the Setup
    // click below for good.
    QTimer::singleShot(0, [&] { QTest::mouseClick(f->w.F_Message->B_OK, Qt::LeftButton); });
    QTest::mouseClick(f->w.F_TNX->B_Setup, Qt::LeftButton);
    QVERIFY(f->w.F_TNX->L_Note->text().isEmpty());
    // The old fixture is destroyed first; assigning the new one directly would build it while the
    // old one still exists.
    f.reset();
    f = std::make_unique<AppFixture>();
    f->start();
    QVERIFY(f->w.F_TNX->L_Note->text().isEmpty());
  }

  void setupReadsTheAddressFromTheFile() {
    f->start();
    // Written after the start, so the address can reach the field only through the Setup button's
    // own read of the file.
    tomq::test::writeFile(tomq::settings::kFileName, "localhost\r\n0\r\n0\r\n");
    QTest::mouseClick(f->w.F_TNX->B_Setup, Qt::LeftButton);
    QVERIFY(f->w.F_Setup->isVisible());
    QVERIFY(!f->w.F_Message->isVisible());
    QCOMPARE(f->w.F_Setup->E_HDD->text(), QString("localhost"));
    QCOMPARE(f->tcpcHost(), std::string("127.0.0.1"));  // not applied before Connect or Close
  }

  void closeButtonClosesTheWindow() {
    f->start();
    QTest::mouseClick(f->w.F_TNX->B_Close, Qt::LeftButton);
    QVERIFY(!f->w.F_TNX->isVisible());
    QVERIFY(f->link().closing());
  }
};

TOMQ_TEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
#include "tests/support/link_access.h"
