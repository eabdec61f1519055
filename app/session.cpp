#include "app/session.h"

#include <QThread>
#include <chrono>
#include <mutex>
#include <string>

#include "app/kdw_port.h"
#include "link/trace.h"
#include "link/wire.h"

namespace tomq {

namespace {
constexpr std::chrono::milliseconds kTaskWait{2000};
}

// Lets the connection notifications reach the session only while it exists (a
// receive task that did not end in time keeps the link state, and so them).
struct Session::Notifier {
  std::mutex lock;
  Session* session = nullptr;
  void run(void (Session::*handler)()) {
    std::lock_guard guard(lock);
    if (session) (session->*handler)();
  }
  void detach() {
    std::lock_guard guard(lock);
    session = nullptr;
  }
};

Session::Session(std::shared_ptr<ProtocolTrace> trace, QObject* parent) : QObject(parent) {
  link_ = std::make_shared<LinkState>();
  link_->setTrace(std::move(trace));
  instruments_ = std::make_unique<InstrumentModel>(*link_, &knobStep_);
  notifier_ = std::make_shared<Notifier>();
  notifier_->session = this;
}

Session::~Session() {
  stop();
  while (!frontEnds_.empty()) frontEnds_.pop_back();  // the last attached goes first
  notifier_->detach();
}

void Session::start() {
  if (started_) return;
  started_ = true;
  // The link state holds AckEvent and the locks; the first working client is
  // configured from TCPC with both notifications installed.
  link_->configure([](ClientSettings& tcpc) {
    tcpc.Port = kdwPort();
    // Every operator action is a frame of a few bytes that must go out at once;
    // Nagle's coalescing would hold a knob drag's frames back for tens of ms.
    tcpc.UseNagle = false;
  });
  std::weak_ptr<Notifier> notifier = notifier_;
  link_->setNotifications(
      [notifier] {
        if (auto n = notifier.lock()) n->run(&Session::connected);
      },
      [notifier] {
        if (auto n = notifier.lock()) n->run(&Session::disconnected);
      });
  link_->rebuildClient();

  link_->setClosing(false);
  link_->setLinkWanted(true);

  // The refresh runs on the main thread while the task waits for it, at most
  // ReceiveTask::kRefreshWait: the task never waits longer on the main thread.
  mainCall_ = std::make_shared<MainThreadCall>(this);
  auto call = mainCall_;
  receiveTask_ = std::make_unique<ReceiveTask>(link_, [call, this, link = link_.get()] {
    const bool ran = call->call(
        [this] {
          instruments_->takeReports();
          emit reportsTaken();
        },
        ReceiveTask::kRefreshWait);
    if (!ran && !call->cancelled() && link->trace())
      link->trace()->waiting("display refresh not run within " +
                             std::to_string(ReceiveTask::kRefreshWait.count()) +
                             " ms; left queued, the receive task goes on");
  });
  receiveTask_->start();
}

void Session::onMainThread(std::function<void()> fn) {
  if (QThread::currentThread() == thread()) {
    fn();
  } else if (mainCall_) {
    // Through the same queue as the refresh, so the two keep their order and every
    // hand-over is one the sanitizer sees; dropped once the session stops (the queue
    // is cancelled then).
    mainCall_->post(std::move(fn));
  }
}

void Session::connected() {
  onMainThread([this] {
    emit linkConnected();
    instruments_->linkChanged();
  });
  link_->write(wire::openLink());  // an error ends the connect
}

void Session::disconnected() {
  onMainThread([this] {
    emit linkDisconnected();
    instruments_->linkChanged();
  });
}

void Session::stop() {
  if (stopped_) return;
  stopped_ = true;
  // The stop request; from here on no refresh is run and no wait goes on.
  link_->setClosing(true);
  if (mainCall_) mainCall_->cancel();
  link_->interrupt();
  const bool ended = !receiveTask_ || receiveTask_->waitFor(kTaskWait);
  // Only once the task has ended: it is the client's reader and closes the link
  // itself when it ends, so a task still running keeps that job.
  if (ended) link_->closeLink();
  // The link state goes with its last holder, the task included.
}

bool Session::receiveTaskFinished() const { return !receiveTask_ || receiveTask_->finished(); }

}  // namespace tomq
