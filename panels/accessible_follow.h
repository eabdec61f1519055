// Keeps what assistive technology reads of the value displays in step with the
// screen, and announces changes at most once per interval: a knob drag or the alive
// counter changes many times a second, a screen reader hears the latest value.
#pragma once

#include <QElapsedTimer>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QVariant>
#include <functional>
#include <vector>

namespace tomq {

class AccessibleFollower : public QObject {
  Q_OBJECT
 public:
  static constexpr int kMinIntervalMs = 250;

  explicit AccessibleFollower(QObject* parent = nullptr);

  // A label whose text is a value: its accessible name is fixed, its description
  // follows the text (a label without a name would announce every new text).
  void followText(QLabel* label, const QString& name);
  // A control with a value: a value change is announced when value() changes.
  void followValue(QWidget* control, std::function<QVariant()> value);

  // The displays may have changed: publishes at once, or at the end of the current
  // interval when the last publication was less than kMinIntervalMs ago.
  void refreshed();

 signals:
  // A value change has been handed to assistive technology.
  void valueAnnounced(QObject* control, const QVariant& value);

 private:
  void publish();

  struct Text {
    QPointer<QLabel> label;
  };
  struct Value {
    QPointer<QWidget> control;
    std::function<QVariant()> value;
    QVariant last;
  };
  std::vector<Text> texts_;
  std::vector<Value> values_;
  QTimer trailing_;
  QElapsedTimer last_;
};

}  // namespace tomq
