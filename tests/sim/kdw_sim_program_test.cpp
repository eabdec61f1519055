// The kdw-sim program: options, serving, clean end on SIGTERM.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/sim/raw_client.h"

extern char** environ;

namespace tomq::sim::test {
namespace {

// Runs kdw-sim with `args`, its stdout on a pipe.
class Program {
 public:
  explicit Program(std::vector<std::string> args) {
    int p[2];
    EXPECT_EQ(::pipe2(p, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The copy made on descriptor 1 does not inherit close-on-exec, while both pipe ends opened
    // with O_CLOEXEC vanish at exec. The child therefore holds the pipe only as its stdout.
    posix_spawn_file_actions_adddup2(&fa, p[1], 1);
    args.insert(args.begin(), KDW_SIM_PATH);
    std::vector<char*> argv;
    // argv points into the strings of `args`, so the path is inserted before this loop and `args`
    // must not change until the spawn is done.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, KDW_SIM_PATH, &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(p[1]);
    // With the parent's write end closed above, a read on this end returns 0 once the child has
    // ended, instead of waiting for more.
    out_ = p[0];
  }
  ~Program() {
    // Still running, for example after an ASSERT returned early from the test. Once wait() has
    // reaped the child, pid_ is -1 and must not reach kill, which takes -1 as every process it may
    // signal.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(out_);
  }

  // Output up to the first line end (or what arrived within `limit`).
  std::string firstLine(std::chrono::milliseconds limit) {
    std::string s;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (s.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
      pollfd p{out_, POLLIN, 0};
      // Waiting in slices of 50 ms lets the loop look at the deadline again, so `limit` may be
      // overrun by about one slice.
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[256];
      const ssize_t k = ::read(out_, buf, sizeof buf);
      if (k <= 0) break;
      s.append(buf, static_cast<std::size_t>(k));
    }
    return s;
  }

  // Exit status, or -1 when the program has not ended within `limit`.
  int wait(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      int st = 0;
      if (::waitpid(pid_, &st, WNOHANG) == pid_) {
        // The child is reaped and its number may be reused, so the destructor must not signal it.
        pid_ = -1;
        // 128 stands for an end by signal, which keeps it apart from the 0 and 2 the tests expect.
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128;
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }
  // Call this before wait() has reaped the child, while pid_ still names it.
  void terminate() { ::kill(pid_, SIGTERM); }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

TEST(KdwSimProgram, ServesTheChosenSetAndEndsOnSigterm) {
  Program prog({"--port", "0", "--set", "qms", "--report-ms", "20"});
  const std::string line = prog.firstLine(5s);
  const auto colon = line.rfind(':');
  ASSERT_NE(colon, std::string::npos) << line;
  EXPECT_EQ(line.rfind("kdw-sim listening on 127.0.0.1:", 0), 0u) << line;
  const auto port = static_cast<std::uint16_t>(std::stoi(line.substr(colon + 1)));
  RawClient c;
  ASSERT_TRUE(c.connect(port));
  c.send(wire::openLink());
  const auto id =
      readUntil(c, 2s, [](const wire::Item& it) { return isTelemetry(it, wire::kIdentReport); });
  ASSERT_TRUE(id);
  EXPECT_EQ(id->value, 0x46);
  prog.terminate();
  EXPECT_EQ(prog.wait(3s), 0);
}

TEST(KdwSimProgram, HelpAndBadOptions) {
  Program help({"--help"});
  EXPECT_NE(help.firstLine(3s).find("kdw-sim"), std::string::npos);
  EXPECT_EQ(help.wait(3s), 0);
  Program bad({"--set", "nothing"});
  EXPECT_EQ(bad.wait(3s), 2);
}

}  // namespace
}  // namespace tomq::sim::test
