// The update dialog's controls, the choice of the image file and the checks that
// Start makes before a transfer.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTest>
#include <functional>

#include "update_fixture.h"

namespace tomq::test {
namespace {

// Members are built in this order and destroyed in reverse. The fresh working directory therefore
// exists before the dialog does, and the dialog is gone before the folder is removed. link_ never
// gets a client here, so these tests cover only what the dialog does without a connection.
class DialogOnly : public ::testing::Test {
 protected:
  WorkDir dir_;
  std::shared_ptr<LinkState> link_ = std::make_shared<LinkState>();
  TF_Update dlg_{link_};
};

// One row of the control table. A null geometry, a null text or a pixel size of 0 means that this
// property is not checked for the control.
struct ControlCase {
  const char* name;
  QRect geometry;
  const char* text;
  int pixelSize;
};

// Finds each control by its object name, so a renamed control fails at the null check before it is
// used. The labels that may outgrow the design are held to limits first; the table after them
// demands exact values.
TEST_F(DialogOnly, ControlsHaveTheirNamesPlacesTextsAndFonts) {
  EXPECT_EQ(dlg_.objectName(), "F_Update");
  EXPECT_EQ(dlg_.size(), QSize(567, 480));
  EXPECT_EQ(dlg_.palette().color(QPalette::Window), QColor("#C71585"));
  EXPECT_TRUE(dlg_.autoFillBackground());

  // The labels whose texts must fit whole keep the design's place where they fit and grow
  // only as their texts need: the title to the right, "Bytes:" (right-aligned, so its
  // longest text "Clearing memory:" fits) to the left, the result to the panel's edge
  // and onto a second line around the design's middle.
  struct Grown {
    const char* name;
    QRect design;
    // Edges that may move outwards. An edge not listed must match the design to the pixel.
    Qt::Edges grows;
  };
  const Grown grown[] = {
      {"Label1", {8, 2, 313, 47}, Qt::RightEdge},
      {"L_Send", {32, 288, 201, 33}, Qt::LeftEdge},
      {"L_Bytes", {240, 288, 305, 33}, Qt::RightEdge | Qt::TopEdge | Qt::BottomEdge},
  };
  for (const auto& g : grown) {
    SCOPED_TRACE(g.name);
    auto* w = dlg_.findChild<QWidget*>(g.name);
    ASSERT_NE(w, nullptr);
    const QRect r = w->geometry();
    // contains() also accepts an equal rectangle, so a label that did not need to grow passes.
    EXPECT_TRUE(r.contains(g.design)) << "no smaller than the design";
    if (!(g.grows & Qt::LeftEdge)) {
      EXPECT_EQ(r.left(), g.design.left());
    }
    if (!(g.grows & Qt::RightEdge)) {
      EXPECT_EQ(r.right(), g.design.right());
    }
    if (!(g.grows & Qt::TopEdge)) {
      EXPECT_EQ(r.top(), g.design.top());
    }
    if (!(g.grows & Qt::BottomEdge)) {
      EXPECT_EQ(r.bottom(), g.design.bottom());
    }
    // One pixel is allowed because center() rounds to whole pixels. The design of L_Bytes spans
    // 288 to 320 with its centre at 304; grown to 66 pixels, say 271 to 336, the centre comes out
    // as 303.
    EXPECT_LE(std::abs(r.center().y() - g.design.center().y()), 1) << "on the design's line";
    // The std::string makes this a comparison of characters; two const char pointers would compare
    // addresses.
    if (g.name != std::string("Label1")) {  // the title stands above the panel
      // The panel covers x 15 to 552 and y 63 to 336. L_Send, designed from x 32, can grow 17
      // pixels to the left, and L_Bytes, designed up to x 544, can grow 8 to the right.
      EXPECT_TRUE(dlg_.findChild<QWidget*>("Rectangle1")->geometry().contains(r))
          << "within the panel";
    }
  }

  const ControlCase cases[] = {
      {"Label1", {}, "Software Update", 38},
      {"Rectangle1", {15, 63, 538, 274}, nullptr, 0},
      {"GB_Update", {24, 80, 505, 145}, "Update", 28},
      {"RB_Firmware", {16, 64, 305, 41}, "Firmware", 32},
      {"E_Firmware", {184, 64, 305, 44}, "No File", 32},
      {"PB_Sent", {65, 246, 441, 28}, nullptr, 0},
      {"L_Send", {}, "Bytes:", 24},
      {"L_Bytes", {}, "0", 24},
      {"B_Start", {80, 374, 169, 65}, "Start", 32},
      {"B_Close", {320, 374, 169, 65}, "Close", 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto* w = dlg_.findChild<QWidget*>(c.name);
    ASSERT_NE(w, nullptr);
    // Label1, L_Send and L_Bytes leave their geometry null, since the limits above already cover
    // their places.
    if (!c.geometry.isNull()) {
      EXPECT_EQ(w->geometry(), c.geometry);
    }
    if (c.pixelSize) {
      EXPECT_EQ(w->font().pixelSize(), c.pixelSize);
    }
    if (!c.text) continue;
    QString text;
    // At most one cast applies to a widget. If none does, the text stays empty and a row that
    // expects one fails.
    if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) text = e->text();
    if (auto* g = qobject_cast<QGroupBox*>(w)) text = g->title();
    EXPECT_EQ(text, QString(c.text));
  }
  EXPECT_EQ(dlg_.findChild<QWidget*>("B_Start"), dlg_.B_Start);
  // The group box is the parent, so the table's positions for these two count from its corner, not
  // from the dialog's.
  EXPECT_EQ(dlg_.RB_Firmware->parentWidget(), dlg_.GB_Update);
  EXPECT_EQ(dlg_.E_Firmware->parentWidget(), dlg_.GB_Update);
  EXPECT_EQ(dlg_.findChild<QTimer*>("Timer"), dlg_.Timer);
  EXPECT_EQ(dlg_.findChild<QTimer*>("Timer2"), dlg_.Timer2);
  EXPECT_FALSE(dlg_.Timer->isActive());
  EXPECT_FALSE(dlg_.Timer2->isActive());

  EXPECT_EQ(dlg_.Rectangle1->palette().color(QPalette::Window), QColor("#F0FFFF"));
  EXPECT_TRUE(dlg_.Rectangle1->autoFillBackground());
  EXPECT_EQ(dlg_.Label1->palette().color(QPalette::WindowText), QColor(Qt::yellow));
  EXPECT_EQ(dlg_.PB_Sent->orientation(), Qt::Horizontal);
  EXPECT_EQ(dlg_.PB_Sent->minimum(), 0);
  EXPECT_EQ(dlg_.PB_Sent->maximum(), 100);
  EXPECT_FALSE(dlg_.B_Start->isEnabled());
  EXPECT_EQ(dlg_.RB_Firmware->focusPolicy(), Qt::NoFocus);
  // The mask drops the vertical part, so only the horizontal alignment of L_Send is fixed here.
  EXPECT_EQ(dlg_.L_Send->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
  EXPECT_EQ(dlg_.E_Firmware->alignment(), Qt::AlignRight | Qt::AlignBottom);
  // E_Firmware is a display that reacts to clicks.
  EXPECT_TRUE(dlg_.E_Firmware->isReadOnly());
  EXPECT_EQ(dlg_.E_Firmware->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(dlg_.E_Firmware->cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(dlg_.E_Firmware->contextMenuPolicy(), Qt::NoContextMenu);
}

// Fills every display with leftovers of a finished transfer, then hides and shows the dialog.
// FirmwareFile keeps its name although the display goes back to "No File".
TEST_F(DialogOnly, ShowingResetsChoiceCountAndBarButKeepsTheSendText) {
  writeFile("FW.BIN", "abc");
  dlg_.show();
  dlg_.RB_FirmwareClick();
  dlg_.L_Bytes->setText("Transfer OK!");
  dlg_.L_Send->setText("Bytes sent:");
  dlg_.PB_Sent->setValue(100);
  dlg_.hide();
  dlg_.show();
  EXPECT_EQ(dlg_.E_Firmware->text(), "No File");
  EXPECT_FALSE(dlg_.RB_Firmware->isChecked());
  EXPECT_EQ(dlg_.L_Bytes->text(), "0");
  EXPECT_EQ(dlg_.PB_Sent->value(), 0);
  EXPECT_EQ(dlg_.L_Send->text(), "Bytes sent:");
  EXPECT_EQ(dlg_.FirmwareFile, "FW.BIN");
}

// The entries to create in an empty folder and the one the dialog must take from it.
struct ChoiceCase {
  const char* name;
  QStringList files;
  QStringList dirs;
  const char* chosen;  // nullptr: nothing matches
};

// A name counts only with the dot and extension, so "BIN" alone does not match. Case is ignored,
// hidden entries count, and a directory competes by name like a file: X.BIN comes before Y.BIN.
TEST(ImageChoice, TakesTheFirstBinEntryInNameOrder) {
  const ChoiceCase cases[] = {
      {"nothing", {"notes.txt", "BIN"}, {}, nullptr},
      {"two files", {"b.bin", "A.BIN"}, {}, "A.BIN"},
      {"any case", {"notes.txt", "fw.Bin"}, {}, "fw.Bin"},
      {"hidden", {".x.bin", "z.bin"}, {}, ".x.bin"},
      {"directory first", {"Y.BIN"}, {"X.BIN"}, "X.BIN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so no entry of an earlier case can be chosen. It is declared
    // before the dialog and so outlives it.
    WorkDir dir;
    for (const auto& f : c.files) writeFile(f, "image");
    for (const auto& d : c.dirs) ASSERT_TRUE(QDir().mkdir(d));
    TF_Update dlg(std::make_shared<LinkState>());
    dlg.show();
    for (int click = 0; click < 2; ++click) {  // a second click takes the same entry
      dlg.RB_FirmwareClick();
      // The handler is called directly, without a mouse click, so it must check the button itself,
      // even when nothing matches.
      EXPECT_TRUE(dlg.RB_Firmware->isChecked());
      EXPECT_EQ(dlg.E_Firmware->text(), c.chosen ? QString(c.chosen) : QString("No File"));
      EXPECT_EQ(dlg.FirmwareFile, c.chosen ? QString(c.chosen) : QString());
    }
  }
}

TEST_F(DialogOnly, ClickingTheFileDisplayChoosesTheImage) {
  writeFile("FW.BIN", "abc");
  dlg_.show();
  QTest::mouseClick(dlg_.E_Firmware, Qt::LeftButton);
  EXPECT_EQ(dlg_.E_Firmware->text(), "FW.BIN");
  EXPECT_TRUE(dlg_.RB_Firmware->isChecked());
  // Showing again clears the display and the button, so what the second click is tested for cannot
  // be left over from the first.
  dlg_.hide();
  dlg_.show();
  QTest::mouseClick(dlg_.RB_Firmware, Qt::LeftButton);
  EXPECT_EQ(dlg_.E_Firmware->text(), "FW.BIN");
  EXPECT_TRUE(dlg_.RB_Firmware->isChecked());
}

// The label's text is the counter: a tick reads it, writes it back one higher and ends the
// transfer if it read 21. So 20 becomes 21 with the transfer still running, and 21 becomes 22 and
// ends it. The slot is called directly, so no real time passes.
TEST_F(DialogOnly, ClearingCounterEndsTheTransferOnTheTickThatReads21) {
  const std::tuple<const char*, const char*, bool> ticks[] = {
      {"0", "1", true}, {"20", "21", true}, {"21", "22", false}};
  for (const auto& [before, after, running] : ticks) {
    dlg_.values().UpRunning = true;
    dlg_.L_Bytes->setText(before);
    dlg_.Timer2Timer();
    EXPECT_EQ(dlg_.L_Bytes->text(), QString(after));
    EXPECT_EQ(dlg_.values().UpRunning.load(), running) << before;
  }
  // Leaves no transfer marked as running when the dialog is destroyed, even if an expectation
  // above failed.
  dlg_.values().UpRunning = false;
}

TEST_F(DialogOnly, CloseHidesTheDialogWhenNoTransferRuns) {
  dlg_.show();
  dlg_.B_Close->click();
  EXPECT_FALSE(dlg_.isVisible());
}

// The checks Start makes, in order, each on a link that is up unless the case
// takes it down.
struct CheckCase {
  const char* name;
  // Takes the base fixture because StartChecks is declared only further down. The cases cast back
  // to it, which holds because the test object is a StartChecks.
  std::function<void(UpdateFixture&)> prepare;
  const char* text;
};

// GoogleTest finds this by the parameter's namespace and prints the name instead of the object's
// raw bytes.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class StartChecks : public UpdateFixture, public ::testing::WithParamInterface<CheckCase> {
 public:
  // Helpers the cases use.
  void choose(const QString& name) {
    dlg_->RB_FirmwareClick();
    // A failed ASSERT leaves only this helper; the test that called it goes on.
    ASSERT_EQ(dlg_->FirmwareFile, name);
  }
  void linkDown() {
    // Refusal comes before the drop, so a reconnect attempt cannot succeed in between and bring
    // the link back.
    sim_->setRefuseConnections(true);
    sim_->dropConnection();
    ASSERT_TRUE(waitUntil([this] { return !linkConnected(); }, std::chrono::seconds(5)));
  }
  void unwant() { link_->setLinkWanted(false); }
};

TEST_P(StartChecks, RefuseToStartWithTheirText) {
  openDialog();
  ASSERT_TRUE(dlg_->B_Start->isEnabled());
  GetParam().prepare(*this);
  // Calls the handler directly, so the checks run whatever state the preparation left the button
  // in.
  dlg_->B_StartClick();
  EXPECT_EQ(dlg_->L_Bytes->text(), QString(GetParam().text));
  EXPECT_TRUE(dlg_->B_Start->isEnabled());  // the operator may correct the cause and retry
  EXPECT_FALSE(dlg_->values().UpRunning);
  EXPECT_FALSE(dlg_->taskRunning());
  // Gives a start command sent by mistake time to reach the simulated KDW; a count of 0 read at
  // once would prove little.
  QTest::qWait(50);
  EXPECT_EQ(sim_->startCommands(), 0);
}

void chooseFile(UpdateFixture& f, const QByteArray& bytes) {
  writeFile("FW.BIN", bytes);
  static_cast<StartChecks&>(f).choose("FW.BIN");
}

INSTANTIATE_TEST_SUITE_P(
    Update, StartChecks,
    ::testing::Values(CheckCase{"NoFileChosen", [](UpdateFixture&) {}, "No File found!"},
                      CheckCase{"NothingMatches",
                                [](UpdateFixture& f) {
                                  writeFile("FW.IMG", "x");
                                  static_cast<StartChecks&>(f).dlg_->RB_FirmwareClick();
                                },
                                "No File found!"},
                      CheckCase{"LinkNotWanted",
                                [](UpdateFixture& f) {
                                  // The file is chosen first, so a missing choice cannot be the
                                  // reason for the refusal. An unwanted link gives "No
                                  // connection!", while the lost link in the next case gives
                                  // "Cannot load file!".
                                  chooseFile(f, "abc");
                                  static_cast<StartChecks&>(f).unwant();
                                },
                                "No connection!"},
                      CheckCase{"LinkDown",
                                [](UpdateFixture& f) {
                                  chooseFile(f, "abc");
                                  static_cast<StartChecks&>(f).linkDown();
                                },
                                "Cannot load file!"},
                      CheckCase{"DirectoryChosen",
                                [](UpdateFixture& f) {
                                  // Choosing accepts a directory by its name; the refusal comes
                                  // only at Start.
                                  ASSERT_TRUE(QDir().mkdir("X.BIN"));
                                  static_cast<StartChecks&>(f).choose("X.BIN");
                                },
                                "Cannot load file!"},
                      CheckCase{"FileGone",
                                [](UpdateFixture& f) {
                                  chooseFile(f, "abc");
                                  // Removed after the choice, so the dialog still holds a name
                                  // whose file no longer exists.
                                  ASSERT_TRUE(QFile::remove("FW.BIN"));
                                },
                                "Cannot load file!"},
                      // The start command cannot describe 2 GiB or more; such an image is refused
                      // before it is read (the file is sparse, so it costs no disk).
                      CheckCase{"TwoGiBImage",
                                [](UpdateFixture& f) {
                                  QFile big("FW.BIN");
                                  ASSERT_TRUE(big.open(QIODevice::WriteOnly));
                                  // 1 << 31 is 2147483648, one more than a signed 32-bit integer
                                  // holds, so the shift is done in 64 bits.
                                  ASSERT_TRUE(big.resize(qint64(1) << 31));
                                  big.close();
                                  static_cast<StartChecks&>(f).choose("FW.BIN");
                                },
                                "Cannot load file!"}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tomq::test
