/*
 * Polls a radio over TCP in a loop driven by three single-shot timers: each good answer tunes the
 * instrument and arms the next question. Connecting and waiting for an answer share one time
 * limit. A socket error, a timeout or a bad answer ends in fail(), which drops the socket and arms
 * the retry that builds a new one. The retry delay and the last applied frequency outlive the
 * socket.
 */
#include "remote/follow_client.h"

#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

#include "link/socket_options.h"
#include "remote/command_line.h"
#include "remote/rig_commands.h"

namespace tomq::remote {

namespace {
constexpr std::size_t kMaxAnswer = 1024;
const QByteArray kAskFrequency("f\n");
}  // namespace

std::optional<long long> readFrequencyAnswer(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const auto v = readNumber(line);
  // Rejecting negative and huge values first keeps the cast within range; the cast then drops any
  // fraction of a hertz.
  if (!v || *v < 0 || *v > 1e12) return std::nullopt;
  return static_cast<long long>(*v);
}

FollowClient::FollowClient(QString host, quint16 port, InstrumentAccess& instruments,
                           StatusChanged onStatus, FollowTiming timing, QObject* parent)
    : QObject(parent),
      host_(std::move(host)),
      port_(port),
      instruments_(instruments),
      onStatus_(std::move(onStatus)),
      timing_(timing),
      pollTimer_(new QTimer(this)),
      limitTimer_(new QTimer(this)),
      retryTimer_(new QTimer(this)),
      retryMs_(timing.firstRetryMs) {
  pollTimer_->setSingleShot(true);
  limitTimer_->setSingleShot(true);
  retryTimer_->setSingleShot(true);
  connect(pollTimer_, &QTimer::timeout, this, [this] { poll(); });
  connect(limitTimer_, &QTimer::timeout, this, [this] { fail(); });  // stalled
  connect(retryTimer_, &QTimer::timeout, this, [this] { connectNow(); });
}

FollowClient::~FollowClient() {
  if (socket_) {
    // The socket is a child, destroyed only after this object's own members, so its signals are
    // cut off first.
    socket_->disconnect(this);
    socket_->abort();
  }
}

void FollowClient::start() { connectNow(); }

void FollowClient::connectNow() {
  if (socket_) {
    socket_->disconnect(this);
    socket_->abort();
    socket_->deleteLater();
  }
  pending_.clear();
  socket_ = new QTcpSocket(this);
  socket_->setReadBufferSize(4 * kMaxAnswer);
  connect(socket_, &QTcpSocket::connected, this, [this] {
    // Answers are asked for all the time, so a stall is found by the answer limit;
    // the probes also end a dead connection at the kernel's level.
    enablePathProbes(static_cast<int>(socket_->socketDescriptor()));
    poll();
  });
  connect(socket_, &QTcpSocket::readyRead, this, [this] { readAnswer(); });
  // Errors can be signalled from inside a socket call: handled in a later turn.
  connect(socket_, &QTcpSocket::errorOccurred, this,
          [this] { QTimer::singleShot(0, this, [this] { fail(); }); });
  limitTimer_->start(timing_.answerLimitMs);
  socket_->connectToHost(host_, port_);
}

void FollowClient::poll() {
  if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState) return;
  socket_->write(kAskFrequency);
  limitTimer_->start(timing_.answerLimitMs);
}

void FollowClient::readAnswer() {
  const QByteArray data = socket_->readAll();
  pending_.append(data.constData(), static_cast<std::size_t>(data.size()));
  const auto nl = pending_.find('\n');
  if (nl == std::string::npos) {
    if (pending_.size() > kMaxAnswer) fail();  // garbage without an end
    return;
  }
  const auto hz = readFrequencyAnswer(std::string_view(pending_).substr(0, nl));
  // The next question goes out only after an answer, so bytes beyond the first newline mean the
  // two sides are out of step.
  const bool more = pending_.size() > nl + 1;  // nothing else was asked for
  pending_.clear();
  if (!hz || more) {
    fail();
    return;
  }
  limitTimer_->stop();
  retryMs_ = timing_.firstRetryMs;
  apply(*hz);
  pollTimer_->start(timing_.pollMs);
}

void FollowClient::fail() {
  // A timeout and a deferred socket error can both report one failure; the second finds no socket
  // and doesn't lengthen the delay again.
  if (!socket_) return;
  if (status_.kind != FollowStatus::Kind::Unreachable) setStatus({FollowStatus::Kind::Unreachable});
  socket_->disconnect(this);
  socket_->abort();
  // Deleted later because this can run inside the socket's own readyRead signal.
  socket_->deleteLater();
  socket_ = nullptr;
  limitTimer_->stop();
  pollTimer_->stop();
  retryTimer_->start(retryMs_);
  // The delay is used before it doubles: by default 250, 500, 1000, 2000, 4000, then 5000 ms,
  // until a good answer resets it.
  retryMs_ = std::min(retryMs_ * 2, timing_.maxRetryMs);
}

void FollowClient::apply(long long hz) {
  const int kHz = kHzForHz(static_cast<double>(hz));
  const auto [lo, hi] = instruments_.frequencyLimits();
  const auto set = instruments_.instrumentSet();
  const bool tunable = set == InstrumentSet::Qms || set == InstrumentSet::TnxVbk;
  if (!tunable || kHz < lo || kHz > hi) {
    setStatus({FollowStatus::Kind::OutOfRange, hz});
    return;
  }
  setStatus({FollowStatus::Kind::Following, hz});
  // Compared in kHz, so smaller moves of the radio send nothing, and a frequency set by other
  // means stays until the radio reaches another kHz.
  if (applied_ == kHz) return;
  if (instruments_.setFrequency(kHz)) applied_ = kHz;  // not sent: tried again next poll
}

void FollowClient::setStatus(FollowStatus s) {
  // The comparison includes hz, so a change of one hertz is reported even when nothing is tuned.
  if (s == status_) return;
  status_ = s;
  if (onStatus_) onStatus_(status_);
}

}  // namespace tomq::remote
