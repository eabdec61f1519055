// Inner state of KdwSim, shared by its two threads:
// - the io thread accepts connections, reads what the panel sends and decides
//   the answers (sim_io.cpp);
// - the sender thread writes every outbound byte in order: answers, periodic
//   telemetry, delayed acknowledgements, the flood (sim_sender.cpp).
// Everything below `mu` is guarded by it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "sim/inbound_parser.h"
#include "sim/instruments.h"
#include "sim/kdw_sim.h"
#include "sim/socket_io.h"
#include "sim/update_session.h"

namespace tomq::sim {

using Clock = std::chrono::steady_clock;

// Receive buffer of a connection while the KDW does not read: small, so that the
// client's writes back up soon.
inline constexpr int kStoppedReceiveBuffer = 4096;

struct Outgoing {
  enum class Kind {
    Telemetry,  // one telemetry frame: may be split or stalled
    Raw,        // bytes from sendRaw: may be split
    Ack,        // one acknowledgement frame: always written whole
    Garbage,    // stray bytes between frames
  } kind = Kind::Telemetry;
  std::vector<std::uint8_t> bytes;
  int connId = 0;  // written only while this connection is current
  std::uint64_t seq = 0;
};

struct KdwSim::Impl {
  explicit Impl(Options o);

  Options opt;
  std::atomic<bool> stopping{false};
  std::thread ioThread;
  std::thread sendThread;
  int wakeRead = -1;
  int wakeWrite = -1;

  mutable std::mutex mu;
  mutable std::condition_variable cv;  // any state change, for those who wait on one
  std::condition_variable senderCv;    // something for the sender to do
  bool started = false;

  // Listening
  int listenFd = -1;
  std::uint16_t boundPort = 0;
  bool refuse = false;
  bool acceptSilently = false;
  ConnectFault connectFault = ConnectFault::None;
  bool stopReading = false;

  // Connections
  std::shared_ptr<Connection> cur;  // the served client
  bool linked = false;              // OpenLink seen on `cur`
  std::vector<std::shared_ptr<Connection>> silent;
  std::deque<std::shared_ptr<Connection>> halfClosed;  // ConnectFault::HalfClose, newest last
  int nextConnId = 0;
  int connections = 0;
  std::size_t served = 0;  // connections served (for Options::setPerConnection)
  int openLinks = 0;
  int cutFrames = 0;

  // Inbound
  InboundParser parser;
  std::vector<Command> commands;
  std::vector<std::uint8_t> received;
  Clock::time_point readAt;        // when the read being parsed returned
  std::vector<std::uint8_t> sent;  // what the writes below put on the wire

  // Device
  Instruments instruments;
  UpdateSession update;
  int reportMs = 250;
  Clock::time_point nextTick;

  // Outbound
  std::deque<Outgoing> fifo;
  struct Timed {
    Clock::time_point due;
    Outgoing out;
  };
  std::vector<Timed> timed;
  std::uint64_t nextSeq = 1;
  std::uint64_t writtenSeq = 0;
  bool writing = false;  // the sender is writing outside the lock

  // Faults
  bool split = false;
  bool splitAcks = false;
  std::chrono::milliseconds splitAckPause{50};
  std::chrono::milliseconds stallNext{0};
  bool flood = false;
  std::size_t floodRate = 0;
  std::atomic<std::uint64_t> floodFrames{0};
  std::mt19937 rng{0x4B4457};

  // All with `mu` held:
  void wake();
  std::uint64_t push(Outgoing::Kind kind, std::vector<std::uint8_t> bytes);  // to `cur`, now
  void pushFrames(const std::vector<std::uint8_t>& frames);  // telemetry, one item per frame
  void pushLater(Outgoing::Kind kind, std::vector<std::uint8_t> bytes, int delayMs);
  // An acknowledgement due now: written at once by the calling thread when nothing
  // else is waiting to go out or being written, else queued behind it.
  void answerNow(std::vector<std::uint8_t> frame);
  void closeCurrent();
  std::vector<std::uint8_t> garbage(std::size_t n);

  // Threads
  void ioLoop();
  void sendLoop();

  // io thread helpers
  void reconcileListener();
  void acceptOne();
  void failConnection(int fd);  // with `mu` held: applies connectFault to a new socket
  void readFrom(const std::shared_ptr<Connection>& c);
  void onEvent(const InboundParser::Event& ev, bool& drop);

  // sender helpers, called without `mu`
  bool pauseFor(std::chrono::milliseconds d);
  bool writeAndRecord(Connection& c, const std::uint8_t* p, std::size_t n);
  void write(Connection& c, const Outgoing& o, bool splitOn, std::chrono::milliseconds stall,
             std::size_t stallAt, unsigned seed);
  void floodChunk(const std::shared_ptr<Connection>& c, Instruments snapshot, std::size_t bytes);
};

}  // namespace tomq::sim
