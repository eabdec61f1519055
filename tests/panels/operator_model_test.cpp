// The operator model against the real main window and the simulated KDW: random
// sequences of operator actions and KDW events, with an oracle checked after every
// step. Every frame the KDW receives must be explained by the action just taken on a
// visible control of the active instrument set (the control's own command, a value in
// that set's range, only on a live link); OpenLink after a connect and the repeats of
// a held arrow are the only frames without an action; the edit boxes show what the
// KDW reports. A relative turn of the knob (a wheel notch, an arrow key, Page Up or
// Down) counts from the step last sent while the TNX is surely still on its way to it,
// and otherwise from that step or from the step the knob holds.
//
// TOMQ_OPMODEL_SEED=N replays the sequence of seed N; TOMQ_OPMODEL_SECONDS sets the
// length of the run. A failing sequence is shrunk and printed.
#include "operator_model.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWheelEvent>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <set>

#include "app/memory_window.h"
#include "app/setup_dialog.h"
#include "link/kdw.h"
#include "panels/number_text.h"
#include "window_rig.h"

namespace tomq::test {
namespace {

using namespace opmodel;
using sim::InstrumentSet;
using Clock = std::chrono::steady_clock;

#ifdef TOMQ_OPMODEL_SHORT
constexpr int kDefaultSeconds = 12;  // sanitizer builds run slower: a short run
#else
constexpr int kDefaultSeconds = 75;
#endif
constexpr int kSequenceLength = 120;
// The shrinking of a failing sequence stops after this, with what it has reached.
constexpr auto kShrinkTime = std::chrono::seconds(150);

// Which panel a control belongs to: 'Q', 'T', 'V', or 'M' for the main window's own.
char panelOf(const QString& name) {
  static const QStringList qms{"E_Freq",        "E_Qu",     "SB_FUp",  "SB_FDown",
                               "SB_QUp",        "SB_QDown", "CB_Zero", "CB_99",
                               "CornerButton2", "TB_Freq",  "TB_Qu"};
  static const QStringList vbk{"E_FreqA",  "E_Att",      "SB_FUpA",  "SB_FDownA",
                               "SB_AttUp", "SB_AttDown", "CB_ZeroA", "CB_Max",
                               "CB_0",     "CB_By",      "CB_TP",    "TB_FreqA"};
  if (qms.contains(name)) return 'Q';
  if (vbk.contains(name)) return 'V';
  if (name == "S_Geber") return 'T';
  return 'M';
}

bool panelInSet(char panel, InstrumentSet s) {
  switch (panel) {
    case 'Q':
      return s == InstrumentSet::Qms;
    case 'V':
      return s == InstrumentSet::TnxVbk;
    case 'T':
      return s != InstrumentSet::Qms;
    default:
      return true;
  }
}

// The command a control sends, 0 for none.
std::uint8_t commandOf(const QString& name, InstrumentSet s) {
  if (name == "B_Off") {
    return s == InstrumentSet::Qms ? wire::kSetFrequency : wire::kSetPositionOrQuality;
  }
  static const QStringList freq{"E_Freq",  "SB_FUp",    "SB_FDown", "CB_Zero", "E_FreqA",
                                "SB_FUpA", "SB_FDownA", "CB_ZeroA", "CB_By",   "CB_TP"};
  static const QStringList step{"E_Qu", "SB_QUp", "SB_QDown", "CB_99", "CornerButton2", "S_Geber"};
  static const QStringList att{"E_Att", "SB_AttUp", "SB_AttDown", "CB_Max", "CB_0"};
  if (freq.contains(name)) return wire::kSetFrequency;
  if (step.contains(name)) return wire::kSetPositionOrQuality;
  if (att.contains(name)) return wire::kSetAttenuator;
  return 0;
}

// Whether a frame carries a value the active set's instrument takes for its command.
bool valueInRange(const Frame& f, InstrumentSet s) {
  if (f.size() < 3) return false;
  switch (f[1]) {
    case wire::kSetFrequency: {
      if (f.size() != 4) return false;
      const int kHz = f[2] | (f[3] << 8);
      if (s == InstrumentSet::Qms) return kHz == 0 || (kHz >= 130 && kHz <= 11000);
      return s == InstrumentSet::TnxVbk && kHz >= 490 && kHz <= 30010;
    }
    case wire::kSetPositionOrQuality:
      if (f.size() != 3) return false;
      return s == InstrumentSet::Qms ? f[2] <= 99 : f[2] <= 232;
    case wire::kSetAttenuator: {
      const int halfDb = static_cast<std::int8_t>(f[2]);
      return f.size() == 3 && s == InstrumentSet::TnxVbk && halfDb >= -99 && halfDb <= 99;
    }
    default:
      return false;
  }
}

// The steps a knob action turns by (0 for Home, which is absolute), or nothing for
// an action that is no relative turn.
std::optional<int> relativeSteps(const Action& x) {
  if (x.kind == Kind::Wheel) return x.a > 0 ? 1 : -1;
  if (x.kind != Kind::Key || x.b != 0) return std::nullopt;
  switch (x.a) {
    case Qt::Key_Right:
    case Qt::Key_Up:
      return 1;
    case Qt::Key_Left:
    case Qt::Key_Down:
      return -1;
    case Qt::Key_PageUp:
      return 10;
    case Qt::Key_PageDown:
      return -10;
    case Qt::Key_Home:
      return 0;
    default:
      return std::nullopt;
  }
}

// n steps on from `from`, folded into 1..232 as the knob folds each one.
int stepsOn(int from, int n) {
  int v = from;
  for (int i = 0; i < std::abs(n); ++i) v = kdw::nextStep(v, n);
  return v;
}

std::string hex(const Frame& f) {
  std::string s;
  char b[4];
  for (auto x : f) {
    std::snprintf(b, sizeof b, "%02X ", x);
    s += b;
  }
  if (!s.empty()) s.pop_back();
  return s;
}

// One replay of a sequence on a fresh main window and simulated KDW.
class Runner {
 public:
  explicit Runner(InstrumentSet first) : rig_(first), set_(first), kdwSet_(first) {}

  // Runs the actions; returns the failure of the first step whose oracle fails, with
  // its index in `failedAt`, or an empty text.
  std::string run(const std::vector<Action>& actions, std::size_t* failedAt = nullptr) {
    for (std::size_t i = 0; i < actions.size(); ++i) {
      const std::string failure = step(actions[i]);
      ++steps_;
      if (!failure.empty()) {
        if (failedAt) *failedAt = i;
        return failure;
      }
    }
    release();
    return {};
  }
  int steps() const { return steps_; }

 private:
  TF_TNX& w() { return rig_.main(); }
  QWidget* control(const QString& name) {
    if (name == "SetupClose") return rig_.setup().B_Close;
    if (name == "SetupConnect") return rig_.setup().B_Connect;
    return w().findChild<QWidget*>(name);
  }
  bool visibleControl(const QString& name) {
    QWidget* c = control(name);
    return c && c->isVisible();
  }
  bool expectedUp() { return rig_.link().linkWanted() && !refusing_; }

  // The frames a step may bring: the commands of `name` (a control of the active
  // set that is visible), and the exit frames of the boxes being typed in.
  struct Allowed {
    std::set<std::uint8_t> commands;
    std::string why;
  };

  void allow(Allowed& a, const QString& name) {
    QWidget* c = control(name);
    const char panel = panelOf(name);
    if (!c || !c->isVisible() || !panelInSet(panel, set_)) return;
    if (const std::uint8_t cmd = commandOf(name, set_)) a.commands.insert(cmd);
  }

  void allowTypingExits(Allowed& a) {
    for (const char* box : {"E_Freq", "E_Qu", "E_FreqA", "E_Att"}) {
      auto* e = w().findChild<TypingEdit*>(box);
      if (e && e->Typing) allow(a, box);
    }
  }

  QWidget* focusTarget() {
    QWidget* active = QApplication::activeWindow();
    if (!active) active = &w();
    QWidget* f = active->focusWidget();
    return f ? f : active;
  }

  void activate(QWidget* window) {
    if (QApplication::activeWindow() == window) return;
    QApplication::setActiveWindow(window);
    (void)QTest::qWaitFor([&] { return QApplication::activeWindow() == window; }, 2000);
  }

  void release() {
    if (held_.isEmpty()) return;
    QWidget* b = control(held_);
    held_.clear();
    // The release goes to the button that took the press, whatever has become of it.
    QTest::mouseRelease(b, Qt::LeftButton);
  }

  std::string step(const Action& x) {
    Allowed allowed;
    const bool operatorAction = x.kind == Kind::Click || x.kind == Kind::Hold ||
                                x.kind == Kind::Release || x.kind == Kind::Drag ||
                                x.kind == Kind::Wheel || x.kind == Kind::Key ||
                                x.kind == Kind::Recall;
    Frames recalled;  // what a recall must send, in order, after any typing exit
    if (operatorAction) allowTypingExits(allowed);
    // A held arrow repeats while its panel is shown for the active set.
    if (!held_.isEmpty()) allow(allowed, held_);
    const std::size_t from = rig_.sim().commandCount();
    const bool setupBefore = rig_.setup().isVisible();
    // A relative knob input: where it may count from, decided before it is given.
    std::optional<int> relative;
    bool surelyTurning = false;
    const int heldStep = w().instruments().knobStep();
    if (set_ != InstrumentSet::Qms && w().P_TNX->S_Geber->isVisible() &&
        (x.kind == Kind::Wheel || focusTarget() == w().P_TNX->S_Geber)) {
      relative = relativeSteps(x);
      // The TNX is surely still turning toward the last sent step: sent on this link a
      // moment ago, not reached (the KDW reports no further than its own position), and
      // no other step asked for since.
      surelyTurning = lastSent_ != 0 && Clock::now() - lastSentAt_ < kSurelyTurning &&
                      rig_.sim().targetPosition() == lastSent_ &&
                      rig_.sim().position() != lastSent_ && rig_.connected() &&
                      rig_.sim().connectionCount() == lastSentLink_;
    }
    bool reportShown = true;
    std::string reportWhy;
    switch (x.kind) {
      case Kind::Click: {
        if (!visibleControl(x.name)) break;
        release();
        QWidget* c = control(x.name);
        activate(c->window());
        allow(allowed, x.name);
        QPoint at = c->rect().center();
        if (x.name == "S_Geber") at = QPoint(c->width() / 2, c->height() / 6);
        QTest::mouseClick(c, Qt::LeftButton, {}, at);
        break;
      }
      case Kind::Hold: {
        if (!visibleControl(x.name) || rig_.setup().isVisible()) break;
        release();
        activate(&w());
        allow(allowed, x.name);
        held_ = x.name;
        QTest::mousePress(control(x.name), Qt::LeftButton);
        break;
      }
      case Kind::Release:
        release();
        break;
      case Kind::Drag:
      case Kind::Wheel: {
        KnobWidget* knob = w().P_TNX->S_Geber;
        if (!knob->isVisible() || rig_.setup().isVisible()) break;
        release();
        activate(&w());
        allow(allowed, "S_Geber");
        const QPointF c(knob->width() / 2.0, knob->height() / 2.0);
        auto at = [&](int deg) {
          const double r = deg * M_PI / 180;
          return (c + QPointF(std::cos(r), -std::sin(r)) * (knob->width() * 0.4)).toPoint();
        };
        if (x.kind == Kind::Wheel) {
          const QPointF p = at(90);
          QWheelEvent e(p, knob->mapToGlobal(p), QPoint(), QPoint(0, 120 * x.a), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
          QApplication::sendEvent(knob, &e);
        } else {
          QTest::mousePress(knob, Qt::LeftButton, {}, at(x.a));
          const int steps = 6;
          for (int i = 1; i <= steps; ++i) {
            QTest::mouseMove(knob, at(x.a + (x.b - x.a) * i / steps));
          }
          QTest::mouseRelease(knob, Qt::LeftButton, {}, at(x.b));
        }
        break;
      }
      case Kind::Key: {
        QWidget* target = focusTarget();
        // In the setup dialog only its keys: a typed address would take the link elsewhere.
        // Alt with a letter that is none of the dialog's shortcuts types that letter
        // into the address box, as a line edit takes Alt+letter as text.
        const bool setupShortcut =
            x.b != 0 && !((x.b & Qt::AltModifier) && x.a != Qt::Key_C && x.a != Qt::Key_U);
        const bool setupKey =
            x.a == Qt::Key_Tab || x.a == Qt::Key_Backtab || x.a == Qt::Key_Escape || setupShortcut;
        if (target->window() == &rig_.setup() && !setupKey) break;
        allow(allowed, target->objectName());
        if (x.a == Qt::Key_O && x.b == Qt::AltModifier) allow(allowed, "B_Off");
        QTest::keyClick(target, static_cast<Qt::Key>(x.a), Qt::KeyboardModifiers(x.b));
        // A shortcut presses its button for a moment; the click comes when it goes up.
        if (x.b != 0 || x.a == Qt::Key_F2 || x.a == Qt::Key_Escape) QTest::qWait(130);
        break;
      }
      case Kind::Report: {
        if (!rig_.connected()) break;
        int f = 0, level = 0;
        if (set_ == InstrumentSet::Qms) {
          f = 130 + x.a % (11000 - 130 + 1);
          level = x.b % 100;
        } else if (set_ == InstrumentSet::TnxVbk) {
          f = 501 + x.a % (30000 - 501 + 1);
          level = -10 + x.b % 74;
        } else {
          break;
        }
        rig_.sim().sendSettingReport(f, level);
        reportShown = QTest::qWaitFor([&] { return showsReport(f, level); }, 3000);
        reportWhy = "after a report of " + std::to_string(f) + ", " + std::to_string(level);
        break;
      }
      case Kind::SetChange:
        rig_.sim().setInstrumentSet(x.set);
        kdwSet_ = x.set;
        break;
      case Kind::Drop:
        refusing_ = true;
        rig_.sim().setRefuseConnections(true);
        rig_.sim().dropConnection();
        break;
      case Kind::Reconnect:
        if (refusing_) {
          rig_.sim().setInstrumentSet(x.set);
          kdwSet_ = x.set;
          refusing_ = false;
          rig_.sim().setRefuseConnections(false);
        }
        break;
      case Kind::Silence:
        QTest::qWait(x.a);
        break;
      case Kind::Recall: {
        if (rig_.setup().isVisible()) break;
        release();
        activate(&w());
        const ModelMemory& m = memories()[static_cast<std::size_t>(x.a)];
        // Only with the link up and the memory's instrument in the set, and then exactly
        // the frames its values' controls send.
        if (rig_.connected() &&
            (m.qms ? set_ == InstrumentSet::Qms : set_ == InstrumentSet::TnxVbk)) {
          recalled.push_back(freqFrame(m.kHz));
          recalled.push_back(m.qms ? stepFrame(m.level) : attFrame(m.level));
          if (m.bypass) recalled.push_back(freqFrame(InstrumentModel::kBypassFrequency));
          if (m.step) recalled.push_back(stepFrame(m.step));
          for (const Frame& f : recalled) allowed.commands.insert(f[1]);
        }
        QTest::keyClick(focusTarget(), Qt::Key_F4);
        MemoryWindow* list = rig_.windows().memoryGlue->window();
        if (!list || !QTest::qWaitFor([&] { return list->isVisible(); }, 2000))
          return "F4 opened no memories window";
        activate(list);
        QTest::keyClick(list->E_Search, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(list->E_Search, QString::fromLatin1(m.name));
        QTest::keyClick(list->E_Search, Qt::Key_Return);
        QTest::keyClick(list->E_Search, Qt::Key_Escape);
        if (!QTest::qWaitFor([&] { return !list->isVisible(); }, 2000))
          return "Esc did not close the memories window";
        activate(&w());
        break;
      }
    }
    QCoreApplication::processEvents();
    // A window that the action opened or closed takes the focus as the system gives it.
    if (rig_.setup().isVisible() != setupBefore) {
      activate(setupBefore ? &w() : static_cast<QWidget*>(&rig_.setup()));
    }
    if (std::string s = settle(); !s.empty()) return s;
    const Frames got = framesSince(from);
    for (const Frame& f : got) {
      if (f.size() >= 2 && f[1] == wire::kOpenLink) continue;  // sent by each connect
      if (!allowed.commands.count(f[1])) {
        return "frame " + hex(f) + " not explained by \"" + describe(x) + "\" (set " +
               setName(set_) + ")";
      }
      if (!valueInRange(f, set_)) {
        return "frame " + hex(f) + " outside the range of set " + setName(set_) + " after \"" +
               describe(x) + "\"";
      }
    }
    if (!recalled.empty()) {
      Frames tail;
      for (const Frame& f : got) {
        if (f.size() < 2 || f[1] != wire::kOpenLink) tail.push_back(f);
      }
      if (tail.size() < recalled.size() ||
          !std::equal(recalled.begin(), recalled.end(), tail.end() - recalled.size())) {
        std::string sent;
        for (const Frame& f : tail) sent += " [" + hex(f) + "]";
        return "\"" + describe(x) + "\" sent" + (sent.empty() ? " nothing" : sent) +
               ", not the memory's frames";
      }
    }
    if (std::string s = checkTurn(x, got, relative, surelyTurning, heldStep); !s.empty()) {
      return s;
    }
    if (!reportShown) return "the edit boxes do not show what the KDW reports " + reportWhy;
    return {};
  }

  // Checks the knob's frames of a relative input and follows the last step sent.
  std::string checkTurn(const Action& x, const Frames& got, std::optional<int> relative,
                        bool surelyTurning, int heldStep) {
    // A new link starts from what the TNX reports; after a change of set the step sent
    // before may still count, but the TNX may be elsewhere.
    // A link that ended and came back within the action (a click on Connect while the
    // program reconnects at once, a drop under load) counts as a new link too.
    const bool relinked = rig_.sim().connectionCount() != lastSentLink_;
    if (x.kind == Kind::Drop || !rig_.connected() || relinked) lastSent_ = 0;
    if (relinked) surelyTurning = false;
    if (x.kind == Kind::SetChange || set_ == InstrumentSet::Qms) lastSentAt_ = {};
    const bool knobAction = x.kind == Kind::Drag || relative.has_value();
    for (const Frame& f : got) {
      if (f.size() != 3 || f[1] != wire::kSetPositionOrQuality || set_ == InstrumentSet::Qms) {
        continue;
      }
      if (x.kind == Kind::Recall) {
        // A memory's direction turns the TNX as the knob would: later turns count from it.
        lastSent_ = f[2];
        lastSentAt_ = Clock::now();
        lastSentLink_ = rig_.sim().connectionCount();
        continue;
      }
      if (!knobAction) {
        lastSent_ = 0;  // the power switch: no turn the knob counts from
        continue;
      }
      if (relative) {
        const int v = f[2];
        const int fromSent = lastSent_ != 0 ? stepsOn(lastSent_, *relative) : -1;
        // The knob may have taken a report while the input was being given: any step
        // between the one it held and where the TNX is now may be the one it counted from.
        const int now = rig_.sim().position() != 0 ? rig_.sim().position() : heldStep;
        bool fromHeld = false;
        for (int p = std::min(heldStep, now); p <= std::max(heldStep, now) && !fromHeld; ++p) {
          fromHeld = v == stepsOn(p, *relative);
        }
        const bool ok = *relative == 0  ? v == InstrumentModel::kNorthSouth
                        : surelyTurning ? v == fromSent
                                        : v == fromSent || fromHeld;
        if (!ok) {
          return "frame " + hex(f) + " after \"" + describe(x) + "\" counts from neither step " +
                 std::to_string(lastSent_) + " last sent" +
                 (surelyTurning ? " (the TNX still turning toward it)" : "") + " nor step " +
                 std::to_string(heldStep) + " the knob held";
        }
      }
      lastSent_ = f[2];
      lastSentAt_ = Clock::now();
      lastSentLink_ = rig_.sim().connectionCount();
    }
    return {};
  }

  bool showsReport(int f, int level) {
    if (set_ == InstrumentSet::Qms) {
      const QmsPanel& q = *w().P_QMS;
      return (q.E_Freq->Typing || q.E_Freq->text() == numtext::kHzText(f)) &&
             (q.E_Qu->Typing || q.E_Qu->text() == QString::number(level));
    }
    const VbkPanel& v = *w().P_VBK;
    const QString shownF =
        f == VbkPanel::kLowBandFrequency ? QStringLiteral("0-0,5") : numtext::mHzText(f);
    return (v.E_FreqA->Typing || v.E_FreqA->text() == shownF) &&
           (v.E_Att->Typing || v.E_Att->text() == numtext::dbText(level));
  }

  bool panelsMatch() {
    const bool q = w().P_QMS->isVisible(), t = w().P_TNX->isVisible(), v = w().P_VBK->isVisible();
    switch (set_) {
      case InstrumentSet::Qms:
        return q && !t && !v;
      case InstrumentSet::TnxVbk:
        return !q && t && v;
      default:
        return !q && t && !v;
    }
  }

  // Waits until the link is up exactly when it should be and, while it is, the
  // window shows the panels of the KDW's set.
  std::string settle() {
    const bool up = expectedUp();
    if (!QTest::qWaitFor([&] { return rig_.connected() == up; }, 8000)) {
      return up ? "the link does not come back" : "the link does not go down";
    }
    if (!up) return {};
    set_ = kdwSet_;
    if (!QTest::qWaitFor([&] { return simSet() == set_ && panelsMatch(); }, 5000)) {
      return std::string("the window does not show the panels of set ") + setName(set_);
    }
    return {};
  }

  InstrumentSet simSet() {
    switch (kdw::setOfIdent(rig_.link().deviceIdent())) {
      case kdw::InstrumentSet::Qms:
        return InstrumentSet::Qms;
      case kdw::InstrumentSet::TnxVbk:
        return InstrumentSet::TnxVbk;
      default:
        return InstrumentSet::TnxAlone;
    }
  }

  // The command frames received since `from`, up to a marker sent after them.
  Frames framesSince(std::size_t from) {
    if (rig_.connected()) {
      const auto got = framesUpToMarker(
          rig_.sim(), from, [&](const Frame& marker) { return rig_.link().send(marker); },
          [] { QTest::qWait(1); });
      if (got) return *got;
    }
    Frames got;
    for (const auto& c : rig_.sim().commands(from)) got.push_back(c.bytes);
    return got;
  }

  WindowRig rig_;
  InstrumentSet set_;     // the set the window should show
  InstrumentSet kdwSet_;  // the set the KDW is (or comes back as)
  bool refusing_ = false;
  QString held_;
  int steps_ = 0;
  // The step the knob last sent on this link (0: none that a turn counts from) and when.
  int lastSent_ = 0;
  Clock::time_point lastSentAt_;
  int lastSentLink_ = 0;  // the simulated KDW's connection that step went out on
  // Well within the time the panel holds a turn as under way.
  static constexpr auto kSurelyTurning = InstrumentModel::kTurnHold / 2;
};

InstrumentSet firstSet(std::uint64_t seed) {
  const InstrumentSet sets[] = {InstrumentSet::TnxVbk, InstrumentSet::Qms, InstrumentSet::TnxAlone};
  return sets[seed % 3];
}

std::string replay(std::uint64_t seed, const std::vector<Action>& actions, std::size_t* failedAt,
                   int* steps = nullptr) {
  Runner r(firstSet(seed));
  const std::string failure = r.run(actions, failedAt);
  if (steps) *steps = r.steps();
  return failure;
}

void report(std::uint64_t seed, const std::vector<Action>& actions, const std::string& failure,
            std::size_t failedAt) {
  std::printf("operator model: seed %llu fails at step %zu: %s\n",
              static_cast<unsigned long long>(seed), failedAt + 1, failure.c_str());
  std::vector<Action> prefix(actions.begin(), actions.begin() + failedAt + 1);
  const auto shrunk = shrink(
      prefix,
      [&](const std::vector<Action>& candidate) {
        return !replay(seed, candidate, nullptr).empty();
      },
      Clock::now() + kShrinkTime);
  std::size_t at = 0;
  const std::string again = replay(seed, shrunk, &at);
  std::printf("shrunk from %zu to %zu actions (start set %s):\n", prefix.size(), shrunk.size(),
              setName(firstSet(seed)));
  for (std::size_t i = 0; i < shrunk.size(); ++i) {
    std::printf("  %2zu. %s\n", i + 1, describe(shrunk[i]).c_str());
  }
  std::printf("  -> %s\n", again.empty() ? "(passed on this replay)" : again.c_str());
  std::printf("replay with TOMQ_OPMODEL_SEED=%llu\n", static_cast<unsigned long long>(seed));
  std::fflush(stdout);
}

TEST(OperatorModel, EveryFrameIsExplainedByTheOperatorsAction) {
  const QByteArray given = qgetenv("TOMQ_OPMODEL_SEED");
  const int seconds = qEnvironmentVariableIntValue("TOMQ_OPMODEL_SECONDS") > 0
                          ? qEnvironmentVariableIntValue("TOMQ_OPMODEL_SECONDS")
                          : kDefaultSeconds;
  std::uint64_t seed = given.isEmpty() ? std::random_device{}() : given.toULongLong();
  // The memories the model recalls, in a settings file of the test's own.
  TempDir config("tomq-opmodel-config");
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config.path().string()));
  {
    memories::MemoryBook book;
    for (const ModelMemory& m : memories()) {
      memories::Memory memory;
      memory.name = QString::fromLatin1(m.name);
      memory.instrument = m.qms ? memories::Instrument::Qms : memories::Instrument::Vbk;
      memory.kHz = m.kHz;
      (m.qms ? memory.quality : memory.attenuator) = m.level;
      memory.bypass = m.bypass;
      if (m.step) memory.bearing = kdw::stepAngle(m.step);
      ASSERT_TRUE(book.add(memory).ok) << m.name;
    }
  }
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(seconds);
  int sequences = 0, actions = 0;
  std::printf("operator model: first seed %llu, %d s\n", static_cast<unsigned long long>(seed),
              seconds);
  do {
    const auto list = generate(seed, kSequenceLength);
    std::size_t failedAt = 0;
    int steps = 0;
    const std::string failure = replay(seed, list, &failedAt, &steps);
    actions += steps;
    ++sequences;
    if (!failure.empty()) {
      report(seed, list, failure, failedAt);
      FAIL() << "seed " << seed << ": " << failure;
    }
    ++seed;
  } while (given.isEmpty() && Clock::now() < end);
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("operator model: %d sequences, %d actions in %.1f s (%.1f actions/s)\n", sequences,
              actions, took, actions / took);
  RecordProperty("actions", actions);
}

}  // namespace
}  // namespace tomq::test
