// The simulated KDW: a real TCP server on loopback that speaks the KDW's side of
// the link, for the panel to run against and for tests to start in-process.
// Thread-safe: every public member may be called from any thread.
//
// How it behaves:
// - One client at a time. A connection that arrives while one is served is
//   accepted and closed at once (the client sees an immediate close).
// - Nothing is sent before the client's OpenLink. OpenLink is answered with an
//   IdentReport and a full report; then the full report of the instrument set
//   follows every report interval (0 turns the periodic reports off; the TNX
//   then still moves, every 250 ms). QMS set: SettingReport (kHz, quality);
//   TNX and VBK set: SettingReport (VBK kHz, attenuator), PositionReport,
//   CurrentReport; TNX alone: PositionReport, CurrentReport.
// - Commands 0xB0, 0xB2 and 0xB4 are answered at once with the reports they change.
//   The TNX turns a few steps per tick toward the step asked for, drawing 42-57 mA
//   while it moves and 0 at rest; 0 switches it off (position 0), a step after that
//   switches it on where it was left.
// - After a start command the client's bytes are data blocks of 1436 bytes, except
//   that a 0x0D where a block would begin starts a command frame. Blocks answered 0
//   add their payload to the image (cut to the announced size). Once the image is
//   complete, a further block (the client sends its last block once more) is kept
//   in receivedBlocks() but not answered and not added to the image.
// - AckFrames are always written whole, with one write call, unless setSplitAcks.
//   Telemetry queued together (a full report, the answers to one command) goes out
//   in one write unless split or stalled.
// - Faults: setSplitFrames splits telemetry and sendRaw bytes into 1-3 byte pieces
//   1-5 ms apart; stallMidFrame acts on the next telemetry frame; garbage is written
//   between frames; the flood sends whole telemetry frames. setAcceptSilently holds
//   new connections without reading them; turning it off closes them.
//   setRefuseConnections closes the listening socket (a served client stays) and
//   opens it again on the same port when turned off. setConnectFault makes every
//   new connection fail in one of the ways a flapping KDW or a tunnel does (the
//   connection is counted, never served). setStopReading leaves what the client
//   sends in the socket (with a small receive buffer, so the client's side fills
//   up soon) until it is turned off.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tomq::sim {

enum class InstrumentSet { Qms, TnxVbk, TnxAlone };

// What happens to a new connection under setConnectFault.
enum class ConnectFault {
  None,            // served as usual
  Close,           // accepted and closed at once
  IdentThenClose,  // accepted, sent an IdentReport, closed
  Reset,           // accepted and reset at once (RST)
  HalfClose,       // accepted, its sending side shut down; the socket is kept
};

// How the simulated KDW answers the firmware start command and the data blocks.
struct UpdateBehaviour {
  enum class Start { Ready, ClearingThenReady, ClearingForever, Silent, Code };
  Start start = Start::Ready;
  int clearingMs = 1500;       // ClearingThenReady: time between 90 and 0
  std::uint8_t startCode = 7;  // Start::Code: the code sent instead of 0
  // Blocks: answer code (0 = accepted); the answer to block `failAtBlock` (1-based,
  // 0 = never) is `blockCode` instead; `silentAtBlock` gets no answer at all;
  // `lateMs` delays every block answer.
  int failAtBlock = 0;
  std::uint8_t blockCode = 1;
  int silentAtBlock = 0;
  int lateMs = 0;
  int dropAtBlock = 0;  // close the connection instead of answering this block
};

struct Options {
  std::string bindAddress = "127.0.0.1";  // loopback only
  std::uint16_t port = 0;                 // 0 picks a free port
  InstrumentSet set = InstrumentSet::TnxVbk;
  std::uint8_t version = 0;    // 0: 0x46, 0x5A or 0x30 by set
  int reportIntervalMs = 250;  // periodic telemetry
  // The instrument set of each served connection in turn (the first connection takes
  // the first entry, the next one the second, and so on; the last entry stays for all
  // later ones): a KDW that comes back as another set. Empty: `set` throughout.
  std::vector<InstrumentSet> setPerConnection;
  // Keep every byte received and sent (receivedBytes(), sentBytes()). A simulator
  // that nobody asks for them (the program, a benchmark) leaves this off and takes
  // a firmware image without its memory growing by two copies of it.
  bool keepBytes = true;
};

// One command frame received from the panel.
struct Command {
  std::uint8_t command = 0;
  std::vector<std::uint8_t> bytes;           // the whole frame as received
  std::chrono::steady_clock::time_point at;  // when the read that completed it returned
};

class KdwSim {
 public:
  explicit KdwSim(Options options = {});
  ~KdwSim();
  KdwSim(const KdwSim&) = delete;
  KdwSim& operator=(const KdwSim&) = delete;

  void start();  // binds and starts serving; throws std::runtime_error on failure
  void stop();
  std::uint16_t port() const;

  // Connection
  bool clientConnected() const;
  int connectionCount() const;  // accepted connections since start (served or held
                                // silently; a second client closed at once is not counted)
  int openLinkCount() const;    // OpenLink frames received since start
  // Integrity of what the panel wrote: bytes that began no known frame, and
  // connections that ended in the middle of a frame or block (since start).
  std::uint64_t strayBytes() const;
  int cutFrames() const;
  bool waitForConnections(int n, std::chrono::milliseconds limit) const;
  bool waitForOpenLinks(int n, std::chrono::milliseconds limit) const;

  // What the panel sent
  // Command frames (0x0D ...) since clearReceived(), from the `from`-th on.
  std::vector<Command> commands(std::size_t from = 0) const;
  std::size_t commandCount() const;  // how many: without copying them
  bool waitForCommands(std::size_t n, std::chrono::milliseconds limit) const;
  std::vector<std::uint8_t> receivedBytes() const;  // every byte since clearReceived()
  // Every byte written to the panel since clearReceived(), in order (the flood excepted).
  std::vector<std::uint8_t> sentBytes() const;
  void clearReceived();  // clears the sent bytes too

  // Instrument state and telemetry
  void setInstrumentSet(InstrumentSet set, std::uint8_t version = 0);  // sends an IdentReport
  void setReportInterval(int ms);
  void sendRaw(const std::vector<std::uint8_t>& bytes);  // to the connected client, one write
  void sendIdent();
  int position() const;
  int frequency() const;
  int level() const;
  int current() const;
  int targetPosition() const;  // the TNX step it is turning toward (0 = off)
  // Single frames on demand, in order with everything else the KDW sends.
  void sendPositionReport(int step);
  void sendCurrentReport(int mA);
  void sendSettingReport(int frequency, int level);
  void sendAck(std::uint8_t code);  // one whole AckFrame, outside any transfer

  // Fault modes
  void dropConnection();                     // close the current connection now
  void setRefuseConnections(bool on);        // stop listening: connects are refused
  void setAcceptSilently(bool on);           // accept, but never read nor answer
  void setConnectFault(ConnectFault fault);  // how each new connection fails
  void setStopReading(bool on);              // leave the client's bytes unread while on
  void setSplitFrames(bool on);              // write frames in pieces with small pauses
  // Write each AckFrame in two pieces: lead and code, a pause of `pause`, then the
  // body (what a client that does not wait for the body must survive).
  void setSplitAcks(bool on, std::chrono::milliseconds pause = std::chrono::milliseconds(50));
  void injectGarbage(std::size_t bytes);                // random non-lead bytes between frames
  void stallMidFrame(std::chrono::milliseconds pause);  // next frame: half, pause, rest
  void setFlood(bool on, std::size_t bytesPerSecond = 50u << 20);
  std::uint64_t floodFramesSent() const;

  // Firmware update
  void setUpdateBehaviour(const UpdateBehaviour& behaviour);
  std::uint32_t announcedImageSize() const;  // from the last start command
  std::vector<std::uint8_t> receivedImage()
      const;  // payload of the accepted blocks, cut to the announced size
  std::vector<std::uint8_t> blockSequenceBytes() const;
  std::vector<std::vector<std::uint8_t>> receivedBlocks() const;  // whole 1436-byte blocks
  int startCommands() const;
  bool imageComplete() const;  // a start was seen and the announced size has arrived
  int repeatedBlocks() const;  // blocks received after the image was complete (not answered)
  bool waitForBlocks(std::size_t n, std::chrono::milliseconds limit) const;  // receivedBlocks()

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tomq::sim
