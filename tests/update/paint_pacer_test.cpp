// A paced window paints a change after a quiet spell at once, and a stream of
// changes at most once per interval, always ending on the newest value.
#include "update/paint_pacer.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QTest>
#include <QWidget>

namespace tomq {
namespace {

// The text a label had each time it painted.
class PaintLog : public QObject {
 public:
  explicit PaintLog(QLabel* label) : label_(label) { label->installEventFilter(this); }
  QStringList texts;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == label_ && e->type() == QEvent::Paint) texts << label_->text();
    return false;
  }

 private:
  QLabel* label_;
};

TEST(PaintPacer, ChangesPaintAtOnceAfterQuietAndOncePerIntervalWhenFast) {
  constexpr int kIntervalMs = 40;
  QWidget window;
  auto* label = new QLabel("start", &window);
  label->setFixedSize(200, 30);
  new PaintPacer(&window, std::chrono::milliseconds(kIntervalMs));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  PaintLog log(label);
  QTest::qWait(2 * kIntervalMs);
  log.texts.clear();

  // After a quiet spell: painted in the same pass of the event loop.
  label->setText("one");
  QCoreApplication::processEvents();
  EXPECT_EQ(log.texts, QStringList{"one"});

  // A change on every pass: painted once per interval, not once per change.
  log.texts.clear();
  QElapsedTimer clock;
  clock.start();
  int changes = 0;
  while (clock.elapsed() < 5 * kIntervalMs) {
    label->setText(QString::number(++changes));
    QCoreApplication::processEvents();
  }
  const qint64 elapsed = clock.elapsed();
  QTest::qWait(2 * kIntervalMs);  // the last change is painted without a further one
  ASSERT_FALSE(log.texts.isEmpty());
  EXPECT_EQ(log.texts.back(), QString::number(changes));
  EXPECT_LE(log.texts.size(), elapsed / kIntervalMs + 3) << changes << " changes";
  EXPECT_EQ(label->text(), QString::number(changes));  // the value itself never lags
}

}  // namespace
}  // namespace tomq
