// Splits the bytes the panel sends into command frames and firmware data blocks.
// Command frames start with 0x0D and have a fixed length per command byte; other
// bytes are skipped one at a time. After a start command the parser expects data
// blocks: a block is 1436 bytes and starts with a byte >= 0x80, so a 0x0D in its
// place is still read as a command frame (the panel may send commands between
// blocks; it sends one block at a time and waits for its answer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace tomq::sim {

class InboundParser {
 public:
  struct Event {
    enum class Kind { Command, Block } kind;
    // The whole frame or block; valid only while the handler runs.
    std::span<const std::uint8_t> bytes;
  };
  using Handler = std::function<void(const Event&)>;

  // Length of the command frame with this command byte, 0 when unknown.
  static std::size_t commandLength(std::uint8_t command);

  // Parses what can be parsed; keeps an unfinished frame or block for the next
  // call. The handler runs for each event in order and may change the mode.
  void feed(std::span<const std::uint8_t> bytes, const Handler& handler);
  void expectBlocks(bool on) { blocks_ = on; }
  bool expectingBlocks() const { return blocks_; }
  void reset();
  // Bytes skipped because they began no known frame, since construction.
  std::uint64_t strayBytes() const { return stray_; }
  // Bytes of an unfinished frame or block waiting for the rest.
  std::size_t pending() const { return buf_.size(); }

 private:
  // Hands out the whole frames at the start of `in`; returns how many bytes they took.
  std::size_t parse(std::span<const std::uint8_t> in, const Handler& handler);

  std::vector<std::uint8_t> buf_;
  bool blocks_ = false;
  std::uint64_t stray_ = 0;
};

}  // namespace tomq::sim
