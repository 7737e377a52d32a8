// The prism's settings in the section MinDeviation of hardware.cnf: one
// list of keys for both directions (the dialog's settings), and a list read
// only (the instrument's constants: simulation, media, edge calibration).
#include <cstdio>
#include <cstring>
#include <string>

#include "core/profile_files.h"
#include "core/settings_target.h"
#include "hardware/prism/bf_fitter.h"
#include "hardware/prism/prism_experiment.h"

namespace {

// The exchanged settings, the constants and the media records all look up their keys under this
// one section name, so changing it moves all of them together.
constexpr const char* kPrismSection = "MinDeviation";

// Points the settings field helpers at hardware.cnf for a scope and puts
// the previous target back on every way out.
class PrismSettingsScope {
 public:
  // The initialisers copy the old path and direction before the body overwrites them. For the
  // field helpers 0 means file to fields and 1 means fields to file, the reverse of the read
  // argument of MinDeviationConfig.
  explicit PrismSettingsScope(int write)
      : path_(SettingsFilePath), direction_(SettingsDirection.load()) {
    SettingsFilePath = HardwareCnfPath();
    SettingsDirection = write;
    SettingsMakeWritable();
  }
  ~PrismSettingsScope() {
    SettingsFilePath = path_;
    SettingsDirection = direction_;
  }
  // A copied scope would restore the old target a second time, perhaps over one set since, so a
  // scope stays with the block that made it.
  PrismSettingsScope(const PrismSettingsScope&) = delete;
  PrismSettingsScope& operator=(const PrismSettingsScope&) = delete;

 private:
  std::string path_;
  int direction_;
};

// sscanf stops at the first field that does not match and leaves the rest alone. A line "glass 0
// 1.46" therefore sets the name, the kind and A, while B to T stay as the reset left them.
void PrismReadMedium(MediumDispersion& m, const char* key, const char* defName, int defKind,
                     double defA) {
  // Reset before the defaults and the parse, so that reading a shorter line later cannot keep
  // coefficients from an earlier read.
  m = MediumDispersion{};
  std::snprintf(m.name, sizeof m.name, "%s", defName);
  m.kind = defKind;
  m.A = defA;
  const std::string text = HardwareCnfGet(kPrismSection, key, "");
  // Zeroed so that it is a valid string even when nothing matches; %63s leaves room for the
  // terminator. A name ends at its first blank.
  char name[64] = {};
  const int got = std::sscanf(text.c_str(), "%63s %d %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf", name,
                              &m.kind, &m.A, &m.B, &m.C, &m.D, &m.E, &m.F, &m.G, &m.H, &m.P, &m.T);
  // The first records keep their default name when the key names none; the
  // others always take the key's (none when it is missing).
  if (got >= 1 || defName[0] == '\0') std::snprintf(m.name, sizeof m.name, "%.19s", name);
  if (got < 1 && defName[0] != '\0') std::snprintf(m.name, sizeof m.name, "%s", defName);
}

}  // namespace

int MinDeviationConfig(int read) {
  PrismDeviation_Class& p = PrismExperiment();
  const char* s = kPrismSection;
  {
    // The block ends the scope before the constants are read below, and before a write returns.
    PrismSettingsScope scope(read != 0 ? 0 : 1);
    SettingsXchgInt(s, "ambientmode", "", &p.ambientmode);
    SettingsXchgDouble(s, "angABC", "", &p.angABC);
    SettingsXchgDouble(s, "angCBD", "", &p.angCBD);
    SettingsXchgInt(s, "liquidcell", "", &p.liquidcell);
    SettingsXchgDouble(s, "liquidcellwindow", "", &p.liquidcellwindow);
    SettingsXchgInt(s, "liquidcellwindowmode", "", &p.liquidcellwindowmode);
    SettingsXchgInt(s, "ztracking", "", &p.ztracking);
    SettingsXchg3Double(s, "indexrange", "", &p.indexMin, &p.indexEstimate, &p.indexMax);
    SettingsXchgDouble(s, "deviationrange", "", &p.deviationrange);
    SettingsXchgInt(s, "deviationnum", "", &p.deviationnum);
    SettingsXchgDouble(s, "scatterrange", "", &p.scatterrange);
    SettingsXchgDouble(s, "scatterstep", "", &p.scatterstep);
    SettingsXchgDouble(s, "polarizer", "", &p.polarizer);
    SettingsXchgInt(s, "revs", "", &p.revs);
    SettingsXchg2Double(s, "apex", "", &p.xapex, &p.zapex);
    SettingsXchgDouble(s, "detarm", "", &p.detarm);
    SettingsXchg3Double(s, "xyzcal", "", &p.xyzcal[0], &p.xyzcal[1], &p.xyzcal[2]);
    SettingsXchg3Double(s, "xyzdata1", "", &p.xyzdata1[0], &p.xyzdata1[1], &p.xyzdata1[2]);
    SettingsXchg3Double(s, "xyzdata2", "", &p.xyzdata2[0], &p.xyzdata2[1], &p.xyzdata2[2]);
    SettingsXchgInt(s, "kinterleave", "", &p.kinterleave);
    SettingsXchg3Double(s, "tipalign", "", &p.tipalign[1], &p.tipalign[2], &p.tipalign[0]);
    SettingsXchg2Int(s, "debug", "", &p.logExtraGraphs, &p.extraGraphsLevel);
    SettingsXchgInt(s, "abortonerror", "", &p.abortonerror);
  }
  // A write ends here, so the constants below are never written back, not even those the dialog
  // offers as check boxes, such as wvlrepeatok, edgeForce and zerocal.
  if (read == 0) return 0;
  // The pointers reach sscanf unchecked, so each format must match its targets: %d for int, %lf
  // for double. The match count is dropped, and a field without a matching value keeps what it
  // had.
  auto scan = [&](const char* key, const char* def, const char* format, auto... out) {
    std::sscanf(HardwareCnfGet(s, key, def).c_str(), format, out...);
  };
  scan("mode", "0", "%d", &p.mode);
  scan("scattercoarse", ".5", "%lf", &p.scattercoarse);
  scan("zstageautocal", "0", "%d", &p.zstageautocal);
  scan("mindeviationerror", ".0025", "%lf", &p.mindeviationerror);
  scan("patherror", ".1 0.01", "%lf %lf", &p.patherror[0], &p.patherror[1]);
  scan("maxaoi", "80", "%lf", &p.maxaoi);
  // One key fills two objects: ".75 0" puts 0.75 into f2 of the shared fitter and 0 into edgeForce
  // of the experiment.
  scan("edgecal", ".75 0", "%lf %d", &PrismBF().f2, &p.edgeForce);
  scan("wvlrepeatok", "0", "%d", &p.wvlrepeatok);
  scan("simcalibration", "1 1.35 0 0", "%d %lf %lf %lf", &p.simcalibration, &p.simIndex,
       &p.simOffset, &p.simAngcal);
  scan("testmode", "0", "%d", &p.testmode);
  scan("zerocal", "", "%d", &p.zerocal);
  // The record's position matters to the dialog: 0 to 2 are the ambient radio buttons, 3 to 5 the
  // lines of the window combo.
  PrismReadMedium(PrismMedia[0], "ambient1", "vacuum", 0, 1.0);
  PrismReadMedium(PrismMedia[1], "ambient2", "", -1, 1.0);
  PrismReadMedium(PrismMedia[2], "ambient3", "", -1, 1.0);
  PrismReadMedium(PrismMedia[3], "window1", "window", 0, 1.5);
  PrismReadMedium(PrismMedia[4], "window2", "", -1, 1.0);
  PrismReadMedium(PrismMedia[5], "window3", "", -1, 1.0);
  return 0;
}
