// The setup dialog: its controls, Connect / Disconnect against the simulated KDW,
// the connect progress, Close with its settings write, and the way to the update dialog.
#include "app/setup_dialog.h"

#include "tests/app/app_fixture.h"
#include "update/update_dialog.h"

using namespace std::chrono_literals;
using tomq::test::AppFixture;

class SetupDialogTest : public QObject {
  Q_OBJECT
  std::unique_ptr<AppFixture> f;
  // Not owned: it points to the fixture's dialog and is valid only between a start helper and
  // cleanup.
  tomq::TF_Setup* s = nullptr;

  // The link is wanted but never comes up, so the dialog stays in its unconnected state with no
  // limit on time.
  void startRefused() {
    f->start("127.0.0.1\r\n0\r\n0\r\n", tomq::test::closedPort());
    s = f->w.F_Setup;
    s->E_HDD->setText("127.0.0.1");  // as the Setup button reads it from the file
  }
  void startConnected() {
    f->start();
    s = f->w.F_Setup;
    s->E_HDD->setText("127.0.0.1");
    // The simulator sees the open-link frame before the dialog has been updated, so the button
    // text is awaited separately.
    QTRY_VERIFY_WITH_TIMEOUT(f->sim.openLinkCount() >= 1, 5000);
    QTRY_COMPARE(s->B_Connect->text(), QString("Disconnect"));
  }

 private slots:
  void init() { f = std::make_unique<AppFixture>(); }
  void cleanup() {
    f.reset();
    s = nullptr;
  }

  void controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");  // empty: only the position is checked
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pixelSize");
    QTest::newRow("Label1") << "Label1" << QRect(8, -6, 217, 47) << QPoint() << "TNX Setup" << 36;
    QTest::newRow("Label2") << "Label2" << QRect() << QPoint(17, 55) << "KDW Name_S/N:" << 24;
    QTest::newRow("E_HDD") << "E_HDD" << QRect(216, 52, 305, 41) << QPoint() << "" << 24;
    QTest::newRow("Label3") << "Label3" << QRect() << QPoint(17, 119) << "Alive Counter:" << 24;
    QTest::newRow("LCnt") << "LCnt" << QRect() << QPoint(185, 119) << "0" << 24;
    QTest::newRow("Label4") << "Label4" << QRect() << QPoint(393, 119) << "Version:" << 24;
    QTest::newRow("LVer") << "LVer" << QRect() << QPoint(489, 119) << "XX" << 24;
    QTest::newRow("PB_Con") << "PB_Con" << QRect(20, 176, 501, 20) << QPoint() << "" << 0;
    QTest::newRow("B_Connect") << "B_Connect" << QRect(20, 216, 149, 60) << QPoint() << "Connect"
                               << 28;
    QTest::newRow("B_Close") << "B_Close" << QRect(191, 216, 154, 60) << QPoint() << "Close" << 28;
    QTest::newRow("B_Update") << "B_Update" << QRect(367, 216, 154, 60) << QPoint() << "Update"
                              << 28;
  }
  void controls() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QPoint, position);
    QFETCH(QString, text);
    QFETCH(int, pixelSize);
    startRefused();
    auto* c = s->findChild<QWidget*>(name);
    QVERIFY2(c, qPrintable(name));
    // In the dialog's coordinates, whatever holds the control.
    const QPoint at = c->mapTo(s, QPoint(0, 0));
    if (!geometry.isEmpty())
      QCOMPARE(QRect(at, c->size()), geometry);
    else
      QCOMPARE(at, position);
    if (!text.isEmpty()) QCOMPARE(c->property("text").toString(), text);
    if (pixelSize) QCOMPARE(c->font().pixelSize(), pixelSize);
    if (qobject_cast<QPushButton*>(c)) QCOMPARE(c->focusPolicy(), Qt::NoFocus);
  }

  void dialogShape() {
    startRefused();
    QCOMPARE(s->size(), QSize(541, 311));
    QVERIFY(s->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!(s->windowFlags() & Qt::WindowCloseButtonHint));
    // The step of the bar depends on this interval: with a tick each 100 ms, a time-out of T ms
    // has T / 100 ticks, and 100 percent over those ticks is 10000 / T.
    QCOMPARE(s->Timer1->interval(), 100);
    QVERIFY(!s->Timer1->isActive());
    QCOMPARE(s->PB_Con->minimum(), 0);
    QCOMPARE(s->PB_Con->maximum(), 100);
    QCOMPARE(s->E_HDD->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
  }

  void onlyItsCloseButtonOrItsKeyClosesIt() {
    startRefused();
    s->show();
    QVERIFY(!s->close());
    QVERIFY(s->isVisible());
    QTest::mouseClick(s->B_Close, Qt::LeftButton);
    QVERIFY(!s->isVisible());
    // Escape is the Close button's key: it closes the dialog as the button does.
    s->show();
    QApplication::setActiveWindow(s);
    // The key acts only in the active window, so the test waits until the dialog has become
    // active.
    QVERIFY(QTest::qWaitForWindowActive(s));
    QTest::keyClick(s, Qt::Key_Escape);
    QTRY_VERIFY(!s->isVisible());
  }

  // The dialog takes the keyboard as it appears, and its address field is open for
  // typing while the link is down. A key chord meant for a button (the main window's
  // Alt+O, the dialog's own Alt+C and Alt+U, any other Alt+letter) never becomes part
  // of the address, so Close never saves and applies an address nobody typed; plain
  // typing still edits it, and the dialog's keys still press their buttons.
  void keyChordsNeverEditTheAddress() {
    startRefused();
    s->show();
    QApplication::setActiveWindow(s);
    QVERIFY(QTest::qWaitForWindowActive(s));
    s->E_HDD->setFocus();
    QTRY_VERIFY(s->E_HDD->hasFocus());
    for (const Qt::Key key : {Qt::Key_O, Qt::Key_X, Qt::Key_5, Qt::Key_C})
      QTest::keyClick(s->E_HDD, key, Qt::AltModifier);
    QCOMPARE(s->E_HDD->text(), QString("127.0.0.1"));
    QTRY_VERIFY(s->Timer1->isActive());  // Alt+C pressed Connect
    QTest::keyClick(s->E_HDD, Qt::Key_End);
    QTest::keyClicks(s->E_HDD, "5");
    QCOMPARE(s->E_HDD->text(), QString("127.0.0.15"));
    QTest::keyClick(s->E_HDD, Qt::Key_Backspace);
    QTest::mouseClick(s->B_Close, Qt::LeftButton);
    QCOMPARE(f->tcpcHost(), std::string("127.0.0.1"));
  }

  // The bar rises by 10000 / connect time-out per tick and empties on the tick after it is full.
  void progressFillsThenEmpties_data() {
    // The division is an integer one. For 3000 ms the step is 3, so 33 ticks give 99 and the 34th
    // is cut off at 100; for 30000 ms it is 0 and the bar stays empty.
    QTest::addColumn<int>("timeout");
    QTest::addColumn<int>("ticksToFull");
    QTest::newRow("design time-out 3000 ms: step 3") << 3000 << 34;
    QTest::newRow("1000 ms: step 10") << 1000 << 10;
    QTest::newRow("30000 ms: step 0 never fills") << 30000 << -1;
  }
  void progressFillsThenEmpties() {
    QFETCH(int, timeout);
    QFETCH(int, ticksToFull);
    startRefused();
    {
      std::lock_guard lock(tomq::LinkStateTestAccess::clientLock(f->link()));
      // The time-out is set in the client itself, under its lock, as the tick works out its step
      // from there.
      tomq::LinkStateTestAccess::client(f->link())->settings().ConnectTimeout = timeout;
    }
    s->Timer1->start();
    s->Timer1->stop();  // ticks are driven by hand below
    if (ticksToFull < 0) {
      s->Timer1Timer();
      QCOMPARE(s->PB_Con->value(), 0);
      return;
    }
    const int step = 10000 / timeout;
    for (int i = 1; i < ticksToFull; ++i) {
      s->Timer1Timer();
      QCOMPARE(s->PB_Con->value(), i * step);
    }
    // The timer runs again so that its stop can be seen: it must still be active at 100 and be
    // stopped by the tick that empties the bar.
    s->Timer1->start();
    s->Timer1Timer();
    QCOMPARE(s->PB_Con->value(), 100);
    QVERIFY(s->Timer1->isActive());
    s->Timer1Timer();
    QCOMPARE(s->PB_Con->value(), 0);
    QVERIFY(!s->Timer1->isActive());
  }

  void connectedThenDisconnectThenConnectAgain() {
    startConnected();
    auto& m = *f->w.F_TNX;
    QCOMPARE(s->PB_Con->value(), 100);
    QVERIFY(!s->Timer1->isActive());
    QVERIFY(!s->E_HDD->isEnabled());
    // Shows panels and widens the window by hand, so that the disconnect has something to hide and
    // a width to bring back to 500.
    m.P_TNX->show();
    m.P_VBK->show();
    m.resize(966, m.height());
    // A made-up version, so that the return to "XX" is a visible change.
    s->LVer->setText("5A");

    QTest::mouseClick(s->B_Connect, Qt::LeftButton);  // "Disconnect"
    // The wish and the panels change within the click itself; the end of the connection follows
    // later and is awaited.
    QVERIFY(!f->link().linkWanted());
    QVERIFY(!m.P_QMS->isVisible() && !m.P_TNX->isVisible() && !m.P_VBK->isVisible());
    QCOMPARE(m.width(), 500);
    QTRY_VERIFY(!f->sim.clientConnected());
    QTRY_COMPARE(s->B_Connect->text(), QString("Connect"));
    QCOMPARE(m.LConnect->text(), QString("KDW not found!"));
    QVERIFY(s->E_HDD->isEnabled());
    QCOMPARE(s->LVer->text(), QString("XX"));

    // Another name for the same machine: the simulator is still reached, and the change of host
    // can be seen.
    s->E_HDD->setText("localhost");
    s->Timer1->stop();
    QTest::mouseClick(s->B_Connect, Qt::LeftButton);  // "Connect"
    QVERIFY(f->link().linkWanted());
    QCOMPARE(f->tcpcHost(), std::string("localhost"));
    QTRY_VERIFY_WITH_TIMEOUT(f->sim.openLinkCount() >= 2, 5000);
    QTRY_COMPARE(s->B_Connect->text(), QString("Disconnect"));
    QCOMPARE(f->clientHost(), std::string("localhost"));
    QCOMPARE(s->PB_Con->value(), 100);
    QVERIFY(!s->Timer1->isActive());
    QCOMPARE(m.LConnect->text(), QString("KDW connected!"));
  }

  // The KDW goes away while the link is wanted: the main window says so, the setup
  // dialog offers Connect again with an empty bar, no version and the address free to
  // change, and the link stays wanted; when the KDW is back, both show the link again.
  void unwantedLinkLossIsShownInBothWindows() {
    startConnected();
    auto& m = *f->w.F_TNX;
    QTRY_COMPARE(m.LConnect->text(), QString("KDW connected!"));
    // Waits for a version to arrive first. Without this, the later check for "XX" could pass on
    // the initial text.
    QTRY_VERIFY(s->LVer->text() != "XX");
    // Refusing has to be set before the drop, or the link could be back before the loss is seen.
    f->sim.setRefuseConnections(true);
    f->sim.dropConnection();
    QTRY_COMPARE_WITH_TIMEOUT(m.LConnect->text(), QString("KDW not found!"), 5000);
    QTRY_COMPARE(s->B_Connect->text(), QString("Connect"));
    QCOMPARE(s->PB_Con->value(), 0);
    QTRY_COMPARE(s->LVer->text(), QString("XX"));
    QVERIFY(s->E_HDD->isEnabled());
    QVERIFY(f->link().linkWanted());
    QVERIFY(f->errors.messages.isEmpty());
    f->sim.setRefuseConnections(false);
    QTRY_VERIFY_WITH_TIMEOUT(f->sim.openLinkCount() >= 2, 5000);
    QTRY_COMPARE(m.LConnect->text(), QString("KDW connected!"));
    QTRY_COMPARE(s->B_Connect->text(), QString("Disconnect"));
    QCOMPARE(s->PB_Con->value(), 100);
    QVERIFY(!s->E_HDD->isEnabled());
  }

  void connectTwiceKeepsRising() {
    startRefused();
    // Cleared so that the first click has to set the wish again; start-up had already set it.
    f->link().setLinkWanted(false);
    QTest::mouseClick(s->B_Connect, Qt::LeftButton);
    QVERIFY(f->link().linkWanted());
    s->Timer1->stop();
    s->Timer1Timer();
    s->Timer1Timer();
    // Two ticks of 3 at the default time-out of 3000 ms. After the second click one more tick must
    // give 9: a click that emptied the bar would give 3.
    QCOMPARE(s->PB_Con->value(), 6);
    QTest::mouseClick(s->B_Connect, Qt::LeftButton);
    QVERIFY(f->link().linkWanted());
    QVERIFY(s->Timer1->isActive());
    QCOMPARE(s->B_Connect->text(), QString("Connect"));
    s->Timer1Timer();
    QCOMPARE(s->PB_Con->value(), 9);
  }

  void closeWritesAndAppliesTheField_data() {
    QTest::addColumn<QString>("field");
    QTest::newRow("address") << "localhost";
    // Here an empty field is written and applied as it is. Closing the main window behaves
    // differently and falls back to 0.0.0.0.
    QTest::newRow("empty is kept") << "";
  }
  void closeWritesAndAppliesTheField() {
    QFETCH(QString, field);
    startRefused();
    // Both selectors are moved away from the 0 in the file, so the new file shows that the steps
    // come from the main window.
    f->w.F_TNX->stepSelector("TB_Freq")->setValue(1);
    f->w.F_TNX->stepSelector("TB_Qu")->setValue(1);
    s->show();
    s->E_HDD->setText(field);
    s->Timer1->start();
    f->link().setLinkWanted(true);
    QTest::mouseClick(s->B_Close, Qt::LeftButton);
    QCOMPARE(QString::fromStdString(tomq::test::readFile(tomq::settings::kFileName)),
             field + "\r\n1\r\n1\r\n");
    QVERIFY(!s->Timer1->isActive());
    QCOMPARE(QString::fromStdString(f->tcpcHost()), field);
    QCOMPARE(QString::fromStdString(f->clientHost()), field);
    QVERIFY(!s->isVisible());
    QVERIFY(f->link().linkWanted());  // a connect attempt goes on
  }

  void closeWithUnwritableSettingsStaysOpen() {
    startRefused();
    const std::string old = tomq::test::readFile(tomq::settings::kFileName);
    s->show();
    s->E_HDD->setText("another-address");
    s->Timer1->start();
    {
      tomq::test::FileSizeLimit limit;
      QTest::mouseClick(s->B_Close, Qt::LeftButton);
    }
    QCOMPARE(f->errors.messages.size(), 1);
    QVERIFY(s->isVisible());
    // A failed write must leave everything as it was: dialog open, progress running and the old
    // host in use. The address is therefore applied only after the write has succeeded.
    QVERIFY(s->Timer1->isActive());
    QCOMPARE(f->tcpcHost(), std::string("127.0.0.1"));
    QCOMPARE(tomq::test::readFile(tomq::settings::kFileName), old);
  }

  void updateEnablesStartOnlyWhileLinked_data() {
    QTest::addColumn<bool>("connected");
    QTest::newRow("linked") << true;
    QTest::newRow("not linked") << false;
  }
  void updateEnablesStartOnlyWhileLinked() {
    QFETCH(bool, connected);
    if (connected)
      startConnected();
    else
      startRefused();
    auto* u = f->w.F_Update;
    // Set to the opposite of what is expected, as is startEnabled below, so the test passes only
    // if opening the dialog sets the button and the lambda really runs.
    u->B_Start->setEnabled(!connected);
    bool modal = false;
    bool startEnabled = !connected;
    QTimer::singleShot(0, [&] {
      modal = QApplication::activeModalWidget() == u;
      startEnabled = u->B_Start->isEnabled();
      // Ends the modal loop, without which the click below would not return.
      u->done(0);
    });
    QTest::mouseClick(s->B_Update, Qt::LeftButton);
    QVERIFY(modal);
    QCOMPARE(startEnabled, connected);
  }
};

TOMQ_TEST_MAIN(SetupDialogTest)
#include "setup_dialog_test.moc"
#include "tests/support/link_access.h"
