// The sender thread: writes every outbound byte in order, the periodic telemetry,
// delayed answers and the flood, with the configured faults.
#include <algorithm>

#include "sim/sim_impl.h"

namespace tomq::sim {

namespace {
constexpr std::size_t kFloodChunk = 64 * 1024;
constexpr auto kFloodStep = std::chrono::milliseconds(2);
}  // namespace

void KdwSim::Impl::sendLoop() {
  std::unique_lock lk(mu);
  Clock::time_point floodFrom{};
  std::uint64_t floodBytes = 0;
  bool flooding = false;
  while (!stopping) {
    const auto now = Clock::now();
    // Delayed answers that are due join the queue in the order they fall due.
    std::stable_sort(timed.begin(), timed.end(),
                     [](const Timed& a, const Timed& b) { return a.due < b.due; });
    while (!timed.empty() && timed.front().due <= now) {
      Outgoing o = std::move(timed.front().out);
      timed.erase(timed.begin());
      o.seq = nextSeq++;
      fifo.push_back(std::move(o));
    }
    if (now >= nextTick) {
      instruments.tick();
      if (reportMs > 0 && cur && linked) pushFrames(instruments.report());
      const auto every = std::chrono::milliseconds(reportMs > 0 ? reportMs : 250);
      nextTick = std::max(nextTick + every, now);
      if (nextTick == now) nextTick = now + every;
    }
    if (!fifo.empty()) {
      Outgoing o = std::move(fifo.front());
      fifo.pop_front();
      std::shared_ptr<Connection> c = cur && cur->id() == o.connId ? cur : nullptr;
      const bool splitOn =
          split && o.kind != Outgoing::Kind::Ack && o.kind != Outgoing::Kind::Garbage;
      std::chrono::milliseconds stall{0};
      std::size_t stallAt = o.bytes.size() / 2;
      if (o.kind == Outgoing::Kind::Telemetry) std::swap(stall, stallNext);
      // Telemetry queued together (a full report, the answers to one command) goes
      // out in one write, as a device sends what it has at hand.
      while (o.kind == Outgoing::Kind::Telemetry && !splitOn && stall.count() == 0 &&
             !fifo.empty() && fifo.front().kind == Outgoing::Kind::Telemetry &&
             fifo.front().connId == o.connId) {
        o.bytes.insert(o.bytes.end(), fifo.front().bytes.begin(), fifo.front().bytes.end());
        o.seq = fifo.front().seq;
        fifo.pop_front();
      }
      if (o.kind == Outgoing::Kind::Ack && splitAcks) {
        stall = splitAckPause;
        stallAt = 2;
      }
      const unsigned seed = static_cast<unsigned>(rng());
      if (c) {
        writing = true;
        lk.unlock();
        write(*c, o, splitOn, stall, stallAt, seed);
        lk.lock();
        writing = false;
      }
      writtenSeq = std::max(writtenSeq, o.seq);
      cv.notify_all();
      continue;
    }
    const bool floodNow = flood && cur && linked && floodRate > 0;
    if (floodNow) {
      if (!flooding) {
        flooding = true;
        floodFrom = now;
        floodBytes = 0;
      }
      const double elapsed = std::chrono::duration<double>(now - floodFrom).count();
      auto owed = static_cast<std::uint64_t>(elapsed * static_cast<double>(floodRate));
      if (owed > floodBytes + floodRate / 10) {  // far behind (a slow reader): start afresh
        floodFrom = now;
        floodBytes = 0;
        owed = std::min<std::uint64_t>(floodRate / 100 + 5, kFloodChunk);
      }
      if (owed >= floodBytes + 5) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(owed - floodBytes, kFloodChunk));
        std::shared_ptr<Connection> c = cur;
        Instruments snapshot = instruments;
        writing = true;
        lk.unlock();
        floodChunk(c, snapshot, n);
        lk.lock();
        writing = false;
        floodBytes += n;
        continue;
      }
    } else {
      flooding = false;
    }
    auto until = nextTick;
    for (const auto& t : timed) until = std::min(until, t.due);
    if (floodNow) until = std::min(until, now + kFloodStep);
    senderCv.wait_until(lk, until);
  }
}

bool KdwSim::Impl::pauseFor(std::chrono::milliseconds d) {
  std::unique_lock lk(mu);
  return !senderCv.wait_for(lk, d, [&] { return stopping.load(); });
}

bool KdwSim::Impl::writeAndRecord(Connection& c, const std::uint8_t* p, std::size_t n) {
  if (!writeAll(c, p, n, stopping)) return false;
  if (opt.keepBytes) {
    std::lock_guard lk(mu);
    sent.insert(sent.end(), p, p + n);
  }
  return true;
}

// Writes one item; with a stall, the first `stallAt` bytes go out, then the rest
// after the pause.
void KdwSim::Impl::write(Connection& c, const Outgoing& o, bool splitOn,
                         std::chrono::milliseconds stall, std::size_t stallAt, unsigned seed) {
  const std::uint8_t* p = o.bytes.data();
  std::size_t n = o.bytes.size();
  if (stall.count() > 0 && stallAt > 0 && stallAt < n) {
    if (!writeAndRecord(c, p, stallAt) || !pauseFor(stall)) return;
    p += stallAt;
    n -= stallAt;
  }
  if (!splitOn) {
    writeAndRecord(c, p, n);
    return;
  }
  // In pieces of 1 to 3 bytes with 1 to 5 ms between them.
  std::minstd_rand r(seed);
  while (n > 0) {
    const std::size_t piece = std::min<std::size_t>(n, 1 + r() % 3);
    if (!writeAndRecord(c, p, piece)) return;
    p += piece;
    n -= piece;
    if (n > 0 && !pauseFor(std::chrono::milliseconds(1 + r() % 5))) return;
  }
}

void KdwSim::Impl::floodChunk(const std::shared_ptr<Connection>& c, Instruments snapshot,
                              std::size_t bytes) {
  // The frames cycle through the kinds of report; one cycle is built once and
  // repeated, continuing where the last chunk stopped.
  const std::uint64_t first = floodFrames.load();
  std::vector<std::vector<std::uint8_t>> cycle;
  for (std::uint64_t k = 0; k < 3; ++k) cycle.push_back(snapshot.reportFrame(first + k));
  std::vector<std::uint8_t> buf;
  buf.reserve(bytes + 8);
  std::uint64_t frames = 0;
  while (buf.size() < bytes) {
    const auto& f = cycle[frames % cycle.size()];
    buf.insert(buf.end(), f.begin(), f.end());
    ++frames;
  }
  if (writeAll(*c, buf.data(), buf.size(), stopping)) floodFrames += frames;
}

}  // namespace tomq::sim
