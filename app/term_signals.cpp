#include "app/term_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace tomq {

namespace {

int g_pipe[2] = {-1, -1};

extern "C" void onTermSignal(int) {
  const int saved = errno;
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

void TermSignalClose::installHandlers() {
  if (g_pipe[0] >= 0) return;
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, g_pipe) != 0)
    throw std::runtime_error("Cannot create the signal pipe");
  struct sigaction sa {};
  sa.sa_handler = onTermSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
}

TermSignalClose::TermSignalClose(QObject* parent) : QObject(parent) {
  installHandlers();
  notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { onSignal(); });
}

TermSignalClose::~TermSignalClose() {
  struct sigaction sa {};
  sa.sa_handler = SIG_IGN;  // the program is ending; a late signal changes nothing
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
  delete notifier_;
  notifier_ = nullptr;
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

void TermSignalClose::onSignal() {
  char buf[64];
  while (::read(g_pipe[0], buf, sizeof buf) > 0) {
  }
  // The first signal ends the program; one that comes while it is ending (also one
  // that comes while a message box of the closing is open) adds nothing.
  if (ending_) return;
  ending_ = true;
  const std::string failure = closing_ ? closing_() : std::string();
  if (!failure.empty()) std::fprintf(stderr, "tomq: %s\n", failure.c_str());
  // Leaves every event loop, the nested ones of open message boxes too.
  QCoreApplication::exit(failure.empty() ? 0 : 1);
}

}  // namespace tomq
