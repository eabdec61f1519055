// Public face of the simulated KDW: start/stop and the calls tests make.
#include "sim/kdw_sim.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "link/wire.h"
#include "sim/frames.h"
#include "sim/sim_impl.h"

namespace tomq::sim {

// instruments and reportMs read from opt, not from the moved-from o, so opt must be declared
// before them in Impl.
KdwSim::Impl::Impl(Options o)
    : opt(std::move(o)), instruments(opt.set, opt.version), reportMs(opt.reportIntervalMs) {}

// Reaches waiters on both condition variables, and through the pipe a thread that is blocked on
// descriptors. The pipe does not block: when it is full the write fails, which does no harm
// because the unread bytes already make it readable.
void KdwSim::Impl::wake() {
  cv.notify_all();
  senderCv.notify_all();
  if (wakeWrite >= 0) {
    const char c = 1;
    [[maybe_unused]] auto r = ::write(wakeWrite, &c, 1);
  }
}

// Queues bytes for the current client and returns their sequence number, or 0 when there is no
// client or nothing to send. The caller must hold mu, since the queue, the client and the counter
// are shared. The client's id is stored with the bytes so they can be told from those of a later
// connection.
std::uint64_t KdwSim::Impl::push(Outgoing::Kind kind, std::vector<std::uint8_t> bytes) {
  if (!cur || bytes.empty()) return 0;
  Outgoing o{kind, std::move(bytes), cur->id(), nextSeq++};
  fifo.push_back(std::move(o));
  cv.notify_all();
  senderCv.notify_all();
  return fifo.back().seq;
}

// Splits a run of joined frames so that each one is queued as an item of its own.
void KdwSim::Impl::pushFrames(const std::vector<std::uint8_t>& frames) {
  std::size_t pos = 0;
  while (pos < frames.size()) {
    std::size_t len = pos + 1 < frames.size() ? wire::frameLength(frames[pos], frames[pos + 1]) : 0;
    // An unknown or cut frame takes all the remaining bytes as one item; this also keeps the loop
    // from standing still on a length of 0.
    if (len == 0 || pos + len > frames.size()) len = frames.size() - pos;
    push(Outgoing::Kind::Telemetry, {frames.begin() + pos, frames.begin() + pos + len});
    pos += len;
  }
}

void KdwSim::Impl::pushLater(Outgoing::Kind kind, std::vector<std::uint8_t> bytes, int delayMs) {
  if (!cur) return;
  if (delayMs <= 0) {
    push(kind, std::move(bytes));
    return;
  }
  // The sequence number stays 0 here, because the item has not joined the fifo yet.
  timed.push_back({Clock::now() + std::chrono::milliseconds(delayMs),
                   Outgoing{kind, std::move(bytes), cur->id(), 0}});
  cv.notify_all();
  senderCv.notify_all();
}

// Sends an acknowledgement straight from the calling thread when that cannot change the order of
// the output, and falls back to the queue otherwise. The caller must hold mu.
void KdwSim::Impl::answerNow(std::vector<std::uint8_t> frame) {
  if (!cur) return;
  const auto now = Clock::now();
  // Queued bytes, a write in progress or a delayed item already due must go first, or the answer
  // would overtake them or land inside another frame. Split acknowledgements go through the queue
  // as well.
  const bool clear =
      fifo.empty() && !writing && !splitAcks &&
      std::none_of(timed.begin(), timed.end(), [&](const Timed& t) { return t.due <= now; });
  if (!clear) {
    push(Outgoing::Kind::Ack, std::move(frame));
    return;
  }
  // mu is held here, so the send must not wait for room in the socket; MSG_NOSIGNAL turns a closed
  // peer into an error instead of a SIGPIPE.
  const ssize_t k = ::send(cur->fd(), frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
    return;  // the reader sees the end
  // A full socket or an interrupted call counts as 0 bytes sent, which puts the whole frame in the
  // queue below.
  const std::size_t done = k > 0 ? static_cast<std::size_t>(k) : 0;
  if (opt.keepBytes)
    sent.insert(sent.end(), frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(done));
  // If 1000 of 1436 bytes went out, the other 436 are queued; the fifo was empty, so they follow
  // directly.
  if (done < frame.size()) {
    push(Outgoing::Kind::Ack, {frame.begin() + static_cast<std::ptrdiff_t>(done), frame.end()});
    return;
  }
  // The direct send takes a number too. Nothing was queued before it, so every lower number is
  // done and writtenSeq may move up to this one.
  writtenSeq = std::max(writtenSeq, nextSeq++);
  cv.notify_all();
}

// Ends the current connection and drops all output meant for it. The caller must hold mu. It also
// works without a client, which stop and dropConnection rely on.
void KdwSim::Impl::closeCurrent() {
  // Has to come before parser.reset(), which empties the pending bytes.
  if (cur && parser.pending() > 0) ++cutFrames;  // the connection ended inside a frame
  if (cur) cur->shut();
  cur.reset();
  linked = false;
  parser.reset();
  fifo.clear();
  timed.clear();
  // Without this a sendRaw call waiting for a dropped item would sit out its full time limit.
  writtenSeq = nextSeq - 1;  // nothing left to write for senders waiting
  cv.notify_all();
}

std::vector<std::uint8_t> KdwSim::Impl::garbage(std::size_t n) {
  std::vector<std::uint8_t> g;
  g.reserve(n);
  std::uniform_int_distribution<int> byte(0, 255);
  while (g.size() < n) {
    const auto b = static_cast<std::uint8_t>(byte(rng));
    // Both lead bytes are thrown away and drawn again, so no garbage byte can pass for the start
    // of a frame.
    if (b != wire::kCommandLead && b != wire::kAckLead) g.push_back(b);
  }
  return g;
}

KdwSim::KdwSim(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

// The threads use Impl by reference, so they must be joined before it is destroyed.
KdwSim::~KdwSim() { stop(); }

// Starts the listener and both threads; a second call while running does nothing. The members are
// set only after the pipe exists, so a pipe failure leaves the simulator stopped and able to start
// again.
void KdwSim::start() {
  Impl& s = *impl_;
  std::lock_guard lk(s.mu);
  if (s.started) return;
  std::uint16_t bound = 0;
  const int fd = openListener(s.opt.bindAddress, s.opt.port, bound);
  int p[2];
  if (::pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) {
    ::close(fd);
    throw std::runtime_error("kdw-sim: pipe failed");
  }
  s.listenFd = fd;
  s.boundPort = bound;
  s.wakeRead = p[0];
  s.wakeWrite = p[1];
  s.stopping = false;
  s.started = true;
  // With an interval of 0 or less the first tick is due after 250 ms.
  s.nextTick = Clock::now() + std::chrono::milliseconds(s.reportMs > 0 ? s.reportMs : 250);
  s.ioThread = std::thread([&s] { s.ioLoop(); });
  s.sendThread = std::thread([&s] { s.sendLoop(); });
}

// Shuts down in two locked parts with the joins between them. Holding mu across the joins would
// deadlock with a thread that needs it to finish. It must not be called from the simulator's own
// threads, as a thread cannot join itself.
void KdwSim::stop() {
  Impl& s = *impl_;
  {
    std::lock_guard lk(s.mu);
    if (!s.started) return;
    s.stopping = true;
    s.wake();
  }
  s.ioThread.join();
  s.sendThread.join();
  std::lock_guard lk(s.mu);
  // Both threads have ended by now, so nobody else is using the descriptors closed from here on.
  s.closeCurrent();
  for (auto& c : s.silent) c->shut();
  s.silent.clear();
  s.halfClosed.clear();
  if (s.listenFd >= 0) ::close(s.listenFd);
  ::close(s.wakeRead);
  ::close(s.wakeWrite);
  // The value -1 tells wake() that there is no pipe to write to.
  s.listenFd = s.wakeRead = s.wakeWrite = -1;
  s.started = false;
  s.cv.notify_all();
}

std::uint16_t KdwSim::port() const {
  std::lock_guard lk(impl_->mu);
  return impl_->boundPort;
}

bool KdwSim::clientConnected() const {
  std::lock_guard lk(impl_->mu);
  return impl_->cur != nullptr;
}

int KdwSim::connectionCount() const {
  std::lock_guard lk(impl_->mu);
  return impl_->connections;
}

int KdwSim::openLinkCount() const {
  std::lock_guard lk(impl_->mu);
  return impl_->openLinks;
}

std::uint64_t KdwSim::strayBytes() const {
  std::lock_guard lk(impl_->mu);
  return impl_->parser.strayBytes();
}

int KdwSim::cutFrames() const {
  std::lock_guard lk(impl_->mu);
  return impl_->cutFrames;
}

// Here n is the total of connectionCount(), not a number of further connections. The result is
// false when the limit passes first.
bool KdwSim::waitForConnections(int n, std::chrono::milliseconds limit) const {
  std::unique_lock lk(impl_->mu);
  return impl_->cv.wait_for(lk, limit, [&] { return impl_->connections >= n; });
}

bool KdwSim::waitForOpenLinks(int n, std::chrono::milliseconds limit) const {
  std::unique_lock lk(impl_->mu);
  return impl_->cv.wait_for(lk, limit, [&] { return impl_->openLinks >= n; });
}

// Returns copies, so the caller can read them without the lock. Passing an earlier commandCount()
// as `from` gives just the commands since then; a value past the end gives an empty list.
std::vector<Command> KdwSim::commands(std::size_t from) const {
  std::lock_guard lk(impl_->mu);
  const auto& all = impl_->commands;
  return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
}

std::size_t KdwSim::commandCount() const {
  std::lock_guard lk(impl_->mu);
  return impl_->commands.size();
}

bool KdwSim::waitForCommands(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lk(impl_->mu);
  return impl_->cv.wait_for(lk, limit, [&] { return impl_->commands.size() >= n; });
}

std::vector<std::uint8_t> KdwSim::receivedBytes() const {
  std::lock_guard lk(impl_->mu);
  return impl_->received;
}

std::vector<std::uint8_t> KdwSim::sentBytes() const {
  std::lock_guard lk(impl_->mu);
  return impl_->sent;
}

// Positions in the command list start from 0 again, so a commandCount() taken before no longer
// fits. The connection and link counters are left alone.
void KdwSim::clearReceived() {
  std::lock_guard lk(impl_->mu);
  impl_->commands.clear();
  impl_->received.clear();
  impl_->sent.clear();
}

void KdwSim::setInstrumentSet(InstrumentSet set, std::uint8_t version) {
  Impl& s = *impl_;
  std::lock_guard lk(s.mu);
  s.instruments.setSet(set, version);
  // A linked client hears of the change at once, the ident first and then the values of the new
  // set. Without a link only the state changes.
  if (s.cur && s.linked) {
    s.push(Outgoing::Kind::Telemetry, frames::identReport(s.instruments.identByte()));
    s.pushFrames(s.instruments.report());
  }
}

void KdwSim::setReportInterval(int ms) {
  Impl& s = *impl_;
  std::lock_guard lk(s.mu);
  s.reportMs = ms;
  // The next tick is counted from now; otherwise a change from a long interval to a short one
  // would first wait out the old one.
  s.nextTick = Clock::now() + std::chrono::milliseconds(ms > 0 ? ms : 250);
  s.cv.notify_all();
  s.senderCv.notify_all();
}

// Queues the bytes and waits until they are written, for at most five seconds. Closing the
// connection or stopping also ends the wait, so a return does not prove that they arrived.
void KdwSim::sendRaw(const std::vector<std::uint8_t>& bytes) {
  Impl& s = *impl_;
  std::unique_lock lk(s.mu);
  const std::uint64_t seq = s.push(Outgoing::Kind::Raw, bytes);
  // With no client or no bytes nothing was queued, and there is nothing to wait for.
  if (seq == 0) return;
  s.cv.wait_for(lk, std::chrono::seconds(5),
                [&] { return s.writtenSeq >= seq || s.stopping.load(); });
}

// Needs a connected client but not an open link, unlike the ident sent on a change of set.
void KdwSim::sendIdent() {
  Impl& s = *impl_;
  std::lock_guard lk(s.mu);
  s.push(Outgoing::Kind::Telemetry, frames::identReport(s.instruments.identByte()));
}

// Reports the given step without moving the TNX: position() keeps its value, and a later periodic
// report shows the real one. The current and setting reports below work the same way.
void KdwSim::sendPositionReport(int step) {
  std::lock_guard lk(impl_->mu);
  impl_->push(Outgoing::Kind::Telemetry, frames::positionReport(step));
}

void KdwSim::sendCurrentReport(int mA) {
  std::lock_guard lk(impl_->mu);
  impl_->push(Outgoing::Kind::Telemetry, frames::currentReport(mA));
}

void KdwSim::sendSettingReport(int frequency, int level) {
  std::lock_guard lk(impl_->mu);
  impl_->push(Outgoing::Kind::Telemetry, frames::settingReport(frequency, level));
}

// Goes through the queue and so behind earlier output, where answerNow may send directly.
void KdwSim::sendAck(std::uint8_t code) {
  std::lock_guard lk(impl_->mu);
  impl_->push(Outgoing::Kind::Ack, frames::ackFrame(code));
}

int KdwSim::position() const {
  std::lock_guard lk(impl_->mu);
  return impl_->instruments.position();
}

int KdwSim::frequency() const {
  std::lock_guard lk(impl_->mu);
  return impl_->instruments.frequency();
}

int KdwSim::level() const {
  std::lock_guard lk(impl_->mu);
  return impl_->instruments.level();
}

int KdwSim::current() const {
  std::lock_guard lk(impl_->mu);
  return impl_->instruments.current();
}

// Differs from position() while the TNX is still turning.
int KdwSim::targetPosition() const {
  std::lock_guard lk(impl_->mu);
  return impl_->instruments.target();
}

// Cuts the current client and the silently accepted ones. The listener is not touched here, so
// clients can connect again.
void KdwSim::dropConnection() {
  Impl& s = *impl_;
  std::lock_guard lk(s.mu);
  s.closeCurrent();
  for (auto& c : s.silent) c->shut();
  s.silent.clear();
  s.wake();
}

void KdwSim::setRefuseConnections(bool on) {
  Impl& s = *impl_;
  std::unique_lock lk(s.mu);
  s.refuse = on;
  // Before start there is no thread to follow the change, so waiting would only use up the time
  // limit.
  if (!s.started) return;
  s.wake();
  // The io thread owns the listening socket; wait until it has followed.
  s.cv.wait_for(lk, std::chrono::seconds(2),
                [&] { return (s.listenFd < 0) == on || s.stopping.load(); });
}

void KdwSim::setAcceptSilently(bool on) {
  Impl& s = *impl_;
  std::lock_guard lk(s.mu);
  s.acceptSilently = on;
  // Connections held without an answer have no use once the mode ends; closing them lets their
  // clients notice and try again.
  if (!on) {
    for (auto& c : s.silent) c->shut();
    s.silent.clear();
  }
  s.wake();
}

void KdwSim::setConnectFault(ConnectFault fault) {
  Impl& s = *impl_;
  std::lock_guard lk(s.mu);
  s.connectFault = fault;
  if (fault == ConnectFault::None) s.halfClosed.clear();
  s.wake();
}

// Makes the client's writes back up, as with a peer that hangs while its connection stays open.
void KdwSim::setStopReading(bool on) {
  Impl& s = *impl_;
  std::lock_guard lk(s.mu);
  s.stopReading = on;
  // The kernel goes on taking in bytes that nobody reads; a small buffer fills soon, so the client
  // feels the stop early.
  if (on && s.cur) {
    const int small = kStoppedReceiveBuffer;
    ::setsockopt(s.cur->fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  }
  s.wake();
}

void KdwSim::setSplitFrames(bool on) {
  std::lock_guard lk(impl_->mu);
  impl_->split = on;
}

// While this is on, answerNow leaves acknowledgements to the queue.
void KdwSim::setSplitAcks(bool on, std::chrono::milliseconds pause) {
  std::lock_guard lk(impl_->mu);
  impl_->splitAcks = on;
  impl_->splitAckPause = pause;
}

void KdwSim::injectGarbage(std::size_t bytes) {
  Impl& s = *impl_;
  std::lock_guard lk(s.mu);
  // The bytes are drawn under the lock because the random generator is shared state.
  s.push(Outgoing::Kind::Garbage, s.garbage(bytes));
}

void KdwSim::stallMidFrame(std::chrono::milliseconds pause) {
  std::lock_guard lk(impl_->mu);
  impl_->stallNext = pause;
}

void KdwSim::setFlood(bool on, std::size_t bytesPerSecond) {
  Impl& s = *impl_;
  std::lock_guard lk(s.mu);
  s.flood = on;
  s.floodRate = bytesPerSecond;
  // A thread asleep until its next deadline has to wake up to see the new rate.
  s.cv.notify_all();
  s.senderCv.notify_all();
}

// Read without mu, as the counter is atomic.
std::uint64_t KdwSim::floodFramesSent() const { return impl_->floodFrames.load(); }

void KdwSim::setUpdateBehaviour(const UpdateBehaviour& behaviour) {
  std::lock_guard lk(impl_->mu);
  impl_->update.setBehaviour(behaviour);
}

std::uint32_t KdwSim::announcedImageSize() const {
  std::lock_guard lk(impl_->mu);
  return impl_->update.announcedSize();
}

std::vector<std::uint8_t> KdwSim::receivedImage() const {
  std::lock_guard lk(impl_->mu);
  return impl_->update.image();
}

std::vector<std::uint8_t> KdwSim::blockSequenceBytes() const {
  std::lock_guard lk(impl_->mu);
  return impl_->update.sequenceBytes();
}

std::vector<std::vector<std::uint8_t>> KdwSim::receivedBlocks() const {
  std::lock_guard lk(impl_->mu);
  return impl_->update.blocks();
}

int KdwSim::startCommands() const {
  std::lock_guard lk(impl_->mu);
  return impl_->update.startCount();
}

bool KdwSim::imageComplete() const {
  std::lock_guard lk(impl_->mu);
  // Before the first start command there is no image, so the start count is checked as well as
  // complete().
  return impl_->update.startCount() > 0 && impl_->update.complete();
}

int KdwSim::repeatedBlocks() const {
  std::lock_guard lk(impl_->mu);
  return impl_->update.extraBlocks();
}

// Counts blocks in total, as the other waits do, and gives false when the limit passes first.
bool KdwSim::waitForBlocks(std::size_t n, std::chrono::milliseconds limit) const {
  std::unique_lock lk(impl_->mu);
  return impl_->cv.wait_for(lk, limit, [&] { return impl_->update.blockCount() >= n; });
}

}  // namespace tomq::sim
