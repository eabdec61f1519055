// The instruments as the browser companion reaches them: the main window's reported
// values and its own handlers and rules. Main thread only.
#pragma once

#include <QMetaObject>

#include "remote/model_instruments.h"
#include "web/instrument_port.h"

namespace tomq {

class TF_TNX;

class WebInstruments : public web::InstrumentPort {
 public:
  explicit WebInstruments(TF_TNX& window);
  ~WebInstruments() override;

  web::Snapshot snapshot() override;
  bool perform(const web::Command& command) override;
  void setChangeListener(std::function<void()> listener) override;

 private:
  bool frequencyArrow(bool up, int stepKHz);
  bool zeroOut(int stepKHz);
  bool setQuality(int percent);
  bool setAttenuator(int halfDb);

  TF_TNX& window_;
  remote::ModelInstruments panels_;
  std::function<void()> listener_;
  QMetaObject::Connection refreshed_;
};

}  // namespace tomq
