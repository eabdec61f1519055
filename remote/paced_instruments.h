// Keeps the station's clients from crowding the link to the KDW: direction and
// frequency changes go on to the instruments at most once per interval each. The
// first change goes out at once; changes that come sooner are held, and when the
// interval has passed the latest of them goes out. Everything else passes straight
// through. Runs on the owner's event loop.
#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <optional>

#include "instruments/instrument_access.h"

namespace tomq::remote {

class PacedInstruments : public QObject, public InstrumentAccess {
 public:
  PacedInstruments(InstrumentAccess& inner, std::chrono::milliseconds interval,
                   QObject* parent = nullptr);

  bool connected() override { return inner_.connected(); }
  InstrumentSet instrumentSet() override { return inner_.instrumentSet(); }
  bool setDirection(int step) override { return pace(direction_, step); }
  bool stepBy(int notches) override { return inner_.stepBy(notches); }
  int readDirection() override { return inner_.readDirection(); }
  int sentDirection() override { return inner_.sentDirection(); }
  bool setFrequency(int kHz) override { return pace(frequency_, kHz); }
  int readFrequency() override { return inner_.readFrequency(); }
  std::pair<int, int> frequencyLimits() override { return inner_.frequencyLimits(); }
  bool powerOn() override { return inner_.powerOn(); }
  bool setPower(bool on) override { return inner_.setPower(on); }
  InstrumentSnapshot reported() override { return inner_.reported(); }
  void setChangeListener(std::function<void()> listener) override {
    inner_.setChangeListener(std::move(listener));
  }
  int knobStep() override { return inner_.knobStep(); }
  int keptFrequency() override { return inner_.keptFrequency(); }
  int quality() override { return inner_.quality(); }
  int attenuator() override { return inner_.attenuator(); }
  bool bypassed() override { return inner_.bypassed(); }
  bool turnTo(int step) override { return inner_.turnTo(step); }
  bool turnToBearing(double degrees) override { return inner_.turnToBearing(degrees); }
  bool pressKnobKey(KnobKey key) override { return inner_.pressKnobKey(key); }
  bool frequencyArrow(int direction, int stepKHz) override {
    return inner_.frequencyArrow(direction, stepKHz);
  }
  bool zeroFrequency(int stepKHz) override { return inner_.zeroFrequency(stepKHz); }
  bool togglePower() override { return inner_.togglePower(); }
  bool setQuality(int percent) override { return inner_.setQuality(percent); }
  bool qualityArrow(int direction, int step) override {
    return inner_.qualityArrow(direction, step);
  }
  bool qualityToEnd(bool top) override { return inner_.qualityToEnd(top); }
  bool setAttenuator(int halfDb) override { return inner_.setAttenuator(halfDb); }
  bool attenuatorArrow(int direction) override { return inner_.attenuatorArrow(direction); }
  bool attenuatorToEnd(bool top) override { return inner_.attenuatorToEnd(top); }
  void bypass(bool on) override { inner_.bypass(on); }
  void lowBand() override { inner_.lowBand(); }

 private:
  struct Lane {
    explicit Lane(bool (InstrumentAccess::*s)(int)) : send(s) {}
    bool (InstrumentAccess::*send)(int);
    QTimer timer;
    std::optional<int> held;
  };
  bool pace(Lane& lane, int value);
  void release(Lane& lane);

  InstrumentAccess& inner_;
  std::chrono::milliseconds interval_;
  Lane direction_{&InstrumentAccess::setDirection};
  Lane frequency_{&InstrumentAccess::setFrequency};
};

}  // namespace tomq::remote
