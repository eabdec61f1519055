// The station's session, apart from any window: the link state (the KDW's client and
// what it reported), the receive task, the queue that brings its work to the main
// thread, the connection notifications and the instrument model, and the front-ends
// that reach the instruments through that model (the main window, the station
// servers and the follower, the browser companion, ...). The desktop program and the
// headless service both run one.
//
// Start-up (start): the client is configured from its template and both
// notifications are installed, the closing flag is cleared and the link is wanted,
// then the receive task starts. Shutdown (stop): the stop request, the main-thread
// queue cancelled, the task woken and waited for (2 s at most), then the link closed
// when the task has ended. The front-ends go, last attached first, when the session
// goes.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

#include "instruments/instrument_model.h"
#include "link/link_state.h"
#include "link/main_thread_call.h"
#include "link/receive_task.h"
#include "memories/memory_book.h"

namespace tomq {

class ProtocolTrace;

class Session : public QObject {
  Q_OBJECT
 public:
  // `trace`, when given, records the link's traffic (the --trace option).
  explicit Session(std::shared_ptr<ProtocolTrace> trace = nullptr, QObject* parent = nullptr);
  ~Session() override;

  LinkState& link() { return *link_; }
  const std::shared_ptr<LinkState>& sharedLink() const { return link_; }
  InstrumentModel& instruments() { return *instruments_; }
  // The memories every front-end shares; read from the settings file when first needed.
  memories::MemoryBook& memories() { return memories_; }
  // Where the model keeps the knob step (the main window's KnobStep refers to it).
  int& knobStep() { return knobStep_; }

  // Starts the link (see above); the KDW's address is set before. Runs once.
  void start();
  // Stops the link (see above); runs at most once, also from the destructor.
  void stop();
  bool stopped() const { return stopped_; }
  // True once the receive task has ended (after stop).
  bool receiveTaskFinished() const;

  // Runs fn on the main thread: at once when called there, else queued behind the
  // refreshes; dropped once the session stops.
  void onMainThread(std::function<void()> fn);

  // A front-end that lives as long as the session: made after the session, gone before
  // it (last attached first). Returns it.
  template <class T>
  T& attach(std::unique_ptr<T> frontEnd) {
    T& at = *frontEnd;
    frontEnds_.push_back(std::shared_ptr<void>(std::move(frontEnd)));
    return at;
  }

 signals:
  // Main thread. The link came up (the KDW was sent OpenLink) or went down; the model
  // has told its change before.
  void linkConnected();
  void linkDisconnected();
  // Main thread, while the receive task waits: the model has taken a report
  // (InstrumentModel::takeReports); the windows paint it now.
  void reportsTaken();

 private:
  struct Notifier;
  void connected();     // any thread
  void disconnected();  // any thread

  std::shared_ptr<LinkState> link_;
  int knobStep_ = 0;
  std::unique_ptr<InstrumentModel> instruments_;
  memories::MemoryBook memories_;
  std::shared_ptr<MainThreadCall> mainCall_;
  std::unique_ptr<ReceiveTask> receiveTask_;
  std::shared_ptr<Notifier> notifier_;
  std::vector<std::shared_ptr<void>> frontEnds_;
  bool started_ = false;
  bool stopped_ = false;
};

}  // namespace tomq
