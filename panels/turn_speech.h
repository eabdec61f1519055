// What a screen reader hears of the TNX's turns, as one reads a rotator's display: the
// target as a turn starts ("turning to 180°"), at most one position every few seconds
// while it turns, and "at 180°" as it arrives. A single step (a knob key, a wheel
// notch) is heard at once as the degrees it goes to. Degrees are the readout's.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

namespace tomq {

class TurnSpeech : public QObject {
  Q_OBJECT
 public:
  // The shortest time between two positions spoken during a turn.
  static constexpr int kProgressMs = 5000;
  // The shortest time between two new targets spoken (a drag gives a new one with every
  // step); the latest target goes out at the end of it.
  static constexpr int kTargetMs = 1000;

  // `say` hands a phrase to the screen reader; `clockMs` is a monotonic clock in ms
  // (the steady clock when not given).
  explicit TurnSpeech(std::function<void(const QString&)> say, std::function<qint64()> clockMs = {},
                      QObject* parent = nullptr);

  // The step last sent as a direction and the step the TNX reports now (0 for none):
  // called after every command and every report.
  void update(int sent, int reported);

  // "91°": the degrees the readout shows for a step.
  static QString degreesText(int step);

 private:
  void say(const QString& text);
  void sayTarget();

  std::function<void(const QString&)> say_;
  std::function<qint64()> clock_;
  int sent_ = 0;      // the step last sent
  int reported_ = 0;  // the step last reported
  bool turning_ = false;
  int spokenPosition_ = 0;              // the position last spoken during the turn
  std::optional<qint64> lastProgress_;  // clock times of the last position and target said
  std::optional<qint64> lastTarget_;
  QTimer pendingTarget_;
};

}  // namespace tomq
