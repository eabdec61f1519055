#include "update/update_dialog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "link/main_thread_call.h"
#include "link/task_thread.h"
#include "link/wire.h"
#include "update/paint_pacer.h"
#include "update/transfer_timing.h"
#include "update/up_task.h"
#include "update/update_task_host.h"

namespace tomq {

namespace {

// The start command carries the size in 32 bits and the task counts in a signed
// 32-bit offset: larger images cannot be described.
constexpr qint64 kMaxImageSize = std::numeric_limits<std::int32_t>::max();

// Reads the whole file into one buffer of exactly its size.
std::shared_ptr<const QByteArray> loadImage(const QString& name) {
  QFile file(name);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot open the image");
  const qint64 size = file.size();
  if (size < 0 || size > kMaxImageSize) throw std::runtime_error("image too large");
  auto image = std::make_shared<QByteArray>();
  image->resize(static_cast<qsizetype>(size));
  qint64 got = 0;
  while (got < size) {
    const qint64 n = file.read(image->data() + got, size - got);
    if (n <= 0) throw std::runtime_error("cannot read the image");
    got += n;
  }
  char extra;
  if (file.read(&extra, 1) != 0) throw std::runtime_error("the image changed while read");
  return image;
}

}  // namespace

TF_Update::TF_Update(std::shared_ptr<LinkState> link, QWidget* parent)
    : QDialog(parent), link_(std::move(link)), values_(std::make_shared<TransferValues>()) {
  mainCall_ = std::make_shared<MainThreadCall>(this);
  new PaintPacer(this, std::chrono::milliseconds(16));
  buildControls();
  FormCreate();
}

TF_Update::~TF_Update() {
  // From here on the task reaches nothing of this dialog: its displays return at
  // once and its requests are dropped.
  mainCall_->cancel();
  if (task_ && !task_->finished()) {
    values_->UpRunning = false;
    // Wakes a task that waits for an answer; it then sees the transfer ended.
    link_->wakeAnswerWait();
    task_->waitFor(std::chrono::milliseconds(2000));
  }
  task_.reset();  // joins a task that has ended, else lets it finish alone
}

void TF_Update::B_StartClick() {
  endEarlierTask();
  L_Bytes->setText("0");
  if (E_Firmware->text() == QLatin1String(uptext::kNoFile)) {
    L_Bytes->setText(QString::fromLatin1(uptext::kNoFileFound));
    emit outcomeShown(L_Bytes->text());
    return;
  }
  if (!link_->linkWanted()) {
    L_Bytes->setText(QString::fromLatin1(uptext::kNoConnection));
    emit outcomeShown(L_Bytes->text());
    return;
  }
  values_->setBytesText("0");
  UpImage.reset();  // the image of an earlier transfer is released

  const QFileInfo info(FirmwareFile);
  // An image of 2 GiB or more is refused before it is read: the start command could
  // not describe it.
  const bool fileUsable = !FirmwareFile.isEmpty() && info.isFile() && info.size() <= kMaxImageSize;
  const bool linkUsable = link_->usableForTransfer();

  if (fileUsable && linkUsable) {
    bool started = false;
    try {
      B_Start->setEnabled(false);
      values_->UpRunning = true;
      UpImage = loadImage(FirmwareFile);
      link_->expectAnswer();
      startTask(UpImage);
      started = true;
      sendStartCommand(static_cast<std::uint32_t>(UpImage->size()));

      // Every window stays live while the task runs; the loop sleeps until an
      // event comes and is left once the transfer has ended.
      if (values_->UpRunning) {
        QEventLoop loop;
        waitLoop_ = &loop;
        loop.exec();
        waitLoop_ = nullptr;
      }
    } catch (...) {
      waitLoop_ = nullptr;
      values_->setBytesText(QString::fromLatin1(uptext::kAborted));
      // Without a task nothing would ever end the transfer.
      if (!started) values_->UpRunning = false;
    }
  } else {
    values_->setBytesText(QString::fromLatin1(uptext::kCannotLoad));
  }

  L_Bytes->setText(values_->bytesText());
  emit outcomeShown(L_Bytes->text());
  B_Close->setEnabled(true);
  GB_Update->setEnabled(true);
  if (closePending_) {
    closePending_ = false;
    QDialog::done(QDialog::Rejected);
  }
}

void TF_Update::endEarlierTask() {
  // A transfer that the watchdog ended may leave its task waiting for an answer for
  // a while. It shares the acknowledgement hand-off and the transfer values with the
  // next transfer, so it is woken and let finish first; its last display runs here.
  if (!task_ || task_->finished()) return;
  values_->UpRunning = false;
  link_->wakeAnswerWait();
  QElapsedTimer waited;
  waited.start();
  while (!task_->finished() && waited.elapsed() < 2000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::msleep(1);
  }
}

void TF_Update::startTask(std::shared_ptr<const QByteArray> image) {
  ++generation_;
  // Timers of an earlier transfer must not act on this one.
  Timer->stop();
  Timer2->stop();
  task_.reset();  // an earlier task has ended here, or goes on alone
  auto host = std::make_shared<UpdateTaskHost>(this, mainCall_, generation_);
  auto task =
      std::make_shared<TUpTask>(link_, values_, std::move(image), std::move(host), QLocale());
  task_ = std::make_unique<TaskThread>([task = std::move(task)] { task->Invoke(); });
}

void TF_Update::sendStartCommand(std::uint32_t imageSize) {
  link_->write(wire::startUpdate(imageSize));
}

void TF_Update::B_CloseClick() { done(QDialog::Rejected); }

void TF_Update::done(int result) {
  if (waitLoop_) {
    closePending_ = true;  // takes effect when the transfer has ended
    return;
  }
  QDialog::done(result);
}

void TF_Update::TimerTimer() {
  Timer->stop();
  // A watchdog of an earlier transfer, or one that outlived its transfer (the second
  // copy of the last block), changes nothing.
  if (watchdogGeneration_ != generation_ || !values_->UpRunning) return;
  values_->UpRunning = false;
  values_->setBytesText(QString::fromLatin1(uptext::kConnectionTimeout));
  wakeIfEnded();
}

void TF_Update::Timer2Timer() {
  bool ok = false;
  const int n = L_Bytes->text().toInt(&ok);
  if (!ok) return;
  L_Bytes->setText(QString::number(n + 1));
  if (n > TransferTiming::kClearingTickLimit) values_->UpRunning = false;
}

void TF_Update::TUpSyncInvoke() {
  const TransferValues::Display d = values_->snapshot();
  L_Send->setText(d.sendText);
  L_Bytes->setText(d.bytesText);
  PB_Sent->setValue(std::clamp(d.progress, PB_Sent->minimum(), PB_Sent->maximum()));
  emit displayed();
  wakeIfEnded();
}

bool TF_Update::taskRunning() const { return task_ && !task_->finished(); }

void TF_Update::timerRequest(int generation, bool watchdog, bool start, int intervalMs) {
  if (generation != generation_) return;
  QTimer* t = watchdog ? Timer : Timer2;
  if (start) {
    t->start(intervalMs);
    if (watchdog) watchdogGeneration_ = generation;
  } else {
    t->stop();
  }
}

void TF_Update::taskFinished(int generation) {
  if (generation == generation_) wakeIfEnded();
}

void TF_Update::wakeIfEnded() {
  if (waitLoop_ && !values_->UpRunning) waitLoop_->quit();
}

}  // namespace tomq
