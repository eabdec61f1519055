// The KDW's vocabulary beyond the frame layout: which instruments an identity byte
// announces, what an acknowledgement code means, and how the TNX counts its steps.
// Every part of the program that needs one of these takes it from here.
#pragma once

#include <cstdint>
#include <string_view>

namespace tomq::kdw {

// The instrument set the KDW carries, as its identity byte (DeviceIdent) tells.
// None: no identity reported yet.
enum class InstrumentSet : std::uint8_t { None, Qms, TnxVbk, TnxAlone };

// The set bits of an identity byte (ident AND 0x70): 0x40 the QMS, 0x50 the TNX with
// the VBK, anything else the TNX alone. Never None: an identity byte 0 reads as the
// TNX alone, as the display shows it.
InstrumentSet setOfIdent(std::uint8_t ident);
// As setOfIdent, but None while no identity has been reported (ident 0).
InstrumentSet reportedSet(std::uint8_t ident);
// "QMS set", "TNX and VBK set", "TNX alone" ("no identity" for None).
std::string_view setName(InstrumentSet set);

// Acknowledgement codes (AckCode). kAckNone marks that no answer is pending.
inline constexpr std::int32_t kAckNone = -1;
inline constexpr std::int32_t kAckAccepted = 0;
inline constexpr std::int32_t kAckClearing =
    90;  // the first answer to a start: memory being cleared
// The KDW's own text for a negative answer 1..6, empty for any other code.
std::string_view ackText(std::int32_t code);

// The TNX turns in 232 steps per half turn; opposite directions are the same step.
inline constexpr int kStepsPerHalfTurn = 232;
// Knob step 0..232 for a bearing in degrees clockwise from north, in [-90, 270)
// (cut toward zero, folded into the half turn).
int stepFromBearing(double bearing);
// Degrees shown for a knob step (integer arithmetic, factor 200/257).
int stepDegrees(int step);
// The angle of a step's axis in degrees east of north, exactly (step * 180 / 232); the
// axis points the opposite way as well.
double stepAngle(int step);
// The step whose axis lies nearest an angle in degrees east of north (any finite angle:
// the axis points both ways, so 200° is 20°), rounded to the nearest: 1..232, the
// north-south axis (0° and 180°) being 232.
int nearestStep(double angle);
// One step forward (positive delta) or back, wrapped into 1..232.
int nextStep(int step, int delta);
// The step byte that goes on the wire: step 0 would switch the TNX off.
inline int sentStep(int step) { return step == 0 ? 1 : step; }

}  // namespace tomq::kdw
