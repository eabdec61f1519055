// The values shared by the main thread, the receive task and the upload task.
// One LinkState is held by shared pointer by every party, so it outlives whichever
// thread finishes last.
//
// The working client, its template, their lock and the acknowledgement hand-over are
// kept inside: everything outside the link goes through the member functions below,
// which take the locks themselves. The receive task (and the decoding pass it runs)
// is the one writer of the reported values.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "link/client_settings.h"
#include "link/event.h"
#include "link/link_wake.h"
#include "link/socket_client.h"

namespace tomq {

class ProtocolTrace;

class LinkState {
 public:
  // ---- the working client ----
  // Builds a fresh, unconnected client from the template TCPC with the notifications
  // installed and keeps it as TcpClient, destroying the old one. Takes ClientLock.
  void rebuildClient();

  // `TcpClient`'s connected test: true when the working client exists and reports
  // itself connected. Takes ClientLock.
  bool connected();
  // Runs body() holding ClientLock from the connected test to its end when the link is
  // up; returns whether it ran. An error inside body() is dropped; what it changed
  // before the error stays. body() may send (the lock is recursive).
  template <class Body>
  bool whenConnected(Body&& body) {
    std::lock_guard lock(ClientLock);
    if (!clientUp()) return false;
    try {
      body();
    } catch (...) {
    }
    return true;
  }
  // Writes one whole frame on the working client, holding ClientLock from the connected
  // test to the end of the write. With requireConnected, nothing is sent while the link
  // is down. Any error is dropped. Returns whether the frame went out.
  bool send(std::span<const std::uint8_t> frame, bool requireConnected = true);
  // Writes one whole frame on the working client without a connected test; an error,
  // or no client at all, is thrown to the caller.
  void write(std::span<const std::uint8_t> frame);
  // Connected, and not half closed by the peer: a firmware transfer may start.
  bool usableForTransfer();

  // ---- the client's settings and life, each under ClientLock ----
  // The KDW's address in TCPC and in the working client.
  void setHost(const std::string& host);
  std::string host();
  // The working client's connect timeout in ms (TCPC's while there is none).
  int connectTimeout();
  // Changes TCPC (port, Nagle, ...) for the clients built from now on.
  void configure(const std::function<void(ClientSettings&)>& change);
  // The connection notifications (`TcpClient`'s OnConnected and OnDisconnected) every
  // client built from now on reports to. Either may be empty.
  void setNotifications(std::function<void()> connected, std::function<void()> disconnected);
  // Ends a blocking connect or read of the working client at once.
  void interrupt();
  // Closes a connected working client the orderly way: its buffers cleared, a graceful
  // close, then the disconnect.
  void closeLink();

  // ---- the main window's requests to the receive task ----
  // Each change wakes the receive task's waits at once.
  // Closing: the stop request, set when the main window closes.
  void setClosing(bool on) { Closing = on; }
  bool closing() const { return Closing.load(); }
  // LinkWanted: the operator wants the link (Connect / Disconnect).
  void setLinkWanted(bool on) { LinkWanted = on; }
  bool linkWanted() const { return LinkWanted.load(); }

  // The protocol trace every client built records to; null when none is kept. Set
  // before the link starts, not changed afterwards.
  void setTrace(std::shared_ptr<ProtocolTrace> trace) { Trace = std::move(trace); }
  ProtocolTrace* trace() const { return Trace.get(); }

  // ---- the acknowledgement exchange of a firmware transfer ----
  // Forgets any answer: AckCode -1 and AckEvent reset, before a command that expects one.
  void expectAnswer();
  // AckCode -1 (under AckLock) before a block goes out; AckEvent is left as it is.
  void forgetCode();
  // Waits for an answer (AckEvent) for at most `limit`; true when one came.
  bool waitAnswer(std::chrono::milliseconds limit) { return AckEvent.wait(limit); }
  // The last code answered, AckCode (-1 while none is pending).
  std::int32_t answerCode() const { return AckCode.load(); }
  // Takes the answer: AckEvent reset, so the next wait waits for a new one.
  void takeAnswer() { AckEvent.reset(); }
  // Wakes a task that waits for an answer without giving one (AckEvent set under AckLock).
  void wakeAnswerWait();

  // ---- the receive task's connect attempts, as the trace and the tests see them ----
  struct ConnectRecord {
    std::uint64_t started = 0;  // attempts begun since start
    bool inProgress = false;    // one is under way now
    std::chrono::steady_clock::time_point lastStart{};
    std::chrono::steady_clock::time_point lastEnd{};  // when the last one was over
  };
  ConnectRecord connectRecord() const {
    std::lock_guard lock(RecordLock);
    return Record;
  }

  // ---- what the KDW reported, written by the receive task ----
  // DeviceIdent: the identity byte, 0 until one is reported and after the link ends.
  std::uint8_t deviceIdent() const { return Reports.DeviceIdent.load(); }
  // IdentChanged: true once after every identity report.
  bool takeIdentChanged() { return Reports.IdentChanged.exchange(0) != 0; }
  // AliveCount: reports counted since the link came up.
  std::int32_t aliveCount() const { return Reports.AliveCount.load(); }
  std::uint8_t driveCurrent() const { return Reports.DriveCurrent.load(); }
  std::int32_t reportedPosition() const { return Reports.ReportedPosition.load(); }
  std::int32_t reportedFrequency() const { return Reports.ReportedFrequency.load(); }
  std::int32_t reportedLevel() const { return Reports.ReportedLevel.load(); }
  // FramesDecoded: every inbound frame decoded since start, acknowledgements included
  // (diagnostics).
  std::uint64_t framesDecoded() const {
    return Reports.FramesDecoded.load(std::memory_order_relaxed);
  }

 private:
  friend class ReceiveTask;
  friend class PassValues;
  friend struct LinkStateTestAccess;

  struct Reported {
    std::atomic<std::uint8_t> DeviceIdent{0};
    std::atomic<std::int32_t> IdentChanged{0};
    std::atomic<std::int32_t> AliveCount{0};
    std::atomic<std::uint8_t> DriveCurrent{0};
    std::atomic<std::int32_t> ReportedPosition{0};
    std::atomic<std::int32_t> ReportedFrequency{0};
    std::atomic<std::int32_t> ReportedLevel{0};
    std::atomic<std::uint64_t> FramesDecoded{0};
  };

  // The connected test; callers hold ClientLock.
  bool clientUp();
  // An acknowledgement code from the KDW: AckCode, then AckEvent, under AckLock.
  void answered(std::int32_t code);
  // The link ended: no identity, no reports counted.
  void forgetDevice();
  // A connect attempt begins / is over (the receive task).
  void attemptStarted() {
    std::lock_guard lock(RecordLock);
    ++Record.started;
    Record.inProgress = true;
    Record.lastStart = std::chrono::steady_clock::now();
  }
  void attemptEnded() {
    std::lock_guard lock(RecordLock);
    Record.inProgress = false;
    Record.lastEnd = std::chrono::steady_clock::now();
  }

  // Guards TcpClient (its replacement, connected tests, writes, settings changes) and TCPC.
  std::recursive_mutex ClientLock;
  ClientSettings TCPC;                      // template every working client is configured from
  std::unique_ptr<SocketClient> TcpClient;  // the one working client
  // Installed into every client built from the template.
  std::function<void()> onConnected;
  std::function<void()> onDisconnected;

  std::mutex AckLock;
  std::atomic<std::int32_t> AckCode{0};  // last acknowledgement code; -1 while none is pending
  ManualResetEvent AckEvent;

  // Signalled by every change of Closing and LinkWanted; the receive task's waits
  // watch it, so it notices either change at once.
  LinkWake Wake;
  WakingFlag Closing{Wake, false};
  WakingFlag LinkWanted{Wake, false};
  std::shared_ptr<ProtocolTrace> Trace;
  Reported Reports;
  mutable std::mutex RecordLock;
  ConnectRecord Record;
};

}  // namespace tomq
