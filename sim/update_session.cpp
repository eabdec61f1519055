#include "sim/update_session.h"

#include <algorithm>

#include "link/wire.h"

namespace tomq::sim {

namespace {
constexpr std::uint8_t kReady = 0;
constexpr std::uint8_t kClearing = 90;
}  // namespace

std::vector<UpdateSession::Answer> UpdateSession::start(std::uint32_t size) {
  ++starts_;
  size_ = size;
  blockNo_ = 0;
  extra_ = 0;
  image_.clear();
  sequence_.clear();
  blockBytes_.clear();
  using S = UpdateBehaviour::Start;
  switch (behaviour_.start) {
    case S::Ready:
      return {{kReady, 0}};
    case S::ClearingThenReady:
      return {{kClearing, 0}, {kReady, std::max(0, behaviour_.clearingMs)}};
    case S::ClearingForever:
      return {{kClearing, 0}};
    case S::Silent:
      return {};
    case S::Code:
      return {{behaviour_.startCode, 0}};
  }
  return {};
}

UpdateSession::BlockOutcome UpdateSession::block(std::span<const std::uint8_t> block) {
  using W = BlockOutcome::What;
  sequence_.push_back(block.empty() ? 0 : block[0]);
  // Kept in whole-block steps (a shorter span, which the parser never hands out,
  // is padded with zeros) so that blocks() can cut the store apart again.
  const std::size_t at = blockBytes_.size();
  blockBytes_.resize(at + wire::kBlockSize, 0);
  std::copy_n(block.begin(), std::min(block.size(), wire::kBlockSize),
              blockBytes_.begin() + static_cast<std::ptrdiff_t>(at));
  BlockOutcome out;
  if (complete()) {
    // The panel sends its last block a second time once the image is complete;
    // it is kept in the record but neither answered nor added to the image.
    ++extra_;
    out.what = W::Extra;
    out.keepExpectingBlocks = false;
    return out;
  }
  const int n = ++blockNo_;
  if (n == behaviour_.dropAtBlock) {
    out.what = W::Drop;
    out.keepExpectingBlocks = false;
    return out;
  }
  if (n == behaviour_.silentAtBlock) {
    out.what = W::Silent;
    return out;
  }
  out.answer.delayMs = std::max(0, behaviour_.lateMs);
  if (n == behaviour_.failAtBlock) {
    out.answer.code = behaviour_.blockCode;
  }
  if (out.answer.code != kReady) {
    out.keepExpectingBlocks = false;
    return out;
  }
  const std::size_t want = size_ - image_.size();
  const std::size_t take = std::min(want, block.size() > 1 ? block.size() - 1 : 0);
  image_.insert(image_.end(), block.begin() + 1,
                block.begin() + 1 + static_cast<std::ptrdiff_t>(take));
  return out;
}

std::vector<std::vector<std::uint8_t>> UpdateSession::blocks() const {
  std::vector<std::vector<std::uint8_t>> out;
  out.reserve(blockCount());
  for (auto it = blockBytes_.begin(); it != blockBytes_.end(); it += wire::kBlockSize)
    out.emplace_back(it, it + wire::kBlockSize);
  return out;
}

}  // namespace tomq::sim
