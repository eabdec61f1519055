// The shared test support itself: a failing row is named, the listeners behave as
// their users rely on, a test's folder is its own and goes afterwards, and a
// locale set for a test is undone.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "tests/support/cases.h"
#include "tests/support/listener.h"
#include "tests/support/locale_rule.h"
#include "tests/support/work_dir.h"

namespace tomq::test {
namespace {

// With and without a `name` member, these two types take the two branches of caseName().
struct Named {
  const char* name;
  int value;
};
struct Unnamed {
  int value;
};

// Fails for the value 2 only, so each table below has exactly one failing row, as
// EXPECT_NONFATAL_FAILURE demands.
void failOnTwo(const auto& c) { EXPECT_NE(c.value, 2); }

TEST(CaseTable, AFailureNamesItsRow) {
  static const Named named[] = {{"one", 1}, {"two", 2}, {"three", 3}};
  static const Unnamed unnamed[] = {{1}, {2}};
  EXPECT_NONFATAL_FAILURE(forEachCase(named, [](const Named& c) { failOnTwo(c); }), "case \"two\"");
  // Places count from 0, so the second row is "case #1".
  EXPECT_NONFATAL_FAILURE(forEachCase(unnamed, [](const Unnamed& c) { failOnTwo(c); }), "case #1");
}

// A non-blocking connect to `port`: 1 connected, 0 still waiting after `ms`, -errno.
int connectWithin(std::uint16_t port, int ms) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  int result = 1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    result = -errno;
    if (errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      // poll() returns 0 when the time is up, which is already the result for a connect still
      // waiting.
      result = ::poll(&p, 1, ms);
      int err = 0;
      socklen_t len = sizeof err;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
      // A refused connect also wakes poll() with 1; only SO_ERROR tells it from a connected one.
      if (result == 1 && err != 0) result = -err;
    }
  }
  ::close(fd);
  return result;
}

TEST(Listeners, ListeningSilentAndClosed) {
  const Listener open;
  EXPECT_EQ(connectWithin(open.port(), 2000), 1);
  // Doesn't block: the connection made above is already in the queue, though its client has
  // closed.
  const int accepted = open.accept();
  EXPECT_GE(accepted, 0);
  ::close(accepted);

  const SilentListener silent;
  // This wait is spent in full, hence the short 300 ms; the 2000 ms elsewhere are upper limits.
  EXPECT_EQ(connectWithin(silent.port(), 300), 0) << "a connect to the silent listener ended";

  EXPECT_EQ(connectWithin(closedPort(), 2000), -ECONNREFUSED);
}

TEST(WorkFolder, IsFreshEnteredAndRemovedAfterwards) {
  namespace fs = std::filesystem;
  const fs::path before = fs::current_path();
  fs::path inside;
  {
    const WorkDir dir("tomq-support");
    inside = dir.path();
    EXPECT_EQ(fs::current_path(), inside);
    EXPECT_TRUE(fs::is_empty(inside));
    // A file and a subfolder make sure that removal copes with a folder that isn't empty.
    std::ofstream("KDW3.CFG") << "x";
    fs::create_directory("sub");
    // Same name while the first still exists: it must get another folder. It is destroyed first,
    // so the working directory has to step back through both.
    const WorkDir other("tomq-support");
    EXPECT_NE(other.path(), inside);
  }
  EXPECT_EQ(fs::current_path(), before);
  EXPECT_FALSE(fs::exists(inside));
}

TEST(Locale, TestsStartInTheRulesLocaleAndAScopeIsUndone) {
  // A default-constructed QLocale is the current default, so this holds only if the test's main
  // has applied the rule.
  EXPECT_EQ(QLocale(), testLocale());
  {
    const LocaleScope english(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(QLocale().decimalPoint(), QStringLiteral("."));
  }
  EXPECT_EQ(QLocale(), testLocale());
  EXPECT_EQ(QLocale().decimalPoint(), QStringLiteral(","));
}

}  // namespace
}  // namespace tomq::test
