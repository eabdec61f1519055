// A small TCP client on POSIX sockets: connect with time-out, data wait, input
// buffer, read with time-out, graceful close, connected/disconnected notifications.
//
// Threading: one reader thread (the receive task) calls Connect, CheckForDataOnSource,
// ReadByte, Extract, Clear and Disconnect. Other threads call Connected and Write,
// holding the link's ClientLock. interrupt() may be called from any thread and makes
// every wait in progress (connect, data wait, read, write) give up at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "link/client_settings.h"
#include "link/link_wake.h"

struct addrinfo;

namespace tomq {

class ProtocolTrace;

class LinkError : public std::runtime_error {
 public:
  explicit LinkError(const std::string& what, int error = 0)
      : std::runtime_error(what), error_(error) {}
  // The system's error number behind it (ECONNREFUSED, ETIMEDOUT, ...), 0 when none.
  int error() const { return error_; }

 private:
  int error_;
};

class SocketClient {
 public:
  // `trace`, when given, records every frame written, every connect and every close.
  explicit SocketClient(ClientSettings settings, std::shared_ptr<ProtocolTrace> trace = nullptr);
  ~SocketClient();
  SocketClient(const SocketClient&) = delete;
  SocketClient& operator=(const SocketClient&) = delete;

  ClientSettings& settings() { return settings_; }
  const ClientSettings& settings() const { return settings_; }

  // Called after each successful connect, from within Connect() on the connecting
  // thread; and each time Disconnect() closes an open connection.
  std::function<void()> OnConnected;
  std::function<void()> OnDisconnected;

  // Asked at every wait slice (at most every 25 ms): when it answers true, waits give
  // up as if interrupted. The link state installs its stop request here.
  std::function<bool()> StopRequested;
  // Signalled when the stop request or the wish for the link changes. When set, the
  // reader's waits sleep whole and watch it instead of looking every 25 ms; a data
  // wait then returns early on a change. Only the reader thread takes its changes.
  const LinkWake* Changes = nullptr;

  // Resolves Host (name or IPv4) and connects within ConnectTimeout; throws LinkError.
  void Connect();
  // The same with a copy of the settings taken by the caller (under ClientLock), so
  // that another thread may change settings() while the connect runs.
  void Connect(const ClientSettings& snapshot);
  // True while the connection is open and the peer has not been seen to close it.
  bool Connected() const;
  // Closes an open connection (no goodbye to the peer), then runs OnDisconnected.
  void Disconnect();

  // Waits at most timeoutMs for data and moves what has arrived into the input buffer.
  // Returns as soon as bytes arrive. Throws LinkError when the peer closed or the link broke.
  void CheckForDataOnSource(int timeoutMs);
  bool InputBufferIsEmpty() const { return inputSize() == 0; }
  std::size_t inputSize() const { return buffer_.size() - head_; }
  // Buffered bytes, oldest first (valid until the next call on this client).
  std::span<const std::uint8_t> inputBytes() const {
    return {buffer_.data() + head_, buffer_.size() - head_};
  }
  // The next byte; waits up to ReadTimeout when none is buffered; throws LinkError.
  std::uint8_t ReadByte();
  // Waits up to ReadTimeout until at least n bytes are buffered; throws LinkError.
  void WaitForBytes(std::size_t n);
  // Removes n bytes from the front of the input buffer; throws LinkError if fewer are buffered.
  void Extract(std::size_t n);
  void Clear();

  // Marks the connection as closed gracefully; the following Disconnect closes it.
  void CloseGracefully() { closedGracefully_ = true; }
  bool ClosedGracefully() const { return closedGracefully_; }

  // Writes the whole buffer with one call; throws LinkError. Callers hold ClientLock.
  // While the socket is full it waits for room, at most the read time-out; a
  // Disconnect on the reader thread meanwhile makes the write fail, never block.
  // A write that fails after part of the buffer went out leaves a cut frame on the
  // wire: it then shuts the connection down in both directions, so nothing more is
  // sent on it and the reader meets the end of the stream (its link-failure path,
  // then a fresh connection). A write that sent nothing keeps the connection.
  void Write(std::span<const std::uint8_t> bytes);
  // Connections ended by a cut write since construction.
  unsigned tornWrites() const { return tornWrites_.load(); }

  // Makes any wait in progress return with an error; later waits fail at once.
  void interrupt();

  // The protocol trace this client records to; null when none is kept.
  ProtocolTrace* trace() const { return trace_.get(); }

 private:
  // The steps of Connect: the first of Host's addresses that takes a connection within
  // the connect timeout (throws LinkError naming every failure otherwise), the connect
  // of one socket (0 or the error; throws, closing it, when interrupted), and taking a
  // connected socket into use, which ends with OnConnected.
  int connectFirst(const ClientSettings& s) const;
  int connectSocket(int sock, const addrinfo& a,
                    std::chrono::steady_clock::time_point deadline) const;
  void adopt(int fd, const ClientSettings& s);
  bool closeSocket();  // true when a socket was open
  // One poll + read into the buffer; with returnOnChange a change ends the wait.
  void fill(int timeoutMs, bool returnOnChange);
  // Reads what the socket holds without waiting; returns the byte count, notes end of stream.
  std::size_t drain();
  // Waits until fd is ready for `events` or the time is up (false); throws LinkError
  // when interrupted or stopped.
  // Writer: looks at the stop request every 25 ms. Reader: watches Changes too; a
  // change ends the wait (false) when `returnOnChange`, else the wait goes on.
  enum class Waiter { Writer, Reader, ReaderData };
  bool waitReady(int fd, short events, int timeoutMs, Waiter who) const;
  // Ends the connection after a cut write (see Write); `gen` is the write's socket.
  void tear(unsigned gen);
  bool stopNow() const;

  ClientSettings settings_;
  const std::shared_ptr<ProtocolTrace> trace_;
  mutable std::mutex fdLock_;  // guards fd_ against a close while a writer uses it
  std::atomic<int> fd_{-1};
  int wakeFd_ = -1;  // eventfd that interrupt() signals
  std::atomic<bool> interrupted_{false};
  std::atomic<bool> peerClosed_{false};
  std::atomic<bool> closedGracefully_{false};
  std::atomic<unsigned> generation_{0};  // counts opened and closed sockets
  std::atomic<unsigned> tornWrites_{0};
  bool eofSeen_ = false;      // reader only: the peer's end of stream is buffered
  bool emptied_ = false;      // reader only: the last read left nothing in the socket
  int readTimeoutMs_ = 1000;  // reader only: from the settings of the last connect
  std::atomic<int> writeTimeoutMs_{1000};
  std::vector<std::uint8_t> buffer_;
  std::vector<std::uint8_t> scratch_;  // reader only: what one recv takes
  std::size_t head_ = 0;
};

}  // namespace tomq
