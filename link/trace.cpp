/*
 * Carries events from the threads that call the hooks to one writer thread, which turns them into
 * text and appends it to a file. push() stores an event's bytes end to end in an arena under the
 * mutex, with the event holding their offset and size. run() swaps the filled queue for an empty
 * one and then formats and writes with the mutex released, so a hook does not wait for the disk.
 * Two sequence numbers tell flush() when its events have been handled. On destruction the writer
 * drains the queue before it is joined.
 */
#include "link/trace.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "link/trace_format.h"
#include "link/wire.h"

namespace tomq {

namespace {

using Clock = std::chrono::steady_clock;

// Counts arena bytes only, and not those of the batch the writer has already taken, so nearly
// twice this can be held at once.
constexpr std::size_t kMaxQueued = 8u << 20;  // bytes waiting for the writer at most
constexpr std::size_t kWakeAt = 256u << 10;   // queued bytes that wake the writer early
constexpr auto kWritePeriod = std::chrono::milliseconds(50);

enum class Kind : std::uint8_t {
  Sent,
  Received,
  Attempt,
  Connected,
  AttemptFailed,
  Waiting,
  Dropped,
  BlockAnswered
};

struct Event {
  std::int64_t us;
  Kind kind;
  std::int64_t value;  // Received: the pass's count; BlockAnswered: the code
  // An index rather than a pointer, because the arena may move its bytes as it grows.
  std::size_t offset;  // bytes (or text) in the arena
  std::size_t size;
};

struct Queue {
  std::vector<Event> events;
  std::vector<std::uint8_t> arena;
  // The vectors keep their capacity, so the two queues that run() swaps back and forth need few
  // new allocations.
  void clear() {
    events.clear();
    arena.clear();
  }
};

// A cause takes precedence over `byPeer`. Rethrowing is how the object behind an exception_ptr is
// reached; one not derived from std::exception has no text to give.
std::string reasonText(bool byPeer, std::exception_ptr cause) {
  if (cause) {
    try {
      std::rethrow_exception(cause);
    } catch (const std::exception& e) {
      return e.what();
    } catch (...) {
      return "unknown error";
    }
  }
  return byPeer ? "closed by the KDW" : "closed by this program";
}

}  // namespace

struct ProtocolTrace::Impl {
  std::string path;
  std::uint64_t limit;
  Clock::time_point start = Clock::now();

  // Guards the fields from here to `stopping`. `path` and `limit` need no lock: they are set
  // before the writer starts and stay as they are.
  std::mutex m;
  std::condition_variable wake;     // writer: work to do
  std::condition_variable written;  // flush(): a batch is in the file
  Queue queue;
  // Events accepted so far. A lost event is not counted, so flush() does not wait for it.
  std::uint64_t queuedSeq = 0;
  // The value queuedSeq had when the batch last written was taken.
  std::uint64_t writtenSeq = 0;
  std::uint64_t lostEvents = 0;
  std::uint64_t lostBytes = 0;
  bool flushWanted = false;
  bool stopping = false;

  // Writer thread only.
  std::FILE* file = nullptr;
  std::uint64_t fileSize = 0;
  TraceFormatter format;
  std::thread writer;

  std::int64_t now() const {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
  }

  void push(Kind kind, std::int64_t value, const std::uint8_t* bytes, std::size_t n) {
    // Taken before the lock, so that waiting for the mutex does not shift the event's time.
    const std::int64_t us = now();
    bool wakeNow = false;
    {
      std::lock_guard lock(m);
      // Refuses the event whole, before anything is stored, so the arena never holds part of a
      // frame.
      if (queue.arena.size() + n > kMaxQueued) {
        ++lostEvents;
        lostBytes += n;
        return;
      }
      const std::size_t at = queue.arena.size();
      queue.arena.insert(queue.arena.end(), bytes, bytes + n);
      queue.events.push_back({us, kind, value, at, n});
      ++queuedSeq;
      // True only for the push that crosses the mark of 262144 bytes: with 262000 queued, a frame
      // of 200 wakes the writer and the next one does not.
      wakeNow = queue.arena.size() >= kWakeAt && queue.arena.size() - n < kWakeAt;
    }
    if (wakeNow) wake.notify_one();
  }
  void push(Kind kind, const std::string& text) {
    push(kind, 0, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  }

  // Must be called in queue order, since the formatter carries state from one event to later ones.
  // `bytes` and `text` are views into the batch's arena.
  void format1(const Event& e, const Queue& q, std::string& out) {
    const std::span<const std::uint8_t> bytes(q.arena.data() + e.offset, e.size);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    switch (e.kind) {
      case Kind::Sent:
        format.sent(e.us, bytes, out);
        break;
      case Kind::Received: {
        // The frames and stray bytes the pass took: the same framing, nothing stored.
        const auto r =
            wire::decodePass(bytes, static_cast<std::size_t>(e.value), [](const wire::Item&) {});
        // With a count of 3 and a five-byte SettingReport in front, the pass takes all 5 bytes.
        // With only 4 of them buffered it takes none, and no line is written.
        format.received(e.us, bytes.first(r.consumed), out);
        break;
      }
      case Kind::Attempt:
        format.attempt(e.us, text, out);
        break;
      case Kind::Connected:
        format.connected(e.us, text, out);
        break;
      case Kind::AttemptFailed:
        format.attemptFailed(e.us, text, out);
        break;
      case Kind::Waiting:
        format.waiting(e.us, text, out);
        break;
      case Kind::Dropped:
        format.dropped(e.us, text, out);
        break;
      case Kind::BlockAnswered:
        format.blockAnswered(e.us, static_cast<std::int32_t>(e.value), out);
        break;
    }
  }

  // Closes before renaming, as some platforms refuse to rename an open file. If reopening fails,
  // `file` stays null: writeLine() discards its lines, while run() goes on emptying the queue and
  // flush() still returns.
  void rollOver() {
    std::fclose(file);
    file = nullptr;
    const std::string older = path + ".1";
    std::rename(path.c_str(), older.c_str());
    file = std::fopen(path.c_str(), "wb");
    fileSize = 0;
    if (!file) std::fprintf(stderr, "tomq: the trace cannot go on in %s\n", path.c_str());
  }

  // Writes one line, rolling the file over first when the line would pass the limit.
  void writeLine(std::string_view line) {
    if (!file) return;
    // With a limit of 1000 and 950 bytes written, a line of 50 still fits and one of 51 rolls
    // over. A line longer than the limit goes into an empty file as it is, since rolling over
    // would gain nothing.
    if (fileSize > 0 && fileSize + line.size() > limit) {
      rollOver();
      if (!file) return;
    }
    std::fwrite(line.data(), 1, line.size(), file);
    fileSize += line.size();
  }

  void writeOut(const Queue& q, std::uint64_t lostE, std::uint64_t lostB) {
    std::string text;
    for (const Event& e : q.events) {
      text.clear();
      format1(e, q, text);
      // One call per line, so that a roll-over never cuts a line.
      std::size_t from = 0;
      while (from < text.size()) {
        // Relies on the formatter ending its text with a newline; without one, find() plus 1 would
        // wrap to 0 and the loop would never end.
        const std::size_t end = text.find('\n', from) + 1;
        writeLine(std::string_view(text).substr(from, end - from));
        from = end;
      }
    }
    if (lostE) {
      text.clear();
      // Stamped with the time of writing, not that of the losses.
      format.lost(now(), lostE, lostB, text);
      writeLine(text);
    }
    if (file) std::fflush(file);
  }

  void run() {
    Queue batch;
    std::unique_lock lock(m);
    for (;;) {
      // Also returns when the period runs out, so a few small events reach the file without a
      // flush().
      wake.wait_for(lock, kWritePeriod,
                    [this] { return stopping || flushWanted || queue.arena.size() >= kWakeAt; });
      const bool last = stopping;
      flushWanted = false;
      batch.clear();
      std::swap(batch, queue);
      // Taken under the same lock as the swap, so it covers exactly this batch; events pushed
      // during writeOut() belong to the next.
      const std::uint64_t seq = queuedSeq;
      const std::uint64_t lostE = lostEvents, lostB = lostBytes;
      lostEvents = lostBytes = 0;
      lock.unlock();
      writeOut(batch, lostE, lostB);
      lock.lock();
      writtenSeq = seq;
      written.notify_all();
      // `last` was read before the write, so a stop requested during it brings one more round, as
      // do events that arrived meanwhile.
      if (last && queue.events.empty()) break;
    }
  }
};

ProtocolTrace::ProtocolTrace(const std::string& path, std::uint64_t limitBytes)
    : impl_(std::make_unique<Impl>()) {
  impl_->path = path;
  impl_->limit = limitBytes;
  impl_->file = std::fopen(path.c_str(), "wb");
  if (!impl_->file) throw std::runtime_error("cannot write the trace file " + path);
  // Started last, once path, limit and file are set, because run() uses them without a lock.
  impl_->writer = std::thread([i = impl_.get()] { i->run(); });
}

ProtocolTrace::~ProtocolTrace() {
  {
    std::lock_guard lock(impl_->m);
    impl_->stopping = true;
  }
  impl_->wake.notify_one();
  // The writer uses `file` until it ends, so the join must come before the close.
  impl_->writer.join();
  if (impl_->file) std::fclose(impl_->file);
}

void ProtocolTrace::sent(std::span<const std::uint8_t> frame) {
  impl_->push(Kind::Sent, 0, frame.data(), frame.size());
}

void ProtocolTrace::received(std::span<const std::uint8_t> buffered, std::size_t counted) {
  // The pass may take a frame that runs past its count; the writer works out which
  // bytes it took, so this thread only copies.
  if (counted < 3) return;
  // A frame starts with at least 3 counted bytes left, so even an acknowledgement frame ends no
  // more than 1433 bytes past the count. This copy therefore holds whatever the pass can take.
  const std::size_t n = std::min(buffered.size(), counted + wire::kAckFrameSize);
  impl_->push(Kind::Received, static_cast<std::int64_t>(counted), buffered.data(), n);
}

void ProtocolTrace::connected(const std::string& host, std::uint16_t port) {
  impl_->push(Kind::Connected, host + ":" + std::to_string(port));
}

void ProtocolTrace::attempt(const std::string& host, std::uint16_t port) {
  impl_->push(Kind::Attempt, host + ":" + std::to_string(port));
}

void ProtocolTrace::attemptFailed(const std::string& result) {
  impl_->push(Kind::AttemptFailed, result);
}

void ProtocolTrace::waiting(const std::string& reason) { impl_->push(Kind::Waiting, reason); }

void ProtocolTrace::dropped(bool byPeer, std::exception_ptr cause) {
  impl_->push(Kind::Dropped, reasonText(byPeer, std::move(cause)));
}

void ProtocolTrace::blockAnswered(std::int32_t code) {
  impl_->push(Kind::BlockAnswered, code, nullptr, 0);
}

void ProtocolTrace::flush() {
  std::unique_lock lock(impl_->m);
  // If the writer is busy with an earlier batch, flushWanted stays set and its next wait returns
  // at once.
  const std::uint64_t target = impl_->queuedSeq;
  impl_->flushWanted = true;
  impl_->wake.notify_one();
  impl_->written.wait(lock, [&] { return impl_->writtenSeq >= target; });
}

}  // namespace tomq
