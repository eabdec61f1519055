// Follows the station's receiver: a client of its network rig server that asks for
// the frequency a few times a second and, when it moves, tunes the frequency
// instrument of the active set to it. Everything runs on the owner's event loop and
// never waits: a radio that is absent, refuses, stalls or answers garbage is dropped
// and tried again later, each time a little later up to a limit.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "instruments/instrument_access.h"

class QTcpSocket;
class QTimer;

namespace tomq::remote {

struct FollowStatus {
  enum class Kind { Connecting, Following, OutOfRange, Unreachable };
  Kind kind = Kind::Connecting;
  long long hz = 0;  // the radio's frequency (Following, OutOfRange)
  bool operator==(const FollowStatus&) const = default;
};

struct FollowTiming {
  int pollMs = 250;
  int answerLimitMs = 1000;  // connect or answer
  int firstRetryMs = 250;
  int maxRetryMs = 5000;
};

// An answer line of the radio to "f": its frequency in Hz, or nothing for an error
// report or anything that is not a frequency.
std::optional<long long> readFrequencyAnswer(std::string_view line);

class FollowClient : public QObject {
 public:
  using StatusChanged = std::function<void(const FollowStatus&)>;

  FollowClient(QString host, quint16 port, InstrumentAccess& instruments, StatusChanged onStatus,
               FollowTiming timing = {}, QObject* parent = nullptr);
  ~FollowClient() override;

  void start();
  const FollowStatus& status() const { return status_; }

 private:
  void connectNow();
  void poll();
  void readAnswer();
  void fail();
  void apply(long long hz);
  void setStatus(FollowStatus s);

  QString host_;
  quint16 port_;
  InstrumentAccess& instruments_;
  StatusChanged onStatus_;
  FollowTiming timing_;
  QTcpSocket* socket_ = nullptr;
  QTimer* pollTimer_;
  QTimer* limitTimer_;
  QTimer* retryTimer_;
  std::string pending_;
  int retryMs_;
  std::optional<long long> applied_;  // last frequency that went out to the KDW
  FollowStatus status_;
};

}  // namespace tomq::remote
