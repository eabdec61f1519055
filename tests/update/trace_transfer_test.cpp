// A whole transfer with the protocol trace on: one line per block with its answer,
// and the blocks in the trace are the blocks the KDW received.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "link/trace.h"
#include "update_fixture.h"

namespace tomq::test {
namespace {

// SetUp hands trace_ to the link before the client is built, so the trace must exist by then. The
// constructor is early enough, and dir is already made when its body asks for path().
class TracedTransfer : public UpdateFixture {
 protected:
  TracedTransfer() { trace_ = std::make_shared<ProtocolTrace>(path()); }
  std::string path() const { return (dir.path() + "/transfer.trace").toStdString(); }
  QTemporaryDir dir;
};

TEST_F(TracedTransfer, ShowsEachBlockWithItsAnswer) {
  sim::UpdateBehaviour b;
  // The 4315 bytes would need four blocks, but the third is answered with code 4, so the fourth
  // never goes out and three answers remain.
  b.failAtBlock = 3;
  b.blockCode = 4;
  runTransfer(randomBytes(3 * 1435 + 10, 7), b);
  settle();
  trace_->flush();

  std::vector<std::string> answers;
  std::vector<std::vector<std::uint8_t>> blocks;
  std::ifstream in(path());
  for (std::string line; std::getline(in, line);) {
    // Two spaces part the head (time, direction and, for a sent block, its bytes in hex) from the
    // meaning.
    const auto meaning = line.substr(line.find("  ") + 2);
    std::istringstream head(line.substr(0, line.find("  ")));
    long long us;
    std::string dir;
    head >> us >> dir;
    // A line without " wait " is kept whole, since substr takes npos as "to the end".
    if (dir == "blk") answers.push_back(meaning.substr(0, meaning.find(" wait ")));
    if (dir == "tx" && meaning.rfind("Block ", 0) == 0) {
      std::vector<std::uint8_t> bytes;
      for (std::string h; head >> h;)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(h, nullptr, 16)));
      blocks.push_back(bytes);
    }
  }
  EXPECT_EQ(answers, (std::vector<std::string>{"82 size 1435 ack 0 (accepted)",
                                               "83 size 1435 ack 0 (accepted)",
                                               "84 size 1435 ack 4 (Error on data sequence!)"}));
  EXPECT_EQ(blocks, sim_->receivedBlocks());
}

}  // namespace
}  // namespace tomq::test
