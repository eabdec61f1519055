// Queued calls from any thread onto one object of the main thread that stay safe
// while that object goes away: after detach() nothing more is queued, and what was
// queued before is dropped by Qt together with the object.
#pragma once

#include <QObject>
#include <functional>
#include <mutex>

namespace tomq {

class MainPost {
 public:
  explicit MainPost(QObject* target) : target_(target) {}

  // Queues fn to run on the target's thread; false once detached.
  bool post(std::function<void()> fn);
  // Called by the target before it is destroyed.
  void detach();

 private:
  std::mutex lock_;
  QObject* target_;
};

}  // namespace tomq
