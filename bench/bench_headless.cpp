// The station as a service: tomq --headless, started without any display variable,
// against a simulated KDW on loopback. Process start until the KDW has OpenLink (goal
// < 100 ms); connected to a quiet KDW (no periodic reports): its resident memory
// (goal < 30 MB) and wake-ups of all its threads a second (goal <= 1/s); and from a
// set_pos line of a rotator client to its frame at the KDW (goal: median < 300 us).
//
// The program is found through TOMQ_BIN, else next to this benchmark's build folder
// (../app/tomq).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_common.h"
#include "sim/kdw_sim.h"
#include "tests/support/work_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using tomq::bench::programPath;

std::uint16_t freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// tomq --headless in its own folder, whose KDW3.CFG names 127.0.0.1; no display
// variable reaches it.
struct Service {
  Service(std::uint16_t kdwPort, const std::vector<std::string>& options) {
    std::ofstream(dir.file("KDW3.CFG"), std::ios::binary) << "127.0.0.1\r\n0\r\n0\r\n";
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
      const std::string s = *e;
      if (s.rfind("QT_QPA_PLATFORM=", 0) == 0 || s.rfind("DISPLAY=", 0) == 0 ||
          s.rfind("WAYLAND_DISPLAY=", 0) == 0 || s.rfind("TOMQ_KDW_PORT=", 0) == 0)
        continue;
      envText.push_back(s);
    }
    envText.push_back("TOMQ_KDW_PORT=" + std::to_string(kdwPort));
    std::vector<char*> envp;
    for (auto& s : envText) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args{programPath(), "--headless"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string where = dir.path().string();
    started = Clock::now();
    pid = ::fork();
    if (pid == 0) {
      if (::chdir(where.c_str()) != 0) ::_exit(127);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDERR_FILENO);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
  }
  ~Service() { stop(); }
  // SIGTERM; true when it ended with status 0.
  bool stop() {
    if (pid <= 0) return false;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  tomq::test::TempDir dir{"tomq-bench-headless"};
  pid_t pid = -1;
  Clock::time_point started;
};

tomq::sim::Options quietKdw() {
  tomq::sim::Options o;
  o.set = tomq::sim::InstrumentSet::TnxVbk;
  o.reportIntervalMs = 0;  // answers only
  return o;
}

// Context switches of every thread of the process, and its resident memory in KiB.
struct Sample {
  long long switches = 0;
  long long rssKiB = 0;
};

Sample sample(pid_t pid) {
  Sample s;
  const std::string base = "/proc/" + std::to_string(pid);
  for (const auto& task : std::filesystem::directory_iterator(base + "/task")) {
    std::ifstream in(task.path() / "status");
    std::string key;
    long long v = 0;
    while (in >> key) {
      if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
        in >> v;
        s.switches += v;
      }
    }
  }
  std::ifstream status(base + "/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") status >> s.rssKiB;
  }
  return s;
}

void BM_HeadlessStartToOpenLink(benchmark::State& state) {
  tomq::sim::KdwSim sim(quietKdw());
  sim.start();
  int links = 0;
  for (auto _ : state) {
    Service service(sim.port(), {});
    if (!sim.waitForOpenLinks(links + 1, 10s)) {
      state.SkipWithError("no OpenLink within 10 s");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - service.started).count());
    ++links;
  }
}
BENCHMARK(BM_HeadlessStartToOpenLink)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// Connected, with a rotator server and the browser companion listening and nobody
// asking anything.
void BM_HeadlessIdle(benchmark::State& state) {
  tomq::sim::KdwSim sim(quietKdw());
  sim.start();
  for (auto _ : state) {
    Service service(sim.port(),
                    {"--rotctld", std::to_string(freePort()), "--web", std::to_string(freePort())});
    if (!sim.waitForOpenLinks(1, 10s)) {
      state.SkipWithError("no OpenLink within 10 s");
      break;
    }
    std::this_thread::sleep_for(2s);  // settled
    const Sample a = sample(service.pid);
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(10s);
    const Sample b = sample(service.pid);
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    state.SetIterationTime(secs);
    state.counters["wakeups_per_s"] = static_cast<double>(b.switches - a.switches) / secs;
    state.counters["rss_MiB"] = static_cast<double>(b.rssKiB) / 1024.0;
    state.counters["clean_exit"] = service.stop() ? 1 : 0;
  }
}
BENCHMARK(BM_HeadlessIdle)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

int connectTo(std::uint16_t port) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    ::close(fd);
    std::this_thread::sleep_for(10ms);
  }
  return -1;
}

void BM_HeadlessSetPosToFrame(benchmark::State& state) {
  tomq::sim::KdwSim sim(quietKdw());
  sim.start();
  const std::uint16_t rot = freePort();
  Service service(sim.port(), {"--rotctld", std::to_string(rot)});
  if (!sim.waitForOpenLinks(1, 10s)) return state.SkipWithError("no OpenLink within 10 s");
  std::this_thread::sleep_for(200ms);  // the identity and the first report are in
  const int fd = connectTo(rot);
  if (fd < 0) return state.SkipWithError("rotator server not reachable");
  std::vector<double> samples;
  bool odd = false;
  char buf[256];
  for (auto _ : state) {
    odd = !odd;
    const std::size_t n = sim.commandCount();
    const std::string line = odd ? "P 45 0\n" : "P 46 0\n";  // steps 58 and 59
    const auto t0 = Clock::now();
    ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    if (!sim.waitForCommands(n + 1, 2s)) {
      state.SkipWithError("frame missing");
      break;
    }
    const auto arrived = sim.commands(n).front().at;
    const double us = std::chrono::duration<double, std::micro>(arrived - t0).count();
    state.SetIterationTime(us / 1e6);
    samples.push_back(us);
    ::recv(fd, buf, sizeof buf, 0);  // RPRT 0
    // Apart by more than the station's least frame interval: each one goes out at once.
    std::this_thread::sleep_for(12ms);
  }
  ::close(fd);
  tomq::bench::reportLatencies(state, samples);
}
BENCHMARK(BM_HeadlessSetPosToFrame)->UseManualTime()->Iterations(500);

}  // namespace

BENCHMARK_MAIN();
