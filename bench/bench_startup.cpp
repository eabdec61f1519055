// Start-up and closing figures of the real program against a simulated KDW on
// loopback: process start until the KDW has OpenLink, and SIGTERM until the process
// has ended, in each link state and with a settings file that cannot be written
// (goal: both below 300 ms). A second group closes the main window in-process
// (FormClose alone) in the same link states.
//
// The program is found through TOMQ_BIN, else next to this benchmark's build folder
// (../app/tomq). It runs on the offscreen platform in a temporary working directory
// whose KDW3.CFG names 127.0.0.1; TOMQ_KDW_PORT points it at the simulated KDW.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/error_display.h"
#include "app/windows.h"
#include "bench/bench_common.h"
#include "sim/kdw_sim.h"
#include "tests/support/listener.h"
#include "tests/support/work_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using tomq::bench::programPath;

// The benchmark's own folder with a settings file that names 127.0.0.1.
struct BenchDir {
  BenchDir() { std::ofstream(dir.file("KDW3.CFG"), std::ios::binary) << "127.0.0.1\r\n0\r\n0\r\n"; }
  tomq::test::TempDir dir{"tomq-bench"};
  const std::filesystem::path& path = dir.path();
};

using tomq::test::closedPort;
using tomq::test::SilentListener;

// fullDisk: no file of the program can grow beyond a few bytes, so its settings
// write at closing fails the way a full disk makes it fail.
pid_t spawnProgram(const std::filesystem::path& dir, std::uint16_t port, bool fullDisk = false) {
  static const std::string program = programPath();
  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e) {
    const std::string s = *e;
    if (s.rfind("QT_QPA_PLATFORM=", 0) == 0 || s.rfind("TOMQ_KDW_PORT=", 0) == 0) continue;
    envText.push_back(s);
  }
  envText.push_back("QT_QPA_PLATFORM=offscreen");
  envText.push_back("TOMQ_KDW_PORT=" + std::to_string(port));
  std::vector<char*> envp;
  for (auto& s : envText) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string prog = program;
  char* argv[] = {prog.data(), nullptr};
  const std::string where = dir.string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(where.c_str()) != 0) ::_exit(127);
    if (fullDisk) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit lim{4, 4};
      ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    ::execve(prog.c_str(), argv, envp.data());
    ::_exit(127);
  }
  return pid;
}

double secondsSince(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Ends the process with SIGTERM; returns the seconds until it has ended.
// expectedStatus: the exit status of an orderly end.
double terminate(pid_t pid, bool* cleanExit = nullptr, int expectedStatus = 0) {
  const auto t0 = Clock::now();
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double s = secondsSince(t0);
  if (cleanExit) *cleanExit = WIFEXITED(status) && WEXITSTATUS(status) == expectedStatus;
  return s;
}

void BM_ProcessStartToOpenLink(benchmark::State& state) {
  tomq::sim::KdwSim sim;
  sim.start();
  int links = 0;
  for (auto _ : state) {
    BenchDir dir;
    const auto t0 = Clock::now();
    const pid_t pid = spawnProgram(dir.path, sim.port());
    if (!sim.waitForOpenLinks(links + 1, 10s)) {
      state.SkipWithError("no OpenLink within 10 s");
      terminate(pid);
      break;
    }
    state.SetIterationTime(secondsSince(t0));
    ++links;
    terminate(pid);
  }
}
BENCHMARK(BM_ProcessStartToOpenLink)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// state.range(0): 0 connected, 1 connecting to a KDW that never answers, 2 connecting,
// refused, 3 connected with a settings file that cannot be written (exit status 1)
void BM_ProcessSigtermToExit(benchmark::State& state) {
  tomq::sim::KdwSim sim;
  sim.start();
  SilentListener silent;
  int links = 0;
  bool allClean = true;
  for (auto _ : state) {
    BenchDir dir;
    const int mode = static_cast<int>(state.range(0));
    const std::uint16_t port = mode == 1 ? silent.port() : mode == 2 ? closedPort() : sim.port();
    const pid_t pid = spawnProgram(dir.path, port, mode == 3);
    if (mode == 0 || mode == 3) {
      if (!sim.waitForOpenLinks(links + 1, 10s)) {
        state.SkipWithError("no OpenLink within 10 s");
        terminate(pid);
        break;
      }
      ++links;
    } else {
      std::this_thread::sleep_for(400ms);  // up and inside a connect attempt
    }
    bool clean = false;
    state.SetIterationTime(terminate(pid, &clean, mode == 3 ? 1 : 0));
    allClean = allClean && clean;
  }
  state.counters["clean_exit"] = allClean ? 1 : 0;
}
BENCHMARK(BM_ProcessSigtermToExit)
    ->ArgName("state")  // 0 connected, 1 silent KDW, 2 refused, 3 settings unwritable
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// In-process: FormClose of the main window; state.range(0) as above plus 3, not wanted.
void BM_FormClose(benchmark::State& state) {
  tomq::sim::KdwSim sim;
  sim.start();
  SilentListener silent;
  int links = 0;
  for (auto _ : state) {
    BenchDir dir;
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    const int mode = static_cast<int>(state.range(0));
    const std::uint16_t port = mode == 1 ? silent.port() : mode == 2 ? closedPort() : sim.port();
    ::setenv("TOMQ_KDW_PORT", std::to_string(port).c_str(), 1);
    {
      tomq::Windows w = tomq::createWindows();
      w.F_TNX->show();
      if (mode == 0 || mode == 3) {
        if (!sim.waitForOpenLinks(links + 1, 10s)) {
          state.SkipWithError("no OpenLink within 10 s");
          std::filesystem::current_path(old);
          break;
        }
        ++links;
        if (mode == 3) {
          w.F_TNX->link_->setLinkWanted(false);
          const auto t = Clock::now();
          while (sim.clientConnected() && Clock::now() - t < 5s) std::this_thread::sleep_for(5ms);
        }
      } else {
        std::this_thread::sleep_for(150ms);
      }
      QCoreApplication::processEvents();
      const auto t0 = Clock::now();
      w.F_TNX->close();
      state.SetIterationTime(secondsSince(t0));
    }
    std::filesystem::current_path(old);
  }
}
BENCHMARK(BM_FormClose)
    ->ArgName("state")  // 0 connected, 1 silent KDW, 2 refused, 3 not wanted
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  tomq::TomqApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
