#include "app/term_signals.h"

#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <stdexcept>

namespace tomq {

namespace {

int g_signalFd = -1;

sigset_t termSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

void TermSignalClose::takeOverSignals() {
  if (g_signalFd >= 0) return;
  const sigset_t set = termSignals();
  if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0)
    throw std::runtime_error("Cannot block the termination signals");
  g_signalFd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (g_signalFd < 0) {
    const sigset_t again = termSignals();
    ::pthread_sigmask(SIG_UNBLOCK, &again, nullptr);  // the default way, then
    throw std::runtime_error("Cannot open the signal descriptor");
  }
}

TermSignalClose::TermSignalClose(QObject* parent) : QObject(parent) {
  takeOverSignals();
  notifier_ = new QSocketNotifier(g_signalFd, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { onSignal(); });
}

TermSignalClose::~TermSignalClose() {
  // The signals stay blocked: the program is ending, and a late signal changes
  // nothing.
  delete notifier_;
  notifier_ = nullptr;
  ::close(g_signalFd);
  g_signalFd = -1;
}

void TermSignalClose::onSignal() {
  signalfd_siginfo info[4];
  while (::read(g_signalFd, info, sizeof info) > 0) {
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
