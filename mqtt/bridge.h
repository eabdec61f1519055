// The station on an MQTT broker: the retained availability (the offline one the
// client's last will) and state under one prefix, the JSON commands on <prefix>/cmd
// answered on <prefix>/result, and Home Assistant's discovery records.
//
// libmosquitto's network loop runs in a thread of the bridge's own (name lookup,
// connect, TLS, keep-alive, reconnection with a back-off); what it receives is handed
// to the main thread by the program's main-thread queue (MainThreadCall, the one the
// KDW link uses), and the main thread only ever queues messages,
// so neither the KDW link nor the panel waits for the broker. The outgoing queue is
// bounded: while the broker is slow or away the latest state replaces an older one,
// and results are never dropped.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "commands/commands.h"
#include "link/main_thread_call.h"
#include "mqtt/messages.h"

struct mosquitto;
struct mosquitto_message;

namespace tomq::mqtt {

struct BridgeOptions {
  BrokerUrl broker;
  QString caFile;  // with TLS: the CA certificates; empty: the system's store
  QString prefix;  // tomq/<station>
  QString user;    // empty: no login
  QString password;
  bool publishOnly = false;  // no <prefix>/cmd subscription
  bool discovery = true;     // false: Home Assistant's records are removed
  int keepAliveSeconds = 30;
  QString version;
};

class Bridge : public QObject {
  Q_OBJECT

 public:
  // Most messages waiting to go out (the broker not yet having taken them).
  static constexpr int kMaxPending = 64;
  // Least time between two state messages: reports of one pass are one message.
  static constexpr std::chrono::milliseconds kStateInterval{50};
  static constexpr std::chrono::milliseconds kFirstRetry{500};
  static constexpr std::chrono::milliseconds kLastRetry{3000};

  // `context`'s instruments and memory book must outlive this.
  Bridge(const commands::Context& context, BridgeOptions options, QObject* parent = nullptr);
  ~Bridge() override;
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Starts the network thread; false with `error` when the options cannot be used (a
  // CA file that cannot be read, the library refusing a setting). The connection
  // itself comes and goes with the broker.
  bool start(QString* error);
  // Says "offline", removes nothing, and ends the connection and the thread.
  void stop();

  bool connected() const { return connected_; }
  // What the bridge last had to say about the broker ("connected to ...", why not).
  QString status() const { return status_; }
  const Topics& topics() const { return topics_; }

 signals:
  void statusChanged(const QString& status);

 private:
  static void onConnect(mosquitto* m, void* self, int rc);
  static void onDisconnect(mosquitto* m, void* self, int rc);
  static void onMessage(mosquitto* m, void* self, const mosquitto_message* msg);
  static void onPublish(mosquitto* m, void* self, int mid);
  void loop();

  void connectedNow();
  void refused(int rc);
  void lost(int rc);
  void published();
  void command(const QByteArray& topic, const QByteArray& payload, bool retained,
               std::chrono::steady_clock::time_point arrived);
  void stateDue();
  void sendState();
  bool publish(const QString& topic, const QByteArray& payload, int qos, bool retain);
  void say(const QString& status);

  commands::Context context_;
  BridgeOptions options_;
  Topics topics_;
  MainThreadCall main_;  // the network thread's calls to the main thread
  mosquitto* mosq_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;  // under mutex_
  int connack_ = -1;       // network thread only: the broker's answer to the last attempt

  // Main thread only.
  bool connected_ = false;
  int pending_ = 0;          // messages queued and not yet taken by the broker
  bool stateWaits_ = false;  // a state is due but the queue is full
  QByteArray sentState_;
  QTimer stateTimer_;
  QElapsedTimer sinceState_;
  commands::RateLimit rate_;
  QString status_;
};

}  // namespace tomq::mqtt
