/*
 * Links one libmosquitto client to the program's instruments. The network thread connects, waits
 * and retries in loop(), and the library callbacks it runs copy what they got and post it to the
 * main thread, where the connection state, the queue count and the last sent state live.
 * Instrument changes go the other way, through stateDue(), a timer and sendState(), to publish().
 * A message on the command topic passes judge() and the rate limit before it is performed, and its
 * result is published. start() must finish setting up the client before the thread exists, and
 * stop() joins that thread before the client is destroyed.
 */
#include "mqtt/bridge.h"

#include <mosquitto.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace tomq::mqtt {

namespace {

using Clock = std::chrono::steady_clock;

// mosquitto_lib_init is not thread-safe and is needed once per process, so the first start() runs
// it and later ones pass by.
void initLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { mosquitto_lib_init(); });
}

QString where(const BrokerUrl& b) {
  return (b.tls ? QStringLiteral("mqtts://") : QStringLiteral("mqtt://")) + b.host + u':' +
         QString::number(b.port);
}

QString refusal(int rc) {
  switch (rc) {
    case 4:  // CONNACK: bad user name or password
    case 5:  // CONNACK: not authorised (what brokers answer a wrong password, too)
      return QStringLiteral(
          "the broker refused the login: wrong user name or password, or not authorised "
          "(set them with tomq --set-mqtt-login)");
    default:
      return QStringLiteral("the broker refused the connection: ") +
             QString::fromUtf8(mosquitto_connack_string(rc));
  }
}

}  // namespace

Bridge::Bridge(const commands::Context& context, BridgeOptions options, QObject* parent)
    : QObject(parent),
      context_(context),
      options_(std::move(options)),
      topics_(options_.prefix),
      main_(this),
      rate_(Clock::now()) {
  stateTimer_.setSingleShot(true);
  connect(&stateTimer_, &QTimer::timeout, this, &Bridge::sendState);
  sinceState_.start();
}

// The order matters: stop() joins the thread that uses mosq_, the posted calls that hold this are
// cancelled once that thread can post no more, and only then is the client freed. A start() that
// failed leaves no thread but may leave a client, hence the test.
Bridge::~Bridge() {
  stop();
  main_.cancel();
  if (mosq_) mosquitto_destroy(mosq_);
}

bool Bridge::start(QString* error) {
  initLibrary();
  const auto fail = [&](const QString& why) {
    if (error) *error = why;
    return false;
  };
  // A broker drops an existing client when another arrives with the same id, so the process number
  // and the end of the prefix keep programs apart. Process 1234 with prefix tomq/mast gives
  // tomq-1234-tomq/mast.
  const QByteArray id = QStringLiteral("tomq-%1-%2")
                            .arg(QString::number(getpid()), options_.prefix.right(40))
                            .toUtf8();
  mosq_ = mosquitto_new(id.constData(), true, this);
  if (!mosq_) return fail(QStringLiteral("the MQTT client cannot be made"));
  // The main thread publishes while mosquitto_loop runs in thread_, so the library must be told
  // that its calls come from more than one thread.
  mosquitto_threaded_set(mosq_, true);
  mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
  // The will travels in the CONNECT packet, so it has to be set before the first attempt. It is
  // retained so that someone who subscribes after the connection broke still reads the offline
  // state.
  const QByteArray will = topics_.availability.toUtf8();
  if (mosquitto_will_set(mosq_, will.constData(), static_cast<int>(qstrlen(kOffline)), kOffline, 1,
                         true) != MOSQ_ERR_SUCCESS)
    return fail(QStringLiteral("the broker's last will cannot be set"));
  if (!options_.user.isEmpty()) {
    const QByteArray user = options_.user.toUtf8();
    const QByteArray password = options_.password.toUtf8();
    if (mosquitto_username_pw_set(mosq_, user.constData(),
                                  password.isEmpty() ? nullptr : password.constData()) !=
        MOSQ_ERR_SUCCESS)
      return fail(QStringLiteral("the MQTT user name cannot be used"));
  }
  if (options_.broker.tls) {
    int rc = MOSQ_ERR_SUCCESS;
    if (options_.caFile.isEmpty()) {
      rc = mosquitto_int_option(mosq_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
    } else {
      // Opened only to get a readable reason for the operator; the library is given the path and
      // reads the file itself.
      QFile ca(options_.caFile);
      if (!ca.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("--mqtt-ca %1: %2").arg(options_.caFile, ca.errorString()));
      rc = mosquitto_tls_set(mosq_, QFile::encodeName(options_.caFile).constData(), nullptr,
                             nullptr, nullptr, nullptr);
    }
    if (rc != MOSQ_ERR_SUCCESS)
      return fail(QStringLiteral("TLS cannot be set up: ") +
                  QString::fromUtf8(mosquitto_strerror(rc)));
  }
  mosquitto_connect_callback_set(mosq_, &Bridge::onConnect);
  mosquitto_disconnect_callback_set(mosq_, &Bridge::onDisconnect);
  mosquitto_message_callback_set(mosq_, &Bridge::onMessage);
  mosquitto_publish_callback_set(mosq_, &Bridge::onPublish);
  // Changes may be reported from here on, but stateDue() ignores them until connectedNow() has
  // run.
  context_.instruments.setChangeListener([this] { stateDue(); });
  say(QStringLiteral("connecting to %1").arg(where(options_.broker)));
  thread_ = std::thread([this] { loop(); });
  return true;
}

void Bridge::stop() {
  if (!thread_.joinable()) return;
  context_.instruments.setChangeListener({});
  stateTimer_.stop();
  if (connected_) {
    // Said by the bridge itself, since a clean disconnect keeps the will from the broker.
    publish(topics_.availability, kOffline, 1, true);
  }
  {
    // The waiting thread tests stopping_ under this mutex, so setting it under the same one keeps
    // the wake-up from falling between its test and its sleep.
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  // The thread is either inside mosquitto_loop, which the disconnect ends, or in the back-off
  // sleep, which the notify ends. Both are needed before the join.
  mosquitto_disconnect(mosq_);
  wake_.notify_all();
  thread_.join();
  connected_ = false;
}

// ---- The network thread.

void Bridge::loop() {
  auto delay = kFirstRetry;
  const QByteArray host = options_.broker.host.toUtf8();
  bool first = true;
  for (;;) {
    {
      const std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    // Only the first attempt passes host, port and keep-alive; the reconnect uses the values the
    // library stored then.
    int rc = first ? mosquitto_connect_async(mosq_, host.constData(), options_.broker.port,
                                             options_.keepAliveSeconds)
                   : mosquitto_reconnect_async(mosq_);
    // errno is copied at once, since a later call could overwrite it before the reason is put into
    // words.
    int error = errno;
    first = false;
    connack_ = -1;
    const auto began = Clock::now();
    while (rc == MOSQ_ERR_SUCCESS) {
      // One second is the longest idle wait before stopping_ is looked at again. Any result other
      // than success means the attempt or the connection is over.
      rc = mosquitto_loop(mosq_, 1000, 1);
      error = errno;
      const std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    const QString why = rc == MOSQ_ERR_ERRNO && error != 0
                            ? QString::fromLocal8Bit(std::strerror(error))
                            : QString::fromUtf8(mosquitto_strerror(rc));
    // A refused login has said so already.
    if (connack_ <= 0) {
      // connected_ belongs to the main thread, so the test is made there and not here.
      main_.post([this, why] {
        if (!connected_)
          say(QStringLiteral("cannot reach %1: %2").arg(where(options_.broker), why));
      });
    }
    // A connection that held a while starts the back-off afresh.
    if (Clock::now() - began > kLastRetry) delay = kFirstRetry;
    std::unique_lock lock(mutex_);
    if (wake_.wait_for(lock, delay, [this] { return stopping_; })) return;
    // Failed attempts wait 500, 1000, 2000 and then 3000 ms each time. An attempt that lasted more
    // than 3 s sets the wait back to 500 ms.
    delay = std::min(delay * 2, std::chrono::duration_cast<std::chrono::milliseconds>(kLastRetry));
  }
}

void Bridge::onConnect(mosquitto* m, void* self, int rc) {
  auto* b = static_cast<Bridge*>(self);
  // Callbacks run inside mosquitto_loop on the network thread, the same one that reads connack_ in
  // loop(), so no lock is needed.
  b->connack_ = rc;
  if (rc == 0 && !b->options_.publishOnly) {
    // The client connects with a clean session, so the broker forgets the subscription when the
    // connection ends and it is made anew on each accepted connection.
    const QByteArray cmd = b->topics_.cmd.toUtf8();
    mosquitto_subscribe(m, nullptr, cmd.constData(), 1);
  }
  b->main_.post([b, rc] { rc == 0 ? b->connectedNow() : b->refused(rc); });
}

void Bridge::onDisconnect(mosquitto*, void* self, int rc) {
  auto* b = static_cast<Bridge*>(self);
  b->main_.post([b, rc] { b->lost(rc); });
}

void Bridge::onMessage(mosquitto*, void* self, const mosquitto_message* msg) {
  auto* b = static_cast<Bridge*>(self);
  // Taken here and not in command(), so that time spent waiting for a busy main thread counts
  // towards the command's age.
  const Clock::time_point arrived = Clock::now();
  QByteArray topic(msg->topic);
  // Anything longer than a command is refused unread; its first bytes are enough.
  const int length = std::min(msg->payloadlen, static_cast<int>(commands::kMaxMessage) + 1);
  // The library frees msg when the callback returns, so the posted call needs its own copy. The
  // one byte beyond kMaxMessage is what lets judge() see that the message was too long.
  QByteArray payload(static_cast<const char*>(msg->payload), std::max(length, 0));
  const bool retained = msg->retain;
  b->main_.post([b, topic = std::move(topic), payload = std::move(payload), retained, arrived] {
    b->command(topic, payload, retained, arrived);
  });
}

void Bridge::onPublish(mosquitto*, void* self, int) {
  auto* b = static_cast<Bridge*>(self);
  b->main_.post([b] { b->published(); });
}

// ---- The main thread.

void Bridge::say(const QString& status) {
  // Retries that fail for the same reason print one line instead of one every few seconds.
  if (status == status_) return;
  status_ = status;
  std::fprintf(stderr, "tomq: MQTT %s\n", qPrintable(status));
  emit statusChanged(status_);
}

void Bridge::connectedNow() {
  connected_ = true;
  pending_ = 0;
  stateWaits_ = false;
  say(QStringLiteral("connected to %1, topics under %2/")
          .arg(where(options_.broker), options_.prefix));
  publish(topics_.availability, kOnline, 1, true);
  const auto records = options_.discovery
                           ? discovery(options_.prefix, !options_.publishOnly, options_.version)
                           : discoveryRemoval(options_.prefix);
  for (const Discovery& d : records) publish(d.topic, d.payload, 1, true);
  // Fresh state on every return, whatever was sent before.
  sentState_.clear();
  sendState();
}

void Bridge::refused(int rc) {
  connected_ = false;
  say(refusal(rc) + QStringLiteral(" (%1)").arg(where(options_.broker)));
}

void Bridge::lost(int rc) {
  // An attempt that never became a connection is reported by refused() or loop(), and must not be
  // announced as a loss. A code of 0 below is a disconnect the bridge asked for, which needs no
  // message.
  if (!connected_) return;
  connected_ = false;
  pending_ = 0;
  stateWaits_ = false;
  if (rc != 0) say(QStringLiteral("lost %1, reconnecting").arg(where(options_.broker)));
}

void Bridge::published() {
  // The count was set to 0 on connecting or losing the broker, while confirmations of messages
  // queued earlier may still arrive; the floor keeps it from going negative.
  pending_ = std::max(0, pending_ - 1);
  if (stateWaits_ && pending_ < kMaxPending) {
    stateWaits_ = false;
    sendState();
  }
}

bool Bridge::publish(const QString& topic, const QByteArray& payload, int qos, bool retain) {
  const QByteArray t = topic.toUtf8();
  const int rc = mosquitto_publish(mosq_, nullptr, t.constData(), static_cast<int>(payload.size()),
                                   payload.constData(), qos, retain);
  if (rc != MOSQ_ERR_SUCCESS) return false;
  // Each accepted message brings one onPublish later: at QoS 0 when it has been sent, at QoS 1
  // when the broker has acknowledged it. A refused one brings none and so is not counted.
  ++pending_;
  return true;
}

void Bridge::stateDue() {
  // A running timer already covers this change, because the snapshot is taken when it fires. If
  // the last state went out 20 ms ago the timer gets 30 ms; after 200 ms it gets 0.
  if (!connected_ || stateTimer_.isActive()) return;
  const auto waited = std::chrono::milliseconds(sinceState_.elapsed());
  stateTimer_.start(std::max(std::chrono::milliseconds(0), kStateInterval - waited));
}

void Bridge::sendState() {
  if (!connected_) return;
  if (pending_ >= kMaxPending) {
    stateWaits_ = true;  // the newest state goes when the queue has room
    return;
  }
  const QByteArray payload = statePayload(commands::snapshot(context_.instruments));
  // connectedNow() clears sentState_ so that this test cannot hold back the first state of a new
  // connection.
  if (payload == sentState_) return;
  if (publish(topics_.state, payload, 0, true)) {
    // Remembered only once the library took it, so after a failed publish the same state is still
    // tried at the next change.
    sentState_ = payload;
    sinceState_.restart();
  }
}

void Bridge::command(const QByteArray& topic, const QByteArray& payload, bool retained,
                     Clock::time_point arrived) {
  if (topic != topics_.cmd.toUtf8()) return;
  const Clock::time_point now = Clock::now();
  // The steady clock measures the time spent in the queue, while the sender's own time stamp can
  // only be compared with the wall clock.
  const double unixNow = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
  const Judged j =
      judge(payload, retained, now - arrived, unixNow, commands::snapshot(context_.instruments));
  bool ok = false;
  QString error = j.error;
  QJsonValue value(QJsonValue::Undefined);
  if (j.run) {
    // Asked after judge(), so commands refused there do not use up the allowance.
    if (!rate_.take(now)) {
      error = QStringLiteral("too fast");
    } else {
      const commands::Answer a = commands::perform(context_, j.command);
      ok = a.ok;
      value = a.value;
      if (!ok) error = a.error.isEmpty() ? QStringLiteral("not carried out") : a.error;
    }
  }
  // Results are never dropped, however full the queue: each command is answered.
  publish(topics_.result, resultPayload(j.cmd, ok, error, j.id, value), 1, false);
}

}  // namespace tomq::mqtt
