// The values a firmware transfer shares between the update dialog (main thread) and
// the upload task, and the texts the operator sees.
#pragma once

#include <QLocale>
#include <QString>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "link/kdw.h"

namespace tomq {

namespace uptext {
inline const char* const kNoFile = "No File";
inline const char* const kNoFileFound = "No File found!";
inline const char* const kNoConnection = "No connection!";
inline const char* const kCannotLoad = "Cannot load file!";
inline const char* const kAborted = "Aborted!";
inline const char* const kClearing = "Clearing memory:";
inline const char* const kBytesSent = "Bytes sent:";
inline const char* const kTransferOk = "Transfer OK!";
inline const char* const kTimeout = "Timeout!";
inline const char* const kConnectionTimeout = "Connection Timeout!";
inline const char* const kUnknown = "Unknown Exception!";
}  // namespace uptext

// Acknowledgement codes with a meaning of their own are the KDW's (link/kdw.h).
using kdw::kAckAccepted;
using kdw::kAckClearing;
using kdw::kAckNone;

// The text that an acknowledgement code other than 0 leads to once blocks are sent.
QString ackText(std::int32_t code);

// The byte count as L_Bytes shows it: the locale's thousands separator, no decimals,
// at most seven significant digits (larger counts are rounded to seven).
QString countText(const QLocale& locale, std::int64_t count);

// One lock guards the three display values, since a text is not copied in one step.
class TransferValues {
 public:
  struct Display {
    QString sendText;
    QString bytesText;
    std::int32_t progress = 0;
  };

  std::atomic<bool> UpRunning{false};

  void setSendText(const QString& t) {
    std::lock_guard l(lock_);
    sendText_ = t;
  }
  void setBytesText(const QString& t) {
    std::lock_guard l(lock_);
    bytesText_ = t;
  }
  void setUpProgress(std::int32_t v) {
    std::lock_guard l(lock_);
    progress_ = v;
  }
  QString sendText() const {
    std::lock_guard l(lock_);
    return sendText_;
  }
  QString bytesText() const {
    std::lock_guard l(lock_);
    return bytesText_;
  }
  std::int32_t upProgress() const {
    std::lock_guard l(lock_);
    return progress_;
  }
  Display snapshot() const {
    std::lock_guard l(lock_);
    return {sendText_, bytesText_, progress_};
  }

 private:
  mutable std::mutex lock_;
  QString sendText_;
  QString bytesText_;
  std::int32_t progress_ = 0;
};

}  // namespace tomq
