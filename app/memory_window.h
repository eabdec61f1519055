// The memories on the desktop: F4 opens the list window (type to search, Return
// recalls, Esc closes), the main window shows the memory recalled last, and the book
// itself is shared with the other front-ends (the browser companion). The book is read
// from the settings file when it is first needed, not at start.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <memory>

#include "instruments/model_access.h"
#include "memories/memory_book.h"

namespace tomq {

class TF_TNX;
class InstrumentModel;

class MemoryWindow : public QWidget {
  Q_OBJECT
 public:
  MemoryWindow(memories::MemoryBook& book, InstrumentModel& model, QWidget* parent);

  // Shows it with the keyboard in the search box.
  void open();
  // Fills the list anew from the book and the search text.
  void refill();
  // Recalls the memory of the current row (the first one when none is current).
  void recallCurrent();

  QLineEdit* E_Search = nullptr;
  QListWidget* L_Memories = nullptr;
  QLineEdit* E_Name = nullptr;
  QLineEdit* E_Group = nullptr;
  QCheckBox* C_Direction = nullptr;
  QPushButton* B_Recall = nullptr;
  QPushButton* B_Store = nullptr;
  QPushButton* B_Rename = nullptr;
  QPushButton* B_Group = nullptr;
  QPushButton* B_Delete = nullptr;
  QPushButton* B_Import = nullptr;
  QPushButton* B_Export = nullptr;
  QPushButton* B_Close = nullptr;
  QLabel* L_Status = nullptr;
  QPlainTextEdit* T_Report = nullptr;

  // The file dialogs of Import and Export; tests replace them.
  std::function<QString()> askImportFile;
  std::function<QString()> askExportFile;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString currentName() const;
  void tell(const memories::Outcome& o);
  void importFile();
  void exportFile();

  memories::MemoryBook& book_;
  ModelAccess instruments_;  // what the book stores from and recalls through
};

// The memories in the program: the book, the F4 key, the list window (made when it
// first opens) and the main window's display of the memory recalled last.
class MemoryGlue : public QObject {
  Q_OBJECT
 public:
  // `book` (the session's) outlives the window.
  MemoryGlue(TF_TNX& window, memories::MemoryBook& book);

  memories::MemoryBook& book() { return book_; }
  void openWindow();
  MemoryWindow* window() const { return window_; }
  QLabel* L_Memory = nullptr;  // "Memory: NAME", in the main window

 private:
  void bookChanged();

  TF_TNX& main_;
  InstrumentModel& model_;
  memories::MemoryBook& book_;
  MemoryWindow* window_ = nullptr;
};

}  // namespace tomq
