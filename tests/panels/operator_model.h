// The operator model: seeded random sequences of what an operator does on the main
// window (clicks, knob drags and wheel, keys, shortcuts, the setup dialog) mixed
// with what the KDW does (reports, a change of instrument set, drops, reconnects,
// silence), and the shrinking of a failing sequence to a short one.
#pragma once

#include <QKeySequence>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "sim/kdw_sim.h"

namespace tomq::test::opmodel {

enum class Kind {
  Click,      // pointer click on the control `name` (skipped while it is hidden)
  Hold,       // pointer press on the arrow `name`, kept held until the next pointer action
  Release,    // the held pointer button goes up
  Drag,       // drag on the knob from angle a to angle b (degrees)
  Wheel,      // one wheel notch over the knob, a > 0 up
  Key,        // key a with modifiers b to the focus control of the active window
  Report,     // the KDW reports values a, b of its active set
  SetChange,  // the KDW reports the instrument set `set` on the live link
  Drop,       // the KDW closes the link and refuses new ones
  Reconnect,  // the KDW takes connections again, as the instrument set `set`
  Silence,    // nothing happens for a ms
  Recall,     // F4, the search text of memory a (memories()), Return, Esc
};

// The memories the model recalls by keyboard: one of each instrument, one with the
// bypass latched and a direction.
struct ModelMemory {
  const char* name;
  bool qms;
  int kHz;
  int level;  // QMS quality or VBK attenuator (half-dB steps)
  bool bypass;
  int step;  // the knob step of its direction, 0 for none
};
inline const std::vector<ModelMemory>& memories() {
  static const std::vector<ModelMemory> all{{"Time signal", true, 4996, 50, false, 0},
                                            {"Beacon", false, 14100, 25, false, 58},
                                            {"Wide open", false, 7000, -4, true, 0}};
  return all;
}

struct Action {
  Kind kind;
  QString name;
  int a = 0;
  int b = 0;
  sim::InstrumentSet set = sim::InstrumentSet::TnxVbk;
};

inline const char* setName(sim::InstrumentSet s) {
  switch (s) {
    case sim::InstrumentSet::Qms:
      return "QMS";
    case sim::InstrumentSet::TnxVbk:
      return "TNX+VBK";
    default:
      return "TNX";
  }
}

inline std::string describe(const Action& x) {
  const QString keyText = QKeySequence(x.a | x.b).toString();
  switch (x.kind) {
    case Kind::Click:
      return "click " + x.name.toStdString();
    case Kind::Hold:
      return "hold " + x.name.toStdString();
    case Kind::Release:
      return "release the pointer";
    case Kind::Drag:
      return "drag knob " + std::to_string(x.a) + "° -> " + std::to_string(x.b) + "°";
    case Kind::Wheel:
      return x.a > 0 ? "wheel up on knob" : "wheel down on knob";
    case Kind::Key:
      return "key " + keyText.toStdString();
    case Kind::Report:
      return "KDW reports " + std::to_string(x.a) + ", " + std::to_string(x.b);
    case Kind::SetChange:
      return std::string("KDW changes set to ") + setName(x.set);
    case Kind::Drop:
      return "KDW drops the link";
    case Kind::Reconnect:
      return std::string("KDW comes back as ") + setName(x.set);
    case Kind::Silence:
      return "silence " + std::to_string(x.a) + " ms";
    case Kind::Recall:
      return std::string("F4, \"") + memories()[static_cast<std::size_t>(x.a)].name +
             "\", Return, Esc";
  }
  return "?";
}

// Every control of the main window the pointer may reach (the program's Close
// excepted: it would end the run).
inline const QStringList& pointerTargets() {
  static const QStringList names{
      "E_Freq",   "E_Qu",    "SB_FUp",        "SB_FDown",    "SB_QUp",   "SB_QDown",
      "CB_Zero",  "CB_99",   "CornerButton2", "TB_Freq",     "TB_Qu",    "S_Geber",
      "E_FreqA",  "E_Att",   "SB_FUpA",       "SB_FDownA",   "SB_AttUp", "SB_AttDown",
      "CB_ZeroA", "CB_Max",  "CB_0",          "CB_By",       "CB_TP",    "TB_FreqA",
      "B_Off",    "B_Setup", "SetupClose",    "SetupConnect"};
  return names;
}

inline const QStringList& arrows() {
  static const QStringList names{"SB_FUp",  "SB_FDown",  "SB_QUp",   "SB_QDown",
                                 "SB_FUpA", "SB_FDownA", "SB_AttUp", "SB_AttDown"};
  return names;
}

// A seeded sequence of n actions, mostly the operator's, some the KDW's.
inline std::vector<Action> generate(std::uint64_t seed, int n) {
  std::mt19937_64 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const sim::InstrumentSet sets[] = {sim::InstrumentSet::Qms, sim::InstrumentSet::TnxVbk,
                                     sim::InstrumentSet::TnxAlone};
  static const int keys[] = {Qt::Key_Tab,      Qt::Key_Backtab, Qt::Key_Return,    Qt::Key_Up,
                             Qt::Key_Down,     Qt::Key_Left,    Qt::Key_Right,     Qt::Key_PageUp,
                             Qt::Key_PageDown, Qt::Key_Home,    Qt::Key_Backspace, Qt::Key_0,
                             Qt::Key_1,        Qt::Key_2,       Qt::Key_5,         Qt::Key_7,
                             Qt::Key_9,        Qt::Key_Comma,   Qt::Key_Minus,     Qt::Key_A,
                             Qt::Key_F2,       Qt::Key_Escape};
  std::vector<Action> out;
  out.reserve(n);
  for (int i = 0; i < n; ++i) {
    const int r = pick(0, 99);
    Action x{Kind::Click, {}};
    if (r < 30) {
      x.kind = Kind::Click;
      x.name = pointerTargets()[pick(0, pointerTargets().size() - 1)];
    } else if (r < 33) {
      x.kind = Kind::Hold;
      x.name = arrows()[pick(0, arrows().size() - 1)];
    } else if (r < 35) {
      x.kind = Kind::Release;
    } else if (r < 40) {
      x = {Kind::Drag, {}, pick(0, 359), pick(0, 359)};
    } else if (r < 44) {
      x = {Kind::Wheel, {}, pick(0, 1) ? 1 : -1};
    } else if (r < 72) {
      x = {Kind::Key, {}, keys[pick(0, std::size(keys) - 1)], 0};
      if (pick(0, 19) == 0) x = {Kind::Key, {}, Qt::Key_O, Qt::AltModifier};
      if (pick(0, 29) == 0) x = {Kind::Key, {}, Qt::Key_C, Qt::AltModifier};
      if (pick(0, 9) == 0) x = {Kind::Recall, {}, pick(0, int(memories().size()) - 1)};
    } else if (r < 82) {
      x = {Kind::Report, {}, pick(0, 1 << 20), pick(0, 1 << 20)};
    } else if (r < 88) {
      x = {Kind::SetChange, {}, 0, 0, sets[pick(0, 2)]};
    } else if (r < 92) {
      x.kind = Kind::Drop;
    } else if (r < 96) {
      x = {Kind::Reconnect, {}, 0, 0, sets[pick(0, 2)]};
    } else {
      x = {Kind::Silence, {}, pick(0, 3) == 0 ? pick(1000, 1500) : pick(20, 300)};
    }
    out.push_back(x);
  }
  return out;
}

// Delta debugging over the action list: the smallest list found (1-minimal within
// the chunk sizes tried) for which `fails` still holds. Each candidate is replayed,
// until the deadline.
inline std::vector<Action> shrink(std::vector<Action> failing,
                                  const std::function<bool(const std::vector<Action>&)>& fails,
                                  std::chrono::steady_clock::time_point deadline) {
  const auto inTime = [&] { return std::chrono::steady_clock::now() < deadline; };
  std::size_t chunks = 2;
  while (failing.size() >= 2 && inTime()) {
    const std::size_t size = failing.size();
    const std::size_t chunk = (size + chunks - 1) / chunks;
    bool reduced = false;
    // Try each complement (the list without one chunk).
    for (std::size_t start = 0; start < size && inTime(); start += chunk) {
      std::vector<Action> candidate(failing.begin(), failing.begin() + start);
      candidate.insert(candidate.end(), failing.begin() + std::min(size, start + chunk),
                       failing.end());
      if (!candidate.empty() && fails(candidate)) {
        failing = std::move(candidate);
        chunks = std::max<std::size_t>(chunks - 1, 2);
        reduced = true;
        break;
      }
    }
    if (!reduced) {
      if (chunks >= size) break;
      chunks = std::min(size, chunks * 2);
    }
  }
  return failing;
}

}  // namespace tomq::test::opmodel
