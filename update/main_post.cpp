#include "update/main_post.h"

#include <QMetaObject>

namespace tomq {

bool MainPost::post(std::function<void()> fn) {
  std::lock_guard l(lock_);
  if (!target_) return false;
  // Holding the lock keeps the target alive until the call is queued.
  return QMetaObject::invokeMethod(target_, std::move(fn), Qt::QueuedConnection);
}

void MainPost::detach() {
  std::lock_guard l(lock_);
  target_ = nullptr;
}

}  // namespace tomq
