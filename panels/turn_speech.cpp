/*
 * Turns the stream of sent and reported steps into a few spoken phrases. update compares both
 * values with the last ones seen: a new sent step opens a turn or is spoken as a single step, and
 * a new reported step is spoken as progress or closes the turn. Clock times limit how often
 * phrases go out, and pendingTarget_ holds back a target that comes too soon.
 */
#include "panels/turn_speech.h"

#include <chrono>
#include <cstdlib>
#include <utility>

#include "link/kdw.h"

namespace tomq {

TurnSpeech::TurnSpeech(std::function<void(const QString&)> say, std::function<qint64()> clockMs,
                       QObject* parent)
    : QObject(parent), say_(std::move(say)), clock_(std::move(clockMs)) {
  if (!clock_) {
    clock_ = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::steady_clock::now().time_since_epoch())
          .count();
    };
  }
  pendingTarget_.setSingleShot(true);
  connect(&pendingTarget_, &QTimer::timeout, this, [this] { sayTarget(); });
}

QString TurnSpeech::degreesText(int step) {
  return QString::number(kdw::stepDegrees(step)) + QStringLiteral("°");
}

void TurnSpeech::say(const QString& text) {
  if (say_) say_(text);
}

void TurnSpeech::sayTarget() {
  if (!turning_) return;
  // Progress is timed from here too, so the first position waits kProgressMs after the target was
  // spoken.
  lastTarget_ = lastProgress_ = clock_();
  say(QStringLiteral("turning to ") + degreesText(sent_));
}

void TurnSpeech::update(int sent, int reported) {
  if (sent != sent_ && sent != 0) {
    const bool fromRest = !turning_;
    sent_ = sent;
    if (reported == sent) {
      // Already there (a turn to where it stands): nothing moves.
    } else if (std::abs(sent - reported) <= 1 && fromRest) {
      // One step: heard at once. (The TNX never turns across the axis: from step 1 to
      // 232 is a turn through all the steps between.)
      turning_ = false;
      pendingTarget_.stop();
      say(degreesText(sent));
    } else {
      turning_ = true;
      spokenPosition_ = reported;
      // With no earlier target the full interval counts as passed and it is spoken at once. A
      // target 300 ms after the last one starts the timer with 700 ms; later ones leave it
      // running, and sayTarget reads the newest sent_ when it fires.
      const qint64 since = lastTarget_ ? clock_() - *lastTarget_ : kTargetMs;
      if (since >= kTargetMs) {
        pendingTarget_.stop();
        sayTarget();
      } else if (!pendingTarget_.isActive()) {
        pendingTarget_.start(static_cast<int>(kTargetMs - since));
      }
    }
  }
  if (reported == reported_) return;
  reported_ = reported;
  if (!turning_ || reported == 0) return;
  if (reported == sent_) {
    turning_ = false;
    // Without this a delayed "turning to" could follow the arrival.
    pendingTarget_.stop();
    say(QStringLiteral("at ") + degreesText(sent_));
  } else if (!pendingTarget_.isActive() && lastProgress_ &&
             clock_() - *lastProgress_ >= kProgressMs && reported != spokenPosition_) {
    lastProgress_ = clock_();
    spokenPosition_ = reported;
    say(degreesText(reported));
  }
}

}  // namespace tomq
