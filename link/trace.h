// The protocol trace (--trace FILE): every frame the link writes and decodes,
// firmware block answers, connect attempts and their results, drops, and the receive
// task's waits with their reasons, one line each (see trace_format.h).
//
// The hooks cost the link little: each copies its bytes into a queue under a short
// lock and returns; a thread of the trace's own formats the lines and writes them.
// Should the writer fall behind by more than a few MB, events are left out (and a
// "lost" line says how many) rather than slowing the link. The file rolls over at
// its size limit: FILE becomes FILE.1 (replacing an older one) and FILE starts afresh.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string>

namespace tomq {

class ProtocolTrace {
 public:
  static constexpr std::uint64_t kDefaultLimit = 10u << 20;  // bytes per file

  // Creates (truncates) `path`; throws std::runtime_error when it cannot be written.
  explicit ProtocolTrace(const std::string& path, std::uint64_t limitBytes = kDefaultLimit);
  ~ProtocolTrace();  // writes what is queued, then closes the file
  ProtocolTrace(const ProtocolTrace&) = delete;
  ProtocolTrace& operator=(const ProtocolTrace&) = delete;

  // A frame about to be written on the connection (one whole frame or block).
  void sent(std::span<const std::uint8_t> frame);
  // Called before a decoding pass with the buffered bytes and the pass's count:
  // records the frames and stray bytes the pass will take (copying the bytes; the
  // writer thread frames them).
  void received(std::span<const std::uint8_t> buffered, std::size_t counted);
  // The receive task begins a connect attempt; it ends in connected() or attemptFailed().
  void attempt(const std::string& host, std::uint16_t port);
  void connected(const std::string& host, std::uint16_t port);
  // The attempt did not give a link: how (refused, timed out, reset, ...) and the error.
  void attemptFailed(const std::string& result);
  // The receive task waits: for what, and how long at most (or how it ended).
  void waiting(const std::string& reason);
  // The connection was closed; `cause` is the error that made us close it, if any.
  void dropped(bool byPeer, std::exception_ptr cause);
  // The upload task's wait for the answer to a block is over; `code` is the
  // acknowledgement code, or negative when none came.
  void blockAnswered(std::int32_t code);

  // Returns once everything queued before the call is in the file.
  void flush();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tomq
