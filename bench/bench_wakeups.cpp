// How often the whole panel wakes up, and what CPU it takes, while little or nothing
// happens: the real `tomq` program against the real `kdw-sim`, measured from the
// outside as a user would (context switches of all the program's threads in
// /proc/<pid>/task/*/status, CPU from /proc/<pid>/stat). Under Xvfb when it is
// installed, else offscreen. Also the reconnect storms: the program against a KDW
// that ends every connection at once in one of four ways, counting its connects.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/listener.h"
#include "tests/support/work_dir.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kSettle = 2s;  // start-up, first connect, first report
constexpr auto kMeasure = 4s;

// A child process with its standard output on a pipe.
struct Child {
  pid_t pid = -1;
  int out = -1;
  Child() = default;
  Child(Child&& o) noexcept : pid(o.pid), out(o.out) {
    o.pid = -1;
    o.out = -1;
  }
  Child& operator=(Child&& o) noexcept {
    if (this != &o) {
      stop();
      pid = o.pid;
      out = o.out;
      o.pid = -1;
      o.out = -1;
    }
    return *this;
  }
  Child(const std::vector<std::string>& argv, const std::string& dir,
        const std::vector<std::string>& env) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0) return;
    pid = ::fork();
    if (pid == 0) {
      ::dup2(p[1], 1);
      const int devnull = ::open("/dev/null", O_WRONLY);
      ::dup2(devnull, 2);
      if (!dir.empty() && ::chdir(dir.c_str()) != 0) _exit(127);
      for (const auto& e : env) {
        const auto eq = e.find('=');
        if (eq == std::string::npos)
          ::unsetenv(e.c_str());
        else
          ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
      }
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      ::execv(args[0], args.data());
      _exit(127);
    }
    ::close(p[1]);
    out = p[0];
  }
  // The first line of output (for kdw-sim: where it listens).
  std::string firstLine() const {
    std::string line;
    char c;
    while (::read(out, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  // Everything written so far, without waiting.
  std::string drain() const {
    ::fcntl(out, F_SETFL, O_NONBLOCK);
    std::string s;
    char buf[4096];
    for (ssize_t n; (n = ::read(out, buf, sizeof buf)) > 0;)
      s.append(buf, static_cast<std::size_t>(n));
    return s;
  }
  void stop(int sig = SIGTERM) {
    if (pid <= 0) {
      if (out >= 0) ::close(out);
      out = -1;
      return;
    }
    ::kill(pid, sig);
    for (int i = 0; i < 200; ++i) {
      if (::waitpid(pid, nullptr, WNOHANG) == pid) {
        pid = -1;
        break;
      }
      std::this_thread::sleep_for(10ms);
    }
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    pid = -1;
    if (out >= 0) ::close(out);
    out = -1;
  }
  ~Child() { stop(); }
};

// Context switches of every thread of a process, and its CPU time.
struct Sample {
  long long switches = 0;
  long long mainSwitches = 0;
  double cpuSeconds = 0;
  int threads = 0;
};

Sample sample(pid_t pid) {
  Sample s;
  const std::string base = "/proc/" + std::to_string(pid);
  if (DIR* d = ::opendir((base + "/task").c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::ifstream in(base + "/task/" + e->d_name + "/status");
      std::string key;
      long long v = 0, mine = 0;
      while (in >> key) {
        if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
          in >> v;
          mine += v;
        }
      }
      s.switches += mine;
      if (std::to_string(pid) == e->d_name) s.mainSwitches = mine;
      ++s.threads;
    }
    ::closedir(d);
  }
  std::ifstream stat(base + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = all.rfind(')');
  if (close != std::string::npos) {
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
      if (i == 14) utime = std::stoll(field);
      if (i == 15) stime = std::stoll(field);
    }
    s.cpuSeconds = static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }
  return s;
}

// An X server of our own when Xvfb is installed; the display for the program.
struct Display {
  Child server;
  std::string name;
  static std::string displayName(int n) {
    std::string s = ":";
    s += std::to_string(n);
    return s;
  }
  Display() {
    if (::access("/usr/bin/Xvfb", X_OK) != 0) return;
    for (int n = 140 + ::getpid() % 50; n < 240; ++n) {
      const std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
      if (::access(sock.c_str(), F_OK) == 0) continue;
      server = Child(
          {"/usr/bin/Xvfb", displayName(n), "-nolisten", "tcp", "-screen", "0", "1024x768x24"}, "",
          {});
      for (int i = 0; i < 100 && ::access(sock.c_str(), F_OK) != 0; ++i)
        std::this_thread::sleep_for(20ms);
      if (::access(sock.c_str(), F_OK) == 0) name = displayName(n);
      return;
    }
  }
};

Display& display() {
  static Display d;
  return d;
}

// The program's own folder (removed afterwards) with a settings file naming `host`.
struct WorkFolder {
  explicit WorkFolder(const std::string& host) {
    std::ofstream(dir.file("KDW3.CFG")) << host << "\r\n1\r\n1\r\n";
  }
  tomq::test::TempDir dir{"tomq-wakeups"};
  const std::string path = dir.path().string();
};

// The programs measured; TOMQ_BENCH_TOMQ and TOMQ_BENCH_KDW_SIM name others (for
// example an earlier build, to compare).
std::string program(const char* env, const char* built) {
  const char* v = std::getenv(env);
  return v && *v ? v : built;
}

Child startSim(const std::vector<std::string>& extra, std::uint16_t& port) {
  std::vector<std::string> argv{program("TOMQ_BENCH_KDW_SIM", KDW_SIM_PATH), "--port", "0", "-v"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  Child sim(argv, "", {});
  const std::string line = sim.firstLine();  // kdw-sim listening on 127.0.0.1:PORT
  const auto colon = line.rfind(':');
  port = colon == std::string::npos
             ? 0
             : static_cast<std::uint16_t>(std::atoi(line.c_str() + colon + 1));
  return sim;
}

Child startPanel(const std::string& dir, std::uint16_t port) {
  std::vector<std::string> env{"TOMQ_KDW_PORT=" + std::to_string(port)};
  if (!display().name.empty()) {
    env.push_back("DISPLAY=" + display().name);
    env.push_back("QT_QPA_PLATFORM");
  } else {
    env.push_back("QT_QPA_PLATFORM=offscreen");
  }
  return Child({program("TOMQ_BENCH_TOMQ", TOMQ_PATH)}, dir, env);
}

enum class State { SilentKdw, Refusing, UnsetAddress, Reporting };

void BM_Wakeups(benchmark::State& st, State which) {
  for (auto _ : st) {
    std::uint16_t port = 0;
    Child sim;
    if (which == State::SilentKdw) sim = startSim({"--report-ms", "0"}, port);
    if (which == State::Reporting) sim = startSim({}, port);
    if (which == State::Refusing) port = tomq::test::closedPort();
    if (which == State::UnsetAddress) port = tomq::test::closedPort();
    const WorkFolder dir(which == State::UnsetAddress ? "0.0.0.0" : "127.0.0.1");
    Child panel = startPanel(dir.path, port);
    std::this_thread::sleep_for(kSettle);
    const Sample a = sample(panel.pid);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(kMeasure);
    const Sample b = sample(panel.pid);
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const std::string simLog = sim.drain();
    panel.stop();
    sim.stop();
    st.counters["wakeups_per_s"] = static_cast<double>(b.switches - a.switches) / secs;
    st.counters["main_wakeups_per_s"] = static_cast<double>(b.mainSwitches - a.mainSwitches) / secs;
    st.counters["cpu_pct_of_core"] = 100.0 * (b.cpuSeconds - a.cpuSeconds) / secs;
    st.counters["threads"] = b.threads;
    st.counters["reports_per_s"] = which == State::Reporting ? 4 : 0;
    st.counters["xvfb"] = display().name.empty() ? 0 : 1;
    // Connected states must really be connected (the simulated KDW saw OpenLink).
    const bool linked = simLog.find("command 0x12") != std::string::npos;
    st.counters["linked"] = linked ? 1 : 0;
    if ((which == State::SilentKdw || which == State::Reporting) && !linked)
      st.SkipWithError("the panel never linked to the simulated KDW");
  }
}

// A KDW that ends every connection at once: connects made in 3 s and CPU taken.
void BM_Storm(benchmark::State& st, const char* fault) {
  for (auto _ : st) {
    std::uint16_t port = 0;
    Child sim = startSim({"--on-connect", fault}, port);
    const WorkFolder dir("127.0.0.1");
    Child panel = startPanel(dir.path, port);
    std::this_thread::sleep_for(1s);  // the program's own start-up is not the storm's
    const Sample a = sample(panel.pid);
    const std::string before = sim.drain();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(3s);
    const Sample b = sample(panel.pid);
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const std::string during = sim.drain();
    panel.stop();
    sim.stop();
    // kdw-sim -v prints "connection N accepted" with the running count.
    auto last = [](const std::string& s, int fallback) {
      const auto p = s.rfind("connection ");
      return p == std::string::npos ? fallback : std::atoi(s.c_str() + p + 11);
    };
    const int n0 = last(before, 0);
    st.counters["connects_in_3s"] = (last(during, n0) - n0) * 3.0 / secs;
    st.counters["cpu_pct_of_core"] = 100.0 * (b.cpuSeconds - a.cpuSeconds) / secs;
  }
}

}  // namespace

BENCHMARK_CAPTURE(BM_Wakeups, SilentKdw, State::SilentKdw)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Wakeups, KdwRefusing, State::Refusing)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Wakeups, UnsetAddress, State::UnsetAddress)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Wakeups, Reporting, State::Reporting)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Storm, AcceptClose, "close")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Storm, IdentClose, "ident-close")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Storm, Reset, "reset")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Storm, HalfClose, "half-close")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_MAIN();
