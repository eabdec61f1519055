// The station servers in the running program: from a set_pos line written by a
// rotator client, or a loggers' UDP rotor datagram, to its command frame at the
// simulated KDW; a receiver client's F and f back to back reading back what it set;
// and from an operator's
// arrow press to its frame while a rotator client floods the server with 10,000
// commands a second, or while 32 trackers poll the position 10 times a second each
// (with the main thread's share of a core they cost). The program's event loop runs on the main
// thread as it does in use; the measurements run on a second thread. Reports median and 99th
// percentile.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window.h"
#include "app/station.h"
#include "app/windows.h"
#include "bench/bench_common.h"
#include "sim/kdw_sim.h"
#include "tests/support/work_dir.h"

namespace tomq {
namespace {

using Clock = std::chrono::steady_clock;

// The program's windows against a simulated KDW (TNX and VBK), with a rotator server.
struct Rig {
  Rig() {
    kdw = bench::quietTnxVbk();
    w = createWindows();
    w.F_TNX->show();
    ready = QTest::qWaitFor([&] { return w.F_TNX->P_VBK->isVisibleTo(w.F_TNX.get()); }, 5000);
    StationOptions so;
    so.rotctld = remote::Endpoint{"127.0.0.1", 0};
    so.rigctld = remote::Endpoint{"127.0.0.1", 0};
    so.rotorUdp = remote::Endpoint{"127.0.0.1", 0};
    station = std::make_unique<Station>(w.F_TNX->instruments(), so);
  }
  ~Rig() {
    station.reset();
    w.F_TNX->close();
    w.F_TNX.reset();
  }
  test::WorkDir dir{"tomq-bench-station"};  // first made, last gone
  std::unique_ptr<sim::KdwSim> kdw;
  Windows w;
  std::unique_ptr<Station> station;
  bool ready = false;
};

Rig* rig = nullptr;

int connectTo(quint16 port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int connectRotator() { return connectTo(rig->station->rotator()->port()); }

void sendAll(int fd, const std::string& s) {
  std::size_t off = 0;
  while (off < s.size()) {
    const ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return;
    off += static_cast<std::size_t>(n);
  }
}

// Reads until the answer "RPRT n\n" has come.
bool readAnswer(int fd) {
  std::string got;
  char buf[256];
  while (got.find('\n') == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

// One set_pos line, waited for as a frame at the KDW (a tracker's step).
void BM_SetPosToFrame(benchmark::State& state) {
  if (!rig->ready) return state.SkipWithError("no panel shown");
  const int fd = connectRotator();
  if (fd < 0) return state.SkipWithError("rotator server not reachable");
  std::vector<double> samples;
  bool odd = false;
  for (auto _ : state) {
    odd = !odd;
    const std::size_t n = rig->kdw->commandCount();
    const std::string line = odd ? "P 45 0\n" : "P 46 0\n";  // steps 58 and 59
    const auto t0 = Clock::now();
    sendAll(fd, line);
    if (!rig->kdw->waitForCommands(n + 1, std::chrono::seconds(2))) {
      state.SkipWithError("frame missing");
      break;
    }
    // The frame is there when the KDW's read that completed it returned.
    const auto arrived = rig->kdw->commands(n).front().at;
    const double us = std::chrono::duration<double, std::micro>(arrived - t0).count();
    state.SetIterationTime(us / 1e6);
    samples.push_back(us);
    readAnswer(fd);
    // Apart by more than the station's least frame interval: each one goes out at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(12));
  }
  ::close(fd);
  bench::reportLatencies(state, samples);
}
BENCHMARK(BM_SetPosToFrame)->UseManualTime()->Iterations(1000);

// One N1MM+ rotor datagram, waited for as a frame at the KDW.
void BM_UdpDatagramToFrame(benchmark::State& state) {
  if (!rig->ready) return state.SkipWithError("no panel shown");
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(rig->station->rotorUdp()->port());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<double> samples;
  bool odd = false;
  for (auto _ : state) {
    odd = !odd;
    const std::size_t n = rig->kdw->commandCount();
    const std::string datagram = std::string("<N1MMRotor><rotor>Beam</rotor><goazi>") +
                                 (odd ? "45.0" : "46.0") +
                                 "</goazi><offset>0.0</offset><bidirectional>0</bidirectional>"
                                 "<freqband>14</freqband></N1MMRotor>";
    const auto t0 = Clock::now();
    ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (!rig->kdw->waitForCommands(n + 1, std::chrono::seconds(2))) {
      state.SkipWithError("frame missing");
      break;
    }
    const auto arrived = rig->kdw->commands(n).front().at;
    const double us = std::chrono::duration<double, std::micro>(arrived - t0).count();
    state.SetIterationTime(us / 1e6);
    samples.push_back(us);
    std::this_thread::sleep_for(std::chrono::milliseconds(12));  // each one goes out at once
  }
  ::close(fd);
  bench::reportLatencies(state, samples);
}
BENCHMARK(BM_UdpDatagramToFrame)->UseManualTime()->Iterations(1000);

// A client that sets a frequency and reads it back at once, "F hz" and "f" written
// together, as the Python bindings' set_freq and get_freq come: the pairs whose
// read-back is the frequency set.
void BM_SetFreqThenGetFreq(benchmark::State& state) {
  if (!rig->ready) return state.SkipWithError("no panel shown");
  const int fd = connectTo(rig->station->receiver()->port());
  if (fd < 0) return state.SkipWithError("receiver server not reachable");
  int pairs = 0, consistent = 0;
  for (auto _ : state) {
    const long long hz = 7000000 + (pairs % 500) * 1000LL + (pairs % 2) * 3000000;
    ++pairs;
    sendAll(fd, "F " + std::to_string(hz) + "\nf\n");
    std::string got;
    char buf[256];
    while (std::count(got.begin(), got.end(), '\n') < 2) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    if (got == "RPRT 0\n" + std::to_string(hz) + "\n") ++consistent;
  }
  ::close(fd);
  state.counters["pairs"] = pairs;
  state.counters["consistent"] = consistent;
}
BENCHMARK(BM_SetFreqThenGetFreq)->Iterations(1000);

// A client that writes `perSecond` set_pos and get_pos lines a second and drains
// its answers, until stopped.
class Flood {
 public:
  explicit Flood(int perSecond) : fd_(connectRotator()) {
    if (perSecond <= 0) return;  // the baseline: a connected client that stays quiet
    thread_ = std::thread([this, perSecond] {
      const std::string batch = [] {
        std::string b;
        for (int i = 0; i < 5; ++i) b += "P 45 0\np\n";  // 10 commands
        return b;
      }();
      const auto every = std::chrono::microseconds(1000000 * 10 / perSecond);
      auto next = Clock::now();
      char buf[65536];
      while (!stop_) {
        sendAll(fd_, batch);
        sent_ += 10;
        while (::recv(fd_, buf, sizeof buf, MSG_DONTWAIT) > 0) {
        }
        next += every;
        std::this_thread::sleep_until(next);
      }
    });
  }
  ~Flood() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  long sent() const { return sent_; }

 private:
  int fd_;
  std::atomic<bool> stop_{false};
  std::atomic<long> sent_{0};
  std::thread thread_;
};

void postClick(QWidget* button, QEvent::Type type) {
  const QPointF p(button->width() / 2.0, button->height() / 2.0);
  QCoreApplication::postEvent(
      button, new QMouseEvent(type, p, button->mapToGlobal(p), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier));
}

// 32 clients, each asking for the position 10 times a second, reading every answer.
class Pollers {
 public:
  static constexpr int kClients = 32;
  Pollers() {
    for (int i = 0; i < kClients; ++i) fds_.push_back(connectRotator());
    thread_ = std::thread([this] {
      auto next = Clock::now();
      char buf[4096];
      while (!stop_) {
        // Spread over the 100 ms, as independent trackers would be.
        for (std::size_t i = 0; i < fds_.size() && !stop_; ++i) {
          sendAll(fds_[i], "p\n");
          polls_ += 1;
          next += std::chrono::microseconds(100000 / kClients);
          std::this_thread::sleep_until(next);
          for (const int fd : fds_)
            while (::recv(fd, buf, sizeof buf, MSG_DONTWAIT) > 0) {
            }
        }
      }
    });
  }
  ~Pollers() {
    stop_ = true;
    thread_.join();
    for (const int fd : fds_) ::close(fd);
  }
  bool ok() const {
    return std::all_of(fds_.begin(), fds_.end(), [](int fd) { return fd >= 0; });
  }
  long polls() const { return polls_; }

 private:
  std::vector<int> fds_;
  std::atomic<bool> stop_{false};
  std::atomic<long> polls_{0};
  std::thread thread_;
};

pthread_t mainThread;

// CPU time the main thread (the program's event loop) has used, in seconds.
double mainThreadCpu() {
  clockid_t id;
  timespec t{};
  if (pthread_getcpuclockid(mainThread, &id) != 0 || clock_gettime(id, &t) != 0) return 0;
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The VBK frequency arrow pressed; its 0xB0 frame waited for. Samples in microseconds.
void measurePanelInput(benchmark::State& state, std::vector<double>& samples) {
  QWidget* arrow = rig->w.F_TNX->P_VBK->SB_FUpA;
  for (auto _ : state) {
    rig->kdw->clearReceived();
    const auto t0 = Clock::now();
    postClick(arrow, QEvent::MouseButtonPress);
    bool seen = false;
    Clock::time_point arrived;  // when the KDW's read that completed the frame returned
    std::size_t have = 0;       // frames looked at; the clients' own come in between
    while (!seen && rig->kdw->waitForCommands(have + 1, std::chrono::seconds(2))) {
      const auto cmds = rig->kdw->commands();
      for (; have < cmds.size() && !seen; ++have) {
        seen = cmds[have].command == 0xB0;
        arrived = cmds[have].at;
      }
    }
    const double us = std::chrono::duration<double, std::micro>(arrived - t0).count();
    postClick(arrow, QEvent::MouseButtonRelease);
    if (!seen) {
      state.SkipWithError("frame missing");
      break;
    }
    state.SetIterationTime(us / 1e6);
    samples.push_back(us);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// The VBK frequency arrow pressed while the flood runs.
void BM_PanelInputUnderFlood(benchmark::State& state) {
  if (!rig->ready) return state.SkipWithError("no panel shown");
  Flood flood(static_cast<int>(state.range(0)));
  if (!flood.ok()) return state.SkipWithError("rotator server not reachable");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the flood is under way
  std::vector<double> samples;
  const auto start = Clock::now();
  const long sentBefore = flood.sent();
  measurePanelInput(state, samples);
  const double secs = std::chrono::duration<double>(Clock::now() - start).count();
  state.counters["flood_cmds_per_s"] = static_cast<double>(flood.sent() - sentBefore) / secs;
  bench::reportLatencies(state, samples);
}
BENCHMARK(BM_PanelInputUnderFlood)
    ->ArgName("cmds_per_s")
    ->Arg(0)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Iterations(1000);

// The main thread's CPU share while 32 trackers poll (idle panel: its own telemetry and
// display work included, so the figure bounds what the polling costs), then the arrow
// pressed while they keep polling.
void BM_PanelInputUnder32Pollers(benchmark::State& state) {
  if (!rig->ready) return state.SkipWithError("no panel shown");
  const auto cpuShare = [](auto&& during) {  // percent of one core over 5 s
    const double cpu0 = mainThreadCpu();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    during();
    return 100 * (mainThreadCpu() - cpu0) /
           std::chrono::duration<double>(Clock::now() - t0).count();
  };
  state.counters["idle_main_thread_cpu_pct"] = cpuShare([] {});
  Pollers pollers;
  if (!pollers.ok()) return state.SkipWithError("rotator server not reachable");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // all of them under way
  const auto t0 = Clock::now();
  const long polls0 = pollers.polls();
  state.counters["main_thread_cpu_pct"] = cpuShare([] {});
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  state.counters["polls_per_s"] = static_cast<double>(pollers.polls() - polls0) / wall;
  std::vector<double> samples;
  measurePanelInput(state, samples);
  bench::reportLatencies(state, samples);
}
BENCHMARK(BM_PanelInputUnder32Pollers)->UseManualTime()->Iterations(1000);

}  // namespace
}  // namespace tomq

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  tomq::mainThread = pthread_self();
  tomq::Rig r;
  tomq::rig = &r;
  // The measurements run beside the event loop, which serves the program as in use.
  std::thread runner([&] {
    benchmark::RunSpecifiedBenchmarks();
    QMetaObject::invokeMethod(
        &app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
  });
  QApplication::exec();
  runner.join();
  benchmark::Shutdown();
  tomq::rig = nullptr;
  return 0;
}
