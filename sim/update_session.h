// The firmware side of the simulated KDW: answers the start command and the data
// blocks as the configured behaviour says, and keeps what was received.
// Not thread-safe; the owner serialises access.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "link/wire.h"
#include "sim/kdw_sim.h"

namespace tomq::sim {

class UpdateSession {
 public:
  struct Answer {
    std::uint8_t code = 0;
    int delayMs = 0;
  };
  struct BlockOutcome {
    enum class What {
      Answer,  // send `answer`
      Silent,  // no answer
      Drop,    // close the connection instead of answering
      Extra,   // a block after the image was complete: kept, not answered
    } what = What::Answer;
    Answer answer;
    bool keepExpectingBlocks = true;
  };

  void setBehaviour(const UpdateBehaviour& b) { behaviour_ = b; }
  const UpdateBehaviour& behaviour() const { return behaviour_; }

  // A start command announcing `size` bytes: starts a fresh image and returns
  // the answers to send, in order, each with its delay from now.
  std::vector<Answer> start(std::uint32_t size);
  BlockOutcome block(std::span<const std::uint8_t> block);

  std::uint32_t announcedSize() const { return size_; }
  int startCount() const { return starts_; }
  bool complete() const { return image_.size() >= size_; }
  const std::vector<std::uint8_t>& image() const { return image_; }
  const std::vector<std::uint8_t>& sequenceBytes() const { return sequence_; }
  std::vector<std::vector<std::uint8_t>> blocks() const;  // each block whole, in order
  std::size_t blockCount() const { return blockBytes_.size() / wire::kBlockSize; }
  int extraBlocks() const { return extra_; }

 private:
  UpdateBehaviour behaviour_;
  std::uint32_t size_ = 0;
  int starts_ = 0;
  int blockNo_ = 0;  // blocks of the image since the start, 1-based
  int extra_ = 0;
  std::vector<std::uint8_t> image_;
  std::vector<std::uint8_t> sequence_;
  // Every block received since the start, whole and back to back in one store
  // that keeps its room from one transfer to the next.
  std::vector<std::uint8_t> blockBytes_;
};

}  // namespace tomq::sim
