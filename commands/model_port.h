// The instruments as the front-ends of the JSON commands reach them: the operator's
// instrument model, the same one the panels and the station servers use, so a
// browser's or the broker's command keeps every rule the window's own controls keep.
// Main thread only.
#pragma once

#include <QMetaObject>

#include "commands/port.h"
#include "instruments/instrument_model.h"
#include "memories/memory_book.h"

namespace tomq::commands {

class ModelPort : public InstrumentPort {
 public:
  // `model` and `memories` (when given) must outlive this.
  explicit ModelPort(InstrumentModel& model, memories::MemoryBook* memories = nullptr);
  ~ModelPort() override;
  ModelPort(const ModelPort&) = delete;
  ModelPort& operator=(const ModelPort&) = delete;

  Snapshot snapshot() override;
  Answer perform(const Command& command) override;
  // The listener hears of every change of the model's snapshot and kept values.
  void setChangeListener(std::function<void()> listener) override;

 private:
  InstrumentModel& model_;
  memories::MemoryBook* memories_;
  std::function<void()> listener_;
  QMetaObject::Connection changed_;
};

}  // namespace tomq::commands
