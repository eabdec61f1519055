// The simulated KDW floods the link with telemetry while the display refresh runs
// on a stand-in main thread that is busy for a while each time. Reports the flood
// frames decoded against those sent (no loss, nothing extra), counted between two
// marker frames, the rate the KDW achieved, and the growth of the process's
// resident memory over the run. A run whose link never opens fails.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "link/main_thread_call.h"
#include "link/receive_task.h"
#include "link/wire.h"
#include "sim/kdw_sim.h"

namespace {

using namespace tomq;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

long rssKiB() {
  std::ifstream f("/proc/self/status");
  std::string key;
  long value = 0;
  while (f >> key) {
    if (key == "VmRSS:") {
      f >> value;
      return value;
    }
    f.ignore(1 << 12, '\n');
  }
  return 0;
}

template <class Pred>
bool waitFor(Pred pred, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (!pred()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A thread that runs what is posted to it, like the main thread's event loop.
class MainLoop {
 public:
  MainLoop() : thread_([this] { run(); }) {}
  ~MainLoop() {
    {
      std::lock_guard l(m_);
      stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  void post(std::function<void()> fn) {
    {
      std::lock_guard l(m_);
      q_.push_back(std::move(fn));
    }
    cv_.notify_all();
  }

 private:
  void run() {
    std::unique_lock l(m_);
    for (;;) {
      cv_.wait(l, [&] { return stop_ || !q_.empty(); });
      if (q_.empty()) return;
      auto fn = std::move(q_.front());
      q_.pop_front();
      l.unlock();
      fn();
      l.lock();
    }
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> q_;
  bool stop_ = false;
  std::thread thread_;
};

void BM_Flood(benchmark::State& st) {
  const auto rate = static_cast<std::size_t>(st.range(0)) << 20;
  const auto refreshWork = std::chrono::microseconds(st.range(1));
  for (auto _ : st) {
    sim::Options o;
    o.reportIntervalMs = 0;
    sim::KdwSim kdw(o);
    kdw.start();
    auto link = std::make_shared<LinkState>();
    link->configure([&](ClientSettings& tcpc) {
      tcpc.Host = "127.0.0.1";
      tcpc.Port = kdw.port();
      tcpc.UseNagle = false;
    });
    LinkState* l = link.get();
    link->setNotifications([l] { l->send(wire::openLink()); }, nullptr);
    link->setLinkWanted(true);

    // A CurrentReport with this value follows the flood: no instrument draws it, so
    // the refresh that sees it knows every flood frame before it has been decoded.
    constexpr std::uint8_t kMarker = 0xA5;
    std::atomic<std::uint64_t> refreshes{0};
    std::atomic<std::uint64_t> decodedAtMarker{0};
    MainLoop mainLoop;
    auto call = std::make_shared<MainThreadCall>(
        [&](std::function<void()> fn) { mainLoop.post(std::move(fn)); });
    ReceiveTask task(link, [&, call] {
      call->call([&] {
        const auto until = Clock::now() + refreshWork;  // the display being redrawn
        while (Clock::now() < until) {
        }
        ++refreshes;
        // The receive task waits for this call: the values stand still meanwhile.
        if (l->driveCurrent() == kMarker) decodedAtMarker = l->framesDecoded();
      });
    });
    task.start();
    if (!kdw.waitForOpenLinks(1, 3s)) {
      link->setClosing(true);
      call->cancel();
      task.waitFor(2s);
      st.SkipWithError("the link never opened");
      break;
    }
    // The start report (identity and values) is taken in before the count begins.
    kdw.sendCurrentReport(kMarker);
    waitFor([&] { return decodedAtMarker != 0; }, 3s);
    const std::uint64_t before = decodedAtMarker;
    decodedAtMarker = 0;
    kdw.sendCurrentReport(0);

    const std::uint64_t sentBefore = kdw.floodFramesSent();
    const long rss0 = rssKiB();
    const auto t0 = Clock::now();
    kdw.setFlood(true, rate);
    std::this_thread::sleep_for(3s);
    kdw.setFlood(false);
    const auto t1 = Clock::now();
    kdw.sendCurrentReport(kMarker);  // written after the last flood chunk
    const bool marked = waitFor([&] { return decodedAtMarker != 0; }, 5s);
    const auto t2 = Clock::now();
    const std::uint64_t sent = kdw.floodFramesSent() - sentBefore;
    // Frames decoded between the two markers: the flood's, the reset CurrentReport
    // before it and the marker after it.
    const std::uint64_t decoded = marked ? decodedAtMarker - before - 2 : 0;
    const long rss1 = rssKiB();
    const bool stillConnected = kdw.connectionCount() == 1;

    link->setClosing(true);
    call->cancel();
    task.waitFor(2s);
    kdw.stop();

    // Flood frames: position, current and setting reports in turn (11 bytes per 3).
    const double mb = static_cast<double>(sent) * 11.0 / 3.0 / 1e6;
    st.counters["frames_sent"] = static_cast<double>(sent);
    st.counters["frames_decoded"] = static_cast<double>(decoded);
    // Frames the KDW sent that never arrived, and frames that arrived but were never
    // sent (a splice); both must be 0.
    st.counters["lost"] = static_cast<double>(sent > decoded ? sent - decoded : 0);
    st.counters["extra"] = static_cast<double>(decoded > sent ? decoded - sent : 0);
    // The rate the KDW achieved over the flood (it slows down for a slow reader),
    // and how long after its end the task had taken everything in.
    st.counters["MB_per_s"] = mb / std::chrono::duration<double>(t1 - t0).count();
    st.counters["requested_MB_per_s"] = static_cast<double>(rate) / 1e6;
    st.counters["drain_ms"] = std::chrono::duration<double, std::milli>(t2 - t1).count();
    st.counters["refreshes"] = static_cast<double>(refreshes.load());
    st.counters["rss_growth_KiB"] = static_cast<double>(rss1 - rss0);
    st.counters["one_connection"] = stillConnected ? 1 : 0;
  }
}

}  // namespace

// Rate in MiB/s, refresh work in microseconds.
BENCHMARK(BM_Flood)
    ->Args({50, 500})
    ->Args({50, 5000})
    ->Args({200, 0})
    ->Args({200, 500})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_MAIN();
