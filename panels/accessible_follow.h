// Keeps what assistive technology reads of the value displays in step with the
// screen, and announces changes at most once per interval: a knob drag or the alive
// counter changes many times a second, a screen reader hears the latest value. A
// window that is not shown sends nothing; it is brought up to date when it appears.
#pragma once

#include <QAbstractSlider>
#include <QElapsedTimer>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <functional>
#include <vector>

#include "panels/accessible_announcer.h"

namespace tomq {

class AccessibleFollower : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMinIntervalMs = 250;

  explicit AccessibleFollower(QObject* parent = nullptr);

  // A label whose text is a value: its accessible name is fixed, its description
  // follows the text (a label without a name would announce every new text).
  void followText(QLabel* label, const QString& name);
  // A control with a value: a value change is announced when value() changes, and a
  // change of the control's description (which may carry more than the value) too.
  void followValue(QWidget* control, std::function<QVariant()> value);
  // A state that no focused control shows: each new text of state() goes out through
  // `announcer` (the text it has when followed is not announced).
  void followState(AccessibleAnnouncer* announcer, std::function<QString()> state);
  // A step selector: its description names the step its position stands for
  // ("Step 10 kHz"), as stepText() gives it; follows each change of the position.
  void followStep(QAbstractSlider* slider, std::function<QString()> stepText);

  // The displays may have changed: publishes at once, or at the end of the current
  // interval when the last publication was less than kMinIntervalMs ago.
  void refreshed();

 signals:
  // A value change has been handed to assistive technology.
  void valueAnnounced(QObject* control, const QVariant& value);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void publish();
  void publishTexts(const QWidget* window);

  struct Text {
    QPointer<QLabel> label;
  };
  struct Value {
    QPointer<QWidget> control;
    std::function<QVariant()> value;
    QVariant last;
    QString lastDescription;
  };
  struct State {
    QPointer<AccessibleAnnouncer> announcer;
    std::function<QString()> state;
    QString last;
  };
  std::vector<Text> texts_;
  std::vector<Value> values_;
  std::vector<State> states_;
  QTimer trailing_;
  QElapsedTimer last_;
};

}  // namespace tomq
