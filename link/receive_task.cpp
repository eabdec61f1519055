#include "link/receive_task.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>

#include "link/pass_values.h"
#include "link/retry_schedule.h"
#include "link/trace.h"
#include "link/wire.h"

namespace tomq {

namespace {

// Every wait below also ends at once when Closing or LinkWanted changes (the link's
// change signal), so these are only the longest sleeps between looks at the link.
constexpr int kDataWaitMs = 1000;  // longest data wait per loop iteration
constexpr int kIdleWaitMs = 1000;  // longest sleep of the idle branch
constexpr int kFirstRetryPauseMs = RetrySchedule::kFirstPauseMs;  // rebuilding a client
constexpr int kLastRetryPauseMs = RetrySchedule::kLastPauseMs;

// How a connect attempt that gave no link ended, for the trace.
std::string attemptResult(std::exception_ptr failure) {
  try {
    if (failure) std::rethrow_exception(failure);
    return "failed: not connected afterwards";
  } catch (const LinkError& e) {
    switch (e.error()) {
      case ECONNREFUSED:
        return std::string("refused (") + e.what() + ")";
      case ETIMEDOUT:
        return std::string("timed out (") + e.what() + ")";
      case ECONNRESET:
      case EPIPE:
        return std::string("reset (") + e.what() + ")";
      default:
        return std::string("failed (") + e.what() + ")";
    }
  } catch (const std::exception& e) {
    return std::string("failed (") + e.what() + ")";
  } catch (...) {
    return "failed (unknown error)";
  }
}

}  // namespace

struct ReceiveTask::Control {
  std::shared_ptr<LinkState> link;
  std::function<void()> refresh;

  void run();
  void loop();
  void refreshDisplay() {
    if (refresh) refresh();
  }
  void traceWait(const std::string& reason) {
    if (ProtocolTrace* t = link->trace()) t->waiting(reason);
  }
  // Waits up to ms, giving up early once Closing is set or `keepWaiting` says no.
  // Sleeps until the time is up or the link's change signal comes.
  template <class Pred>
  void pause(int ms, Pred keepWaiting) {
    using namespace std::chrono;
    const auto end = steady_clock::now() + milliseconds(ms);
    while (!link->Closing && keepWaiting()) {
      const auto left = duration_cast<milliseconds>(end - steady_clock::now());
      if (left.count() <= 0) break;
      link->Wake.wait(left + milliseconds(1));  // never wake a hair before the end
    }
  }
  // Builds a new client; on failure tries again after a pause until Closing is set.
  void rebuild();
  void linkFailure(SocketClient& client);
  void decodingPass(SocketClient& client);
};

void ReceiveTask::Control::rebuild() {
  int pauseMs = kFirstRetryPauseMs;
  while (!link->Closing) {
    try {
      link->rebuildClient();
      return;
    } catch (const std::exception& e) {
      traceWait(std::string("no client could be built (") + e.what() + "), trying again in " +
                std::to_string(pauseMs) + " ms");
      pause(pauseMs, [] { return true; });
      pauseMs = std::min(pauseMs * 2, kLastRetryPauseMs);
    }
  }
}

void ReceiveTask::Control::linkFailure(SocketClient& client) {
  client.Clear();
  client.CloseGracefully();
  client.Disconnect();
  link->forgetDevice();
  if (!link->Closing) {
    rebuild();
    refreshDisplay();
  }
}

void ReceiveTask::Control::decodingPass(SocketClient& client) {
  PassValues values(link.get());
  std::size_t counted = client.inputSize();
  bool refreshWanted = false;
  for (;;) {
    if (ProtocolTrace* trace = client.trace()) trace->received(client.inputBytes(), counted);
    const wire::PassResult r = wire::decodePass(client.inputBytes(), counted, values);
    client.Extract(r.consumed);
    counted = counted > r.consumed ? counted - r.consumed : 0;
    refreshWanted = r.refresh;
    if (!r.incomplete) break;
    // The rest of a frame is still under way: store what we have, then wait for it
    // up to the read time-out; a time-out or a broken link ends the pass with an error.
    values.publish();
    client.WaitForBytes(r.needed - r.consumed);
  }
  values.publish();
  if (refreshWanted) refreshDisplay();
}

void ReceiveTask::Control::loop() {
  LinkState& L = *link;
  using Clock = std::chrono::steady_clock;
  // A connection that ends before it has proved itself (a KDW that accepts and
  // closes, resets, half-closes, or sends its identity and then closes) counts as a
  // failed connect, so a flapping KDW cannot make the task spin.
  RetrySchedule retry;
  bool quiet = false;  // the last data wait ended without data
  bool idle = false;   // the idle wait has been traced
  while (!L.Closing) {
    try {
      if (!L.TcpClient) {
        rebuild();
        continue;
      }
      SocketClient& client = *L.TcpClient;  // only this thread replaces it
      const bool wanted = L.LinkWanted;
      if (wanted && client.Connected()) {
        // Receive branch, inside the receive guard.
        idle = false;
        try {
          client.CheckForDataOnSource(kDataWaitMs);
          if (L.Closing) continue;
          if (client.InputBufferIsEmpty()) {
            // Traced once per quiet spell: the frames show every wait that ended in data.
            if (!quiet) traceWait("data wait ended without data; the link stays up");
            quiet = true;
            continue;
          }
          quiet = false;
          decodingPass(client);
        } catch (...) {
          linkFailure(client);
        }
      } else if (wanted) {
        // Connect branch.
        if (L.Closing) continue;
        quiet = false;
        idle = false;
        retry.ended(Clock::now());
        if (const int ms = retry.pauseMs()) {
          traceWait("pause of " + std::to_string(ms) + " ms before the next connect attempt");
          pause(ms, [&L] { return L.LinkWanted.load(); });
          if (L.Closing || !L.LinkWanted) {
            traceWait(L.Closing ? "pause cut short: closing" : "pause cut short: link not wanted");
            continue;
          }
        }
        bool up = false;
        std::exception_ptr failure;
        ClientSettings settings;
        {
          std::lock_guard lock(L.ClientLock);
          settings = client.settings();
        }
        L.attemptStarted();
        if (ProtocolTrace* t = L.trace()) t->attempt(settings.Host, settings.Port);
        try {
          client.Connect(settings);
          if (client.Connected()) {
            client.Clear();
            up = true;
          }
        } catch (...) {
          failure = std::current_exception();
        }
        L.attemptEnded();
        if (up) {
          retry.connected(Clock::now());
        } else {
          if (ProtocolTrace* t = L.trace()) t->attemptFailed(attemptResult(failure));
          // A refused connect fails at once: pause between attempts rather than spin.
          retry.failed();
        }
      } else if (!L.Closing && client.Connected()) {
        // Disconnect branch.
        client.Clear();
        client.CloseGracefully();
        client.Disconnect();
        L.forgetDevice();
        retry.reset();  // the operator's next Connect tries at once
      } else {
        // Idle branch: sleeps until LinkWanted or Closing changes (traced as it begins).
        retry.reset();
        if (!idle && !L.Closing) traceWait("idle: the link is not wanted");
        idle = true;
        if (!L.Closing) pause(kIdleWaitMs, [&L] { return !L.LinkWanted.load(); });
      }
    } catch (...) {
      // Outer guard.
      if (!L.Closing) {
        try {
          rebuild();
          refreshDisplay();
        } catch (...) {
        }
      }
    }
  }
}

void ReceiveTask::Control::run() {
  try {
    if (!link->TcpClient) rebuild();
    loop();
  } catch (...) {
  }
  try {
    if (link->TcpClient) link->TcpClient->Disconnect();
  } catch (...) {
  }
}

ReceiveTask::ReceiveTask(std::shared_ptr<LinkState> link, std::function<void()> refresh)
    : control_(std::make_shared<Control>()) {
  control_->link = std::move(link);
  control_->refresh = std::move(refresh);
}

// A task that has not ended is left to finish alone: it keeps its own hold on the
// link state.
ReceiveTask::~ReceiveTask() = default;

void ReceiveTask::start() {
  thread_.start([c = control_] { c->run(); });
}

bool ReceiveTask::waitFor(std::chrono::milliseconds limit) { return thread_.waitFor(limit); }

bool ReceiveTask::finished() const { return thread_.finished(); }

}  // namespace tomq
