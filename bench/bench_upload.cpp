// Firmware upload speed: a 4 MiB image through the update dialog to a simulated KDW
// that acknowledges every block at once, next to a bare
// stop-and-wait exchange of 1436-byte blocks and acknowledgements over loopback
// measured in the same run. Also reports how much memory the upload side grows by.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/link_state.h"
#include "link/receive_task.h"
#include "link/wire.h"
#include "sim/kdw_sim.h"
#include "update/update_dialog.h"

namespace {

constexpr std::size_t kImageSize = 4u << 20;
std::uint16_t g_simPort = 0;

long rssKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// Keeps the highest resident size seen while it runs.
class RssSampler {
 public:
  RssSampler()
      : thread_([this] {
          while (!stop_) {
            const long v = rssKiB();
            if (v > peak_) peak_ = v;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
        }) {}
  ~RssSampler() { stop(); }
  long stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return peak_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<long> peak_{0};
  std::thread thread_;
};

void BM_Upload(benchmark::State& state) {
  QTemporaryDir dir;
  const QString previous = QDir::currentPath();
  QDir::setCurrent(dir.path());
  {
    QFile f("FW.BIN");
    f.open(QIODevice::WriteOnly);
    std::vector<char> bytes(kImageSize);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + 7);
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
  }
  auto link = std::make_shared<tomq::LinkState>();
  link->configure([](tomq::ClientSettings& tcpc) {
    tcpc.Host = "127.0.0.1";
    tcpc.Port = g_simPort;
  });
  link->rebuildClient();
  link->setLinkWanted(true);
  tomq::ReceiveTask receive(link, [] {});
  receive.start();
  auto connected = [&] { return link->connected(); };
  if (!QTest::qWaitFor(connected, 10000)) {
    state.SkipWithError("no link to the simulated KDW");
    return;
  }
  auto dlg = std::make_unique<tomq::TF_Update>(link);
  dlg->show();  // the dialog's own drawing memory is not the upload's
  QTest::qWait(50);
  const long before = rssKiB();
  RssSampler sampler;
  bool ok = true;
  for (auto _ : state) {
    dlg->show();
    dlg->B_Start->setEnabled(true);
    dlg->RB_FirmwareClick();
    dlg->B_StartClick();
    ok = ok && dlg->L_Bytes->text() == "Transfer OK!";
    state.PauseTiming();
    if (!QTest::qWaitFor([&] { return !dlg->taskRunning(); }, 10000)) ok = false;
    dlg->hide();
    QTest::qWait(20);  // the KDW takes the second copy of the last block
    state.ResumeTiming();
  }
  const long peak = sampler.stop();
  if (!ok) state.SkipWithError("a transfer did not end with Transfer OK!");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageSize));
  state.counters["rss_growth_KiB"] = static_cast<double>(peak - before);
  state.counters["image_KiB"] = static_cast<double>(kImageSize / 1024);
  dlg.reset();
  link->setClosing(true);
  receive.waitFor(std::chrono::seconds(3));
  QDir::setCurrent(previous);
}
BENCHMARK(BM_Upload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(7);

bool readAll(int fd, std::uint8_t* p, std::size_t n) {
  while (n) {
    const ssize_t r = ::read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

bool writeAll(int fd, const std::uint8_t* p, std::size_t n) {
  while (n) {
    const ssize_t r = ::send(fd, p, n, MSG_NOSIGNAL);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

// The same exchange with nothing but two sockets: block out, acknowledgement back.
void BM_BareExchange(benchmark::State& state) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listener, 1);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::size_t blocks =
      (kImageSize + tomq::wire::kBlockPayload - 1) / tomq::wire::kBlockPayload;

  std::thread kdw([listener, blocks, &state] {
    const int fd = ::accept(listener, nullptr, nullptr);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::vector<std::uint8_t> block(tomq::wire::kBlockSize), ack(tomq::wire::kAckFrameSize, 0);
    ack[0] = tomq::wire::kAckLead;
    const std::size_t total = blocks * static_cast<std::size_t>(state.max_iterations);
    for (std::size_t i = 0; i < total; ++i) {
      if (!readAll(fd, block.data(), block.size()) || !writeAll(fd, ack.data(), ack.size())) break;
    }
    ::close(fd);
  });
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  std::vector<std::uint8_t> block(tomq::wire::kBlockSize, 0x5A), ack(tomq::wire::kAckFrameSize);
  for (auto _ : state) {
    for (std::size_t i = 0; i < blocks; ++i) {
      if (!writeAll(fd, block.data(), block.size()) || !readAll(fd, ack.data(), ack.size())) {
        state.SkipWithError("bare exchange broke");
        break;
      }
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageSize));
  ::close(fd);
  kdw.join();
  ::close(listener);
}
BENCHMARK(BM_BareExchange)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3)
    ->Repetitions(7);

int connectToSim() {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(g_simPort);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// One whole image sent raw to the simulated KDW, block by block as the panel does.
bool simTransfer(int fd) {
  const std::size_t blocks =
      (kImageSize + tomq::wire::kBlockPayload - 1) / tomq::wire::kBlockPayload;
  std::vector<std::uint8_t> block(tomq::wire::kBlockSize, 0x5A), in(64 * 1024);
  auto waitAck = [&] {
    // Skips telemetry; returns after one whole acknowledgement frame.
    std::uint8_t b = 0;
    for (;;) {
      if (!readAll(fd, &b, 1)) return false;
      if (b == tomq::wire::kAckLead) return readAll(fd, in.data(), tomq::wire::kAckFrameSize - 1);
      if (b == tomq::wire::kCommandLead) {
        std::uint8_t t[2];
        if (!readAll(fd, t, 2)) return false;
        if (t[0] == tomq::wire::kSettingReport && !readAll(fd, t, 2)) return false;
      }
    }
  };
  const auto start = tomq::wire::startUpdate(static_cast<std::uint32_t>(kImageSize));
  if (!writeAll(fd, start.data(), start.size()) || !waitAck()) return false;
  for (std::size_t i = 0; i < blocks; ++i) {
    block[0] = static_cast<std::uint8_t>(0x80 | ((i + 2) & 0x7F));
    if (!writeAll(fd, block.data(), block.size()) || !waitAck()) return false;
  }
  return writeAll(fd, block.data(), block.size());  // the second copy of the last block
}

// The simulated KDW's own share: raw blocks to it, its acknowledgements back.
void BM_SimExchange(benchmark::State& state) {
  const int fd = connectToSim();
  if (fd < 0) {
    state.SkipWithError("no simulated KDW");
    return;
  }
  for (auto _ : state) {
    if (!simTransfer(fd)) {
      state.SkipWithError("exchange with the simulated KDW broke");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageSize));
  ::close(fd);
}
BENCHMARK(BM_SimExchange)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The simulated KDW runs in this process, as the bare exchange's peer does, so
// that both exchanges pay the same for their peer. It keeps no byte records, only
// the image, and takes one image before the runs: that record (kept from one
// transfer to the next) is then in memory, as a real KDW's flash is, and neither
// the first run nor the upload side's memory figure pays for it.
std::unique_ptr<tomq::sim::KdwSim> startSim() {
  tomq::sim::Options opt;  // loopback, a free port
  opt.keepBytes = false;
  auto sim = std::make_unique<tomq::sim::KdwSim>(opt);
  sim->start();
  g_simPort = sim->port();
  if (const int fd = connectToSim(); fd >= 0) {
    simTransfer(fd);
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the KDW sees the close
  }
  return sim;
}

}  // namespace

int main(int argc, char** argv) {
  const auto sim = startSim();
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // The upload and the bare exchange are compared: their repetitions take turns in
  // random order, so that a slow or fast stretch of the machine counts for both.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  sim->stop();
  return 0;
}
