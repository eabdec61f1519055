// The map's settings file and the pointing rules that depend on it: a missing file,
// junk in it, a folder that cannot be written, and no station location.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <vector>

#include "map/pointing.h"
#include "map/station_settings.h"
#include "tests/support/fake_instruments.h"

namespace tomq {
namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A TNX that records the steps it is sent, reporting step 116.
FakeInstruments fakeTnx() {
  FakeInstruments f;
  f.position = 116;
  return f;
}

TEST(StationSettings, RoundTripAndMissingFile) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("TOMQ/TOMQ.conf"));
  const LoadResult none = loadStationSettings(path);
  EXPECT_TRUE(none.problems.isEmpty());
  EXPECT_TRUE(none.settings.location.isEmpty());
  EXPECT_EQ(none.settings.northOffset, 0);
  EXPECT_EQ(none.settings.park, 0);

  StationSettings s;
  s.park = 270;
  s.location = QStringLiteral("51.2, 7.0");  // a comma, which INI would take as a list
  s.northOffset = -12.5;
  s.presets = {{QStringLiteral("VK"), QStringLiteral("60"), {}},
               {},
               {QStringLiteral("W1"), {}, QStringLiteral("FN42")}};
  ASSERT_EQ(saveStationSettings(path, s, false), QString());  // the folder is made
  const LoadResult back = loadStationSettings(path);
  EXPECT_TRUE(back.problems.isEmpty()) << back.problems.join(';').toStdString();
  EXPECT_EQ(back.settings.location, s.location);
  EXPECT_EQ(back.settings.northOffset, -12.5);
  EXPECT_EQ(back.settings.park, 270);
  ASSERT_EQ(back.settings.presets.size(), 3);
  EXPECT_EQ(back.settings.presets[0].bearing, QStringLiteral("60"));
  EXPECT_TRUE(back.settings.presets[1].empty());
  EXPECT_EQ(back.settings.presets[2].locator, QStringLiteral("FN42"));
  ASSERT_TRUE(stationPlace(back.settings));
  EXPECT_NEAR(stationPlace(back.settings)->lon, 7.0, 1e-12);
}

// Bad values are named and replaced by their defaults; preset texts are kept as they
// are, so saving loses nothing the operator wrote; an unparsable file is kept beside.
TEST(StationSettings, JunkIsReportedAndKept) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("TOMQ.conf"));
  writeFile(
      path,
      "[Other]\nKept=1\n[Station]\nLocator=ZZ99\nNorthOffset=north\nPark=-10\n[Presets]\n1\\Name="
      "X\n1\\Bearing=east\nsize=1\n");
  LoadResult r = loadStationSettings(path);
  EXPECT_EQ(r.problems.size(), 3) << r.problems.join(';').toStdString();
  EXPECT_FALSE(stationPlace(r.settings));
  EXPECT_EQ(r.settings.northOffset, 0);
  EXPECT_EQ(r.settings.park, 0);
  ASSERT_EQ(r.settings.presets.size(), 1);
  EXPECT_EQ(r.settings.presets[0].bearing, QStringLiteral("east"));

  FakeInstruments tnx = fakeTnx();
  Pointing pointing(tnx, path);
  pointing.load();
  const Aim a = pointing.preset(0);
  EXPECT_FALSE(a.sent);
  EXPECT_TRUE(a.message.contains(QStringLiteral("not a bearing"))) << a.message.toStdString();
  EXPECT_TRUE(tnx.directions.empty() && tnx.notches.empty());
  ASSERT_EQ(pointing.save(), QString());
  EXPECT_EQ(loadStationSettings(path).settings.presets[0].bearing, QStringLiteral("east"));
  EXPECT_TRUE(readFile(path).contains("Kept=1"));  // keys of others stay

  static const char kJunk[] = "\x00\xff[[[=\n\x01garbage=\"unterminated\n";
  const QByteArray junk(kJunk, sizeof kJunk - 1);
  writeFile(path, junk);
  Pointing junkFile(tnx, path);
  EXPECT_FALSE(junkFile.load().isEmpty());
  junkFile.settings().location = QStringLiteral("JO31");
  ASSERT_EQ(junkFile.save(), QString());
  EXPECT_EQ(readFile(path + QStringLiteral(".bad")), junk);
  EXPECT_EQ(loadStationSettings(path).settings.location, QStringLiteral("JO31"));
}

// A folder that cannot be made or written gives a clear error, and the file in it
// stays whole.
TEST(StationSettings, UnwritableFolder) {
  QTemporaryDir dir;
  // A file where the folder would be: no one, not even root, can make the folder.
  writeFile(dir.filePath(QStringLiteral("TOMQ")), "in the way");
  StationSettings s;
  s.location = QStringLiteral("JO31");
  const QString blocked =
      saveStationSettings(dir.filePath(QStringLiteral("TOMQ/TOMQ.conf")), s, false);
  EXPECT_TRUE(blocked.contains(QStringLiteral("Cannot"))) << blocked.toStdString();
  EXPECT_EQ(readFile(dir.filePath(QStringLiteral("TOMQ"))), QByteArray("in the way"));
}

TEST(StationSettings, ReadOnlyFolder) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  QTemporaryDir dir;
  StationSettings s;
  const QString folder = dir.filePath(QStringLiteral("ro"));
  const QString path = folder + QStringLiteral("/TOMQ.conf");
  writeFile(path, "[Station]\nLocator=JO31\n");
  QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
  s.location = QStringLiteral("IO91");
  const QString error = saveStationSettings(path, s, false);
  QFile::setPermissions(folder,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  EXPECT_TRUE(error.contains(QStringLiteral("Cannot write"))) << error.toStdString();
  EXPECT_EQ(loadStationSettings(path).settings.location, QStringLiteral("JO31"));
}

// Without a station, places cannot be turned to (bearings still can); without a link
// or a TNX nothing goes out; the steps sent are the fold onto the axis.
TEST(Pointing, StationLinkAndSteps) {
  QTemporaryDir dir;
  FakeInstruments tnx = fakeTnx();
  Pointing p(tnx, dir.filePath(QStringLiteral("TOMQ.conf")));
  p.settings().presets = {{QStringLiteral("Far"), {}, QStringLiteral("FN42")},
                          {QStringLiteral("NE"), QStringLiteral("45"), {}}};
  for (const Aim& a : {p.pointAt(QStringLiteral("FN42")), p.preset(0)}) {
    EXPECT_FALSE(a.sent);
    EXPECT_TRUE(a.message.contains(QStringLiteral("station"))) << a.message.toStdString();
  }
  EXPECT_TRUE(p.pointAt(QStringLiteral("junk!")).message.contains(QStringLiteral("Not a")));
  EXPECT_FALSE(p.preset(5).sent);
  EXPECT_TRUE(tnx.directions.empty() && tnx.notches.empty());
  EXPECT_TRUE(p.preset(1).sent);  // a bearing needs no station

  p.settings().location = QStringLiteral("0 0");
  const Aim east = p.pointAt(QStringLiteral("0, 90"));
  ASSERT_TRUE(east.path);
  EXPECT_NEAR(east.path->bearing, 90, 1e-9);
  p.settings().northOffset = 30;  // the instrument's step 232 points at true 30°
  EXPECT_TRUE(p.turnToBearing(120).sent);
  EXPECT_EQ(tnx.directions, (std::vector<int>{58, 116, 116}));
  EXPECT_TRUE(tnx.notches.empty());

  tnx.up = false;
  EXPECT_TRUE(p.turnToBearing(0).message.contains(QStringLiteral("not connected")));
  tnx.up = true;
  tnx.set = InstrumentSet::Qms;
  EXPECT_TRUE(p.turnByNotches(1).message.contains(QStringLiteral("no TNX")));
  EXPECT_EQ(tnx.directions.size(), 3u);
}

// The commanded direction is drawn while the TNX turns, although the knob's step follows
// the reported one at every display refresh; it goes when the TNX gets there.
TEST(Pointing, CommandedUntilReported) {
  QTemporaryDir dir;
  FakeInstruments tnx = fakeTnx();
  tnx.knob = tnx.position = 116;
  Pointing p(tnx, dir.filePath(QStringLiteral("TOMQ.conf")));
  EXPECT_EQ(p.commandedStep(), 0);
  ASSERT_TRUE(p.turnToBearing(45).sent);
  tnx.knob = tnx.position = 100;  // a refresh: the TNX is on its way
  EXPECT_EQ(p.commandedStep(), 58);
  tnx.knob = tnx.position = 58;
  EXPECT_EQ(p.commandedStep(), 0);
  tnx.knob = 232;    // turned by another front-end, seen before the next refresh
  tnx.position = 0;  // and the TNX reports step 0, the same axis: reached
  EXPECT_EQ(p.commandedStep(), 0);
  tnx.position = 200;
  tnx.knob = 10;
  EXPECT_EQ(p.commandedStep(), 10);
  tnx.knob = 200;
  EXPECT_EQ(p.commandedStep(), 10);
}

}  // namespace
}  // namespace tomq
