/*
 * Shows the shared memory book as a searchable list in a window of its own and ties that window to
 * the main one. Each row carries its memory's name as data, and the handlers go back to the book
 * by that name, not by row number. Most actions end in an outcome whose message lands in the
 * status label. The listener that MemoryGlue gives the book updates the main window's label and
 * rebuilds the list while it is visible, so no item pointer or row may be relied on across a call
 * that changes the book.
 */
#include "app/memory_window.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QShortcut>
#include <QVBoxLayout>

#include "app/design.h"
#include "app/main_window.h"
#include "app/shortcuts.h"
#include "instruments/instrument_model.h"
#include "panels/accessible_role.h"

namespace tomq {

namespace {

const char* const kOpenKey = "F4";
// Holds the bare name. The row's visible text also has frequency, instrument and group in it, so
// it cannot serve as the key into the book.
constexpr int kNameRole = Qt::UserRole;

constexpr keys::Shortcut kRecall{"Alt+A", nullptr};  // Return in the list does it too
constexpr keys::Shortcut kStore{"Alt+S", nullptr};
constexpr keys::Shortcut kRename{"Alt+R", nullptr};
constexpr keys::Shortcut kGroup{"Alt+G", nullptr};
constexpr keys::Shortcut kDelete{"Alt+D", nullptr};
constexpr keys::Shortcut kImport{"Alt+I", nullptr};
constexpr keys::Shortcut kExport{"Alt+E", nullptr};

QLineEdit* edit(const char* name, const QString& accessible, QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QLatin1String(name));
  e->setAccessibleName(accessible);
  return e;
}

}  // namespace

// Keeps a reference to the book, which therefore has to outlive the window. The widgets are made
// before the connections that use them, and the file dialogs are set near the end, so a
// replacement dialog must be assigned after construction.
MemoryWindow::MemoryWindow(memories::MemoryBook& book, InstrumentModel& model, QWidget* parent)
    : QWidget(parent, Qt::Window), book_(book), instruments_(model) {
  // A window to assistive technology, as the main window is (a bare top-level widget
  // would read as a filler).
  setAccessibleRole(staticMetaObject, QAccessible::Window);
  setObjectName(QStringLiteral("F_Memories"));
  setWindowTitle(QStringLiteral("Memories"));
  setAccessibleName(QStringLiteral("Memories"));
  resize(520, 560);

  E_Search = edit("E_Search", QStringLiteral("Search memories"), this);
  E_Search->setPlaceholderText(QStringLiteral("Type to search; Return recalls"));
  L_Memories = new QListWidget(this);
  L_Memories->setObjectName(QStringLiteral("L_Memories"));
  L_Memories->setAccessibleName(QStringLiteral("Memories"));
  L_Memories->setUniformItemSizes(true);
  E_Name = edit("E_Name", QStringLiteral("Memory name"), this);
  E_Group = edit("E_Group", QStringLiteral("Memory group"), this);
  C_Direction = new QCheckBox(QStringLiteral("Keep the direction too"), this);
  C_Direction->setObjectName(QStringLiteral("C_Direction"));

  auto button = [this](const char* name, const QString& text, const keys::Shortcut& key) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    keys::giveShortcut(b, key);
    return b;
  };
  B_Recall = button("B_Recall", QStringLiteral("Recall"), kRecall);
  B_Store = button("B_Store", QStringLiteral("Store current"), kStore);
  B_Rename = button("B_Rename", QStringLiteral("Rename"), kRename);
  B_Group = button("B_Group", QStringLiteral("Move to group"), kGroup);
  B_Delete = button("B_Delete", QStringLiteral("Delete"), kDelete);
  B_Import = button("B_Import", QStringLiteral("Import…"), kImport);
  B_Export = button("B_Export", QStringLiteral("Export…"), kExport);
  B_Close = button("B_Close", QStringLiteral("Close"), keys::kCloseDialog);

  L_Status = new QLabel(this);
  L_Status->setObjectName(QStringLiteral("L_Status"));
  L_Status->setWordWrap(true);
  T_Report = new QPlainTextEdit(this);
  T_Report->setObjectName(QStringLiteral("T_Report"));
  T_Report->setAccessibleName(QStringLiteral("Import report"));
  T_Report->setReadOnly(true);
  T_Report->setMaximumHeight(100);
  // Hidden until there is something to report; open() also reads this state to decide whether it
  // may put the load problems here.
  T_Report->hide();

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(E_Search);
  layout->addWidget(L_Memories, 1);
  auto* recallRow = new QHBoxLayout;
  recallRow->addWidget(B_Recall);
  recallRow->addWidget(B_Delete);
  recallRow->addStretch(1);
  recallRow->addWidget(B_Import);
  recallRow->addWidget(B_Export);
  layout->addLayout(recallRow);
  auto* form = new QGridLayout;
  auto* nameLabel = new QLabel(QStringLiteral("&Name"), this);
  nameLabel->setBuddy(E_Name);
  auto* groupLabel = new QLabel(QStringLiteral("Gro&up"), this);
  groupLabel->setBuddy(E_Group);
  form->addWidget(nameLabel, 0, 0);
  form->addWidget(E_Name, 0, 1);
  form->addWidget(B_Store, 0, 2);
  form->addWidget(B_Rename, 0, 3);
  form->addWidget(groupLabel, 1, 0);
  form->addWidget(E_Group, 1, 1);
  form->addWidget(B_Group, 1, 2);
  form->addWidget(C_Direction, 2, 1, 1, 3);
  layout->addLayout(form);
  layout->addWidget(L_Status);
  layout->addWidget(T_Report);
  layout->addWidget(B_Close, 0, Qt::AlignRight);

  // With the filters installed, eventFilter() sees the key presses of both widgets before the
  // widgets do.
  E_Search->installEventFilter(this);
  L_Memories->installEventFilter(this);
  connect(E_Search, &QLineEdit::textChanged, this, &MemoryWindow::refill);
  // Plain Return does not come this way, since the event filter consumes it; this serves
  // activation with the mouse.
  connect(L_Memories, &QListWidget::itemActivated, this, [this] { recallCurrent(); });
  // The item is null when the list is cleared, and the fields then keep their text. When refill()
  // makes a row current, this runs as well and replaces what stands in the name and group fields.
  connect(L_Memories, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
    if (!item) return;
    if (const memories::Memory* m = book_.find(item->data(kNameRole).toString())) {
      E_Name->setText(m->name);
      E_Group->setText(m->group);
    }
  });
  connect(B_Recall, &QPushButton::clicked, this, &MemoryWindow::recallCurrent);
  connect(B_Store, &QPushButton::clicked, this, [this] {
    tell(book_.store(instruments_, E_Name->text(), E_Group->text(), C_Direction->isChecked()));
  });
  connect(B_Rename, &QPushButton::clicked, this, [this] {
    // The current row says which memory is renamed, and the name field holds its new name. An
    // empty result means that no row is current.
    const QString name = currentName();
    if (name.isEmpty()) return tell({false, QStringLiteral("No memory chosen")});
    tell(book_.rename(name, E_Name->text()));
  });
  connect(B_Group, &QPushButton::clicked, this, [this] {
    const QString name = currentName();
    if (name.isEmpty()) return tell({false, QStringLiteral("No memory chosen")});
    tell(book_.moveToGroup(name, E_Group->text()));
  });
  connect(B_Delete, &QPushButton::clicked, this, [this] {
    const QString name = currentName();
    if (name.isEmpty()) return tell({false, QStringLiteral("No memory chosen")});
    // The row is noted before the removal, because a refill that no longer finds the name goes to
    // the first row. With row 4 of five removed, four rows remain and min(4, 3) selects row 3, the
    // new last one; with an empty list the result is -1, no current row.
    const int row = L_Memories->currentRow();
    tell(book_.remove(name));
    L_Memories->setCurrentRow(std::min(row, L_Memories->count() - 1));
  });
  connect(B_Import, &QPushButton::clicked, this, &MemoryWindow::importFile);
  connect(B_Export, &QPushButton::clicked, this, &MemoryWindow::exportFile);
  connect(B_Close, &QPushButton::clicked, this, &QWidget::close);
  auto* find = new QShortcut(QKeySequence(QStringLiteral("Ctrl+F")), this);
  connect(find, &QShortcut::activated, this, [this] {
    E_Search->setFocus();
    E_Search->selectAll();
  });

  askImportFile = [this] {
    return QFileDialog::getOpenFileName(this, QStringLiteral("Import memories"), {},
                                        QStringLiteral("CSV files (*.csv *.txt);;All files (*)"),
                                        nullptr, QFileDialog::DontUseNativeDialog);
  };
  askExportFile = [this] {
    return QFileDialog::getSaveFileName(
        this, QStringLiteral("Export memories"), QStringLiteral("memories.csv"),
        QStringLiteral("CSV files (*.csv)"), nullptr, QFileDialog::DontUseNativeDialog);
  };
  setTabOrder(E_Search, L_Memories);
}

void MemoryWindow::open() {
  const QStringList problems = book_.loadProblems();
  refill();
  // isHidden() tells whether the report itself was hidden, even while the whole window is not yet
  // shown; isVisible() would be false then in either case. An import report still on display is
  // thus not overwritten by the load problems.
  if (!problems.isEmpty() && T_Report->isHidden()) {
    T_Report->setPlainText(problems.join(u'\n'));
    T_Report->show();
  }
  show();
  raise();
  activateWindow();  // the keys go to it, with or without a window manager
  E_Search->setFocus();
  E_Search->selectAll();
}

// Rebuilds all rows but keeps the choice by name, because clear() deletes the items and a new
// search moves the rows. If the name is no longer found, the first match becomes current; with no
// match there is no current row.
void MemoryWindow::refill() {
  const QString keep = currentName();
  const QVector<int> found = book_.search(E_Search->text());
  const auto& all = book_.all();
  // Painting is held back while the rows are replaced, and must be switched on again below or the
  // list would stop redrawing.
  L_Memories->setUpdatesEnabled(false);
  L_Memories->clear();
  int current = found.isEmpty() ? -1 : 0;
  // The search yields indexes into all(), so they hold only as long as the book does not change
  // during this loop.
  for (int i : found) {
    const memories::Memory& m = all[i];
    // The one arg() call with three strings replaces all places in a single pass, so a memory name
    // that contains "%2" is shown as it is.
    QString text =
        QStringLiteral("%1 — %2 %3")
            .arg(m.name, memories::frequencyText(m), memories::instrumentName(m.instrument));
    if (!m.group.isEmpty()) text += QStringLiteral("  [%1]").arg(m.group);
    auto* item = new QListWidgetItem(text);
    item->setData(kNameRole, m.name);
    // Screen readers get the full description instead of the compact row text.
    item->setData(Qt::AccessibleTextRole, memories::describe(m));
    L_Memories->addItem(item);
    // The row just added is count() - 1. If the search finds the indexes 5, 2, 7 and the kept name
    // is at 2, the count is 2 at that moment and row 1 becomes current.
    if (!keep.isEmpty() && m.name == keep) current = L_Memories->count() - 1;
  }
  L_Memories->setUpdatesEnabled(true);
  if (current >= 0) L_Memories->setCurrentRow(current);
}

// An empty string means that no row is current; the callers use it as that test.
QString MemoryWindow::currentName() const {
  const QListWidgetItem* item = L_Memories->currentItem();
  return item ? item->data(kNameRole).toString() : QString();
}

void MemoryWindow::recallCurrent() {
  if (!L_Memories->currentItem() && L_Memories->count() > 0) L_Memories->setCurrentRow(0);
  // The name is a copy, so it stays valid even if the recall leads to the list being rebuilt.
  const QString name = currentName();
  if (name.isEmpty()) return tell({false, QStringLiteral("No memory matches the search")});
  tell(book_.recall(name, instruments_));
}

// Only the message is used, so success and failure look alike here. The accessible name is set
// too, so that assistive technology gets the same text.
void MemoryWindow::tell(const memories::Outcome& o) {
  L_Status->setText(o.message);
  L_Status->setAccessibleName(o.message);
}

void MemoryWindow::importFile() {
  const QString file = askImportFile ? askImportFile() : QString();
  // Takes the keyboard back from the file dialog, also when it was cancelled, which shows as an
  // empty file name.
  activateWindow();
  if (file.isEmpty()) return;
  const memories::ImportReport r = book_.importFile(file);
  // An error concerns the file as a whole: the list and any earlier report stay as they are.
  // Single lines that were refused come in r.problems instead, beside those that were taken.
  if (!r.error.isEmpty()) {
    tell({false, r.error});
    return;
  }
  QStringList lines;
  for (const auto& p : r.problems)
    lines << QStringLiteral("Line %1 not taken: %2").arg(p.line).arg(p.reason);
  T_Report->setPlainText(lines.join(u'\n'));
  // An import without problems also hides the report of an earlier one.
  T_Report->setVisible(!lines.isEmpty());
  tell({true, QStringLiteral("%1 imported, %2 not taken").arg(r.taken).arg(r.problems.size())});
  refill();
}

// The whole book is exported, whatever the search shows, and the message counts the whole book
// too.
void MemoryWindow::exportFile() {
  const QString file = askExportFile ? askExportFile() : QString();
  activateWindow();
  if (file.isEmpty()) return;
  const QString error = book_.exportFile(file);
  tell(error.isEmpty() ? memories::Outcome{true, QStringLiteral("%1 memories exported to %2")
                                                     .arg(book_.all().size())
                                                     .arg(file)}
                       : memories::Outcome{false, error});
}

bool MemoryWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  // Keys on the number pad carry the keypad modifier, so its Enter counts as plain. Combinations
  // with Ctrl, Alt or Shift pass on to the widget.
  const bool plain = key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier;
  if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
    recallCurrent();
    // Returning true keeps the key from the list, which would otherwise emit itemActivated and
    // recall a second time.
    return true;
  }
  // The event sent on passes through this filter again with the list as the watched object; it
  // matches neither Return nor Delete there and so reaches the list.
  if (watched == E_Search && plain &&
      (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up || key->key() == Qt::Key_PageDown ||
       key->key() == Qt::Key_PageUp)) {
    // The search keeps the keyboard; the arrows choose the row Return recalls.
    QCoreApplication::sendEvent(L_Memories, event);
    return true;
  }
  // Only in the list, since in the search box Delete edits the text. Clicking the button uses the
  // same handler as the mouse.
  if (watched == L_Memories && plain && key->key() == Qt::Key_Delete) {
    B_Delete->click();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// A plain QWidget does not close on Escape as a QDialog does. Closing only hides the window, so
// MemoryGlue's pointer stays valid.
void MemoryWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

// ---- in the program ----

MemoryGlue::MemoryGlue(TF_TNX& window, memories::MemoryBook& book)
    : QObject(&window), main_(window), model_(window.instruments()), book_(book) {
  auto* open = new QShortcut(QKeySequence(QString::fromLatin1(kOpenKey)), &main_);
  open->setContext(Qt::WindowShortcut);
  connect(open, &QShortcut::activated, this, &MemoryGlue::openWindow);
  L_Memory = new QLabel(&main_);
  L_Memory->setObjectName(QStringLiteral("L_Memory"));
  L_Memory->setFont(design::font(16));
  design::place(L_Memory, 20, 424, 200, 32);
  L_Memory->setAccessibleName(QStringLiteral("Last memory"));
  // Set last, because bookChanged() writes to the label made above.
  book_.setListener([this] { bookChanged(); });
}

void MemoryGlue::openWindow() {
  // Made once and owned by the main window; later openings find the search text as it was left.
  if (!window_) window_ = new MemoryWindow(book_, model_, &main_);
  window_->open();
}

void MemoryGlue::bookChanged() {
  const QString& last = book_.lastRecalled();
  const QString text = last.isEmpty() ? QString() : QStringLiteral("Memory: %1").arg(last);
  // The label shows as much as fits its width; the description and the tooltip carry the full
  // text.
  L_Memory->setText(L_Memory->fontMetrics().elidedText(text, Qt::ElideRight, L_Memory->width()));
  L_Memory->setAccessibleDescription(text);
  L_Memory->setToolTip(text);
  // A hidden list may be out of date, as openWindow() leads to a refill before it is shown.
  if (window_ && window_->isVisible()) window_->refill();
}

}  // namespace tomq
