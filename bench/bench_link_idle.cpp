// CPU the receive task costs while nothing happens: connected with no traffic,
// while the KDW refuses connects, and while the link is not wanted. Reported as
// per cent of one core, measured over the whole process for about 2 s.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "link/receive_task.h"
#include "link/wire.h"

namespace {

using namespace tomq;
using namespace std::chrono_literals;

double cpuSeconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A loopback listener: a KDW that accepts and then stays silent (it costs no CPU,
// so the figure is the task's own), or, once closed, a port that refuses.
struct QuietKdw {
  int fd = -1;
  int peer = -1;
  std::uint16_t port = 0;
  QuietKdw() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), len);
    ::listen(fd, 4);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  ~QuietKdw() {
    close();
    if (peer >= 0) ::close(peer);
  }
};

enum class State { ConnectedIdle, KdwRefusing, NotWanted };

void measure(benchmark::State& st, State which) {
  for (auto _ : st) {
    QuietKdw kdw;
    auto link = std::make_shared<LinkState>();
    link->TCPC.Host = "127.0.0.1";
    link->TCPC.Port = kdw.port;
    link->TCPC.UseNagle = false;
    LinkState* l = link.get();
    link->onConnected = [l] { sendFrame(*l, wire::openLink()); };
    link->LinkWanted = which != State::NotWanted;
    if (which == State::KdwRefusing) kdw.close();
    ReceiveTask task(link, [] {});
    task.start();
    if (which == State::ConnectedIdle) kdw.peer = ::accept(kdw.fd, nullptr, nullptr);
    std::this_thread::sleep_for(300ms);  // settle (the refusing pause grows to its longest)

    const auto w0 = std::chrono::steady_clock::now();
    const double c0 = cpuSeconds();
    std::this_thread::sleep_for(2s);
    const double cpu = cpuSeconds() - c0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();

    const bool connected = link->TcpClient && link->TcpClient->Connected();
    link->Closing = true;
    task.waitFor(1s);
    st.counters["cpu_pct_of_core"] = 100.0 * cpu / wall;
    st.counters["connected"] = connected ? 1 : 0;
  }
}

void BM_IdleConnected(benchmark::State& st) { measure(st, State::ConnectedIdle); }
void BM_IdleKdwRefusing(benchmark::State& st) { measure(st, State::KdwRefusing); }
void BM_IdleNotWanted(benchmark::State& st) { measure(st, State::NotWanted); }

}  // namespace

BENCHMARK(BM_IdleConnected)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IdleKdwRefusing)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IdleNotWanted)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
