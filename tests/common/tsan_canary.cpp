// Proof that ThreadSanitizer still sees races between our own threads and code the
// Qt event loop runs on the main thread, with the Qt suppressions the tests use in
// force. A plain std::thread writes `shared`; a slot run by the event loop writes it
// too, with nothing that orders the two (a relaxed atomic only tells the slot that
// the thread's write is done, which ThreadSanitizer does not count as ordering).
// ctest passes this program only when ThreadSanitizer reports that race.
#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <thread>

namespace {

int shared = 0;
std::atomic<bool> written{false};

__attribute__((noinline)) void canaryWriteFromThread() {
  shared = 1;
  written.store(true, std::memory_order_relaxed);
}

__attribute__((noinline)) void canaryWriteFromSlot() {
  while (!written.load(std::memory_order_relaxed)) std::this_thread::yield();
  shared = 2;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::thread worker(canaryWriteFromThread);
  QTimer::singleShot(0, &app, [] {
    canaryWriteFromSlot();
    QCoreApplication::quit();
  });
  const int rc = app.exec();
  worker.join();
  return rc + shared - 2;
}
