// Text of the protocol trace: one line per event, "<µs> <dir> <bytes in hex>  <meaning>".
// Directions: tx (a frame we wrote), rx (a frame or a run of stray bytes we decoded),
// blk (a firmware block's answer and how long we waited for it), try (a connect attempt
// begins), con (connected), fail (the attempt failed, and how), wait (the receive task
// waits, and why), drop (connection closed, with the reason), lost (events the writer
// had to leave out).
// Keeps what it needs across lines (the announced image size, the block in flight);
// used by the trace's writer thread alone.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tomq {

class TraceFormatter {
 public:
  using Bytes = std::span<const std::uint8_t>;

  // Each appends its line(s) to `out`.
  void sent(std::int64_t us, Bytes frame, std::string& out);
  // Whole frames and stray bytes in stream order, as one decoding pass took them.
  void received(std::int64_t us, Bytes stream, std::string& out);
  void attempt(std::int64_t us, std::string_view peer, std::string& out);
  void connected(std::int64_t us, std::string_view peer, std::string& out);
  void attemptFailed(std::int64_t us, std::string_view result, std::string& out);
  void waiting(std::int64_t us, std::string_view reason, std::string& out);
  void dropped(std::int64_t us, std::string_view reason, std::string& out);
  // `code` is the acknowledgement code, or -1 when no answer came.
  void blockAnswered(std::int64_t us, std::int32_t code, std::string& out);
  void lost(std::int64_t us, std::uint64_t events, std::uint64_t bytes, std::string& out);

 private:
  void line(std::int64_t us, std::string_view dir, Bytes bytes, std::string_view meaning,
            std::string& out);

  std::int64_t imageSize_ = 0;  // from the last StartUpdate
  std::int64_t imageSent_ = 0;  // image bytes in the blocks sent since
  bool blockInFlight_ = false;
  std::uint8_t blockSeq_ = 0;
  std::int64_t blockBytes_ = 0;
  std::int64_t blockSentUs_ = 0;
};

}  // namespace tomq
