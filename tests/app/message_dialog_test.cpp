// The message dialog: its controls, the modal result of each button, and that
// nothing but a visible button closes it.
#include "app/message_dialog.h"

#include <QtTest>

#include "app/error_display.h"
#include "tests/support/qtest_main.h"

using tomq::TF_Message;

// Checks TF_Message alone, with no fixture and no link. The first test reads the controls of a
// dialog that is never shown; the other two run exec() and act on it through a zero timer queued
// beforehand, since exec() doesn't return until the dialog is closed.
class MessageDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void controls() {
    TF_Message m;
    QCOMPARE(m.objectName(), QString("F_Message"));
    QCOMPARE(m.size(), QSize(641, 445));
    QVERIFY(m.windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!(m.windowFlags() & Qt::WindowCloseButtonHint));
    QCOMPARE(m.Label1->text(), QString("Attention!"));
    QCOMPARE(m.Label1->font().pixelSize(), 48);
    QCOMPARE(m.Label1->geometry(), QRect(204, 10, 231, 41));
    QCOMPARE(m.Rectangle1->geometry(), QRect(15, 63, 610, 258));
    QCOMPARE(m.Message->geometry(), QRect(32, 80, 577, 225));
    QCOMPARE(m.Message->text(), QString("No Text"));
    QVERIFY(m.Message->isReadOnly());
    QCOMPARE(m.Message->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    QCOMPARE(m.B_OK->geometry(), QRect(208, 352, 225, 65));
    QCOMPARE(m.B_Shutdown->geometry(), QRect(328, 327, 241, 74));
    QCOMPARE(m.B_Cancel->geometry(), QRect(208, 415, 225, 66));
    QCOMPARE(m.B_OK->font().pixelSize(), 36);
    QCOMPARE(m.B_OK->text(), QString("OK"));
    QCOMPARE(m.B_Shutdown->text(), QString("Shut down!"));
    QCOMPARE(m.B_Cancel->text(), QString("Cancel"));
    // isHidden is used because the dialog is never shown here: isVisible would be false for all
    // three buttons, while isHidden tells which of them would stay away.
    QVERIFY(!m.B_OK->isHidden());
    QVERIFY(m.B_Shutdown->isHidden());
    QVERIFY(m.B_Cancel->isHidden());
  }

  // OK and Cancel give the same result, so a caller can tell only "Shut down" from the rest.
  void eachButtonClosesWithItsResult_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("result");
    QTest::newRow("OK") << "B_OK" << TF_Message::ResultClose;
    QTest::newRow("Shut down") << "B_Shutdown" << TF_Message::ResultOk;
    QTest::newRow("Cancel") << "B_Cancel" << TF_Message::ResultClose;
  }
  void eachButtonClosesWithItsResult() {
    QFETCH(QString, button);
    QFETCH(int, result);
    TF_Message m;
    m.Message->setText("No KDW3.CFG file found!");
    auto* b = m.findChild<QPushButton*>(button);
    b->show();  // callers never show the hidden ones; their handler is the same
    // Queued before exec(), so that it runs inside the modal loop.
    QTimer::singleShot(0, [&] { QTest::mouseClick(b, Qt::LeftButton); });
    QCOMPARE(m.exec(), result);
    QVERIFY(!m.isVisible());
    QCOMPARE(m.Message->text(), QString("No KDW3.CFG file found!"));  // kept for the next caller
  }

  void nothingElseClosesIt() {
    TF_Message m;
    bool stillOpen = false;
    QString text;
    // Tries each other way out in turn: close(), Escape on the dialog and on the text, and typing.
    // The state is stored and compared after exec(), because a check that failed in here would
    // skip the click on OK that ends the loop.
    QTimer::singleShot(0, [&] {
      m.close();
      QTest::keyClick(&m, Qt::Key_Escape);
      QTest::keyClick(m.Message, Qt::Key_Escape);
      m.Message->setFocus();
      QTest::keyClicks(m.Message, "typed");
      stillOpen = m.isVisible() && QApplication::activeModalWidget() == &m;
      text = m.Message->text();
      QTest::mouseClick(m.B_OK, Qt::LeftButton);
    });
    QCOMPARE(m.exec(), TF_Message::ResultClose);
    QVERIFY(stillOpen);
    QCOMPARE(text, QString("No Text"));
  }
};

TOMQ_TEST_MAIN(MessageDialogTest)
#include "message_dialog_test.moc"
