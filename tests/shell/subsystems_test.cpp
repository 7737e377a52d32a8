// Start-up registration reaches the services the lower layers call upward.
#include "shell/subsystems.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/fit_studies_port.h"
#include "core/fit_port.h"
#include "core/gen_data_port.h"
#include "core/graph_port.h"
#include "core/hardware_port.h"
#include "core/matrix4.h"
#include "core/model_port.h"
#include "core/shell_port.h"
#include "core/window_port.h"
#include "model/optics/calc_context.h"
#include "model/optics/calc_hooks.h"
#include "model/optics/model.h"
#include "model/model_editor.h"
#include "tests/support/test_home.h"
#include "tests/support/test_paths.h"

namespace {

TEST(Subsystems, StartUpInstallsTheMuellerToJonesConversion) {
  zt::TestHome home;
  RegisterSubsystems();
  // The braces zero the whole matrix. Element 4 * row + column makes 0, 5, 10 and 15 the diagonal.
  RMat4 identity{};
  identity.m[0] = identity.m[5] = identity.m[10] = identity.m[15] = 1.0;
  // Starts at a value the check below rejects, so a conversion that returned true without writing
  // q would still fail.
  double q = -1.0;
  EXPECT_TRUE(MuellerToJonesQuality(TheCalcContext, 9, identity, &q));
  EXPECT_NEAR(q, 0.0, 1e-12);
  // The hooks and ports are process-wide and outlive this test, so both are reset for whichever
  // test runs next.
  CalcHooks_ResetForTests();
  ports::ResetAll();
}

TEST(Subsystems, TheModelsPortServesTheOptionsTableAndTheActiveInFitSwitches) {
  zt::TestHome home;
  RegisterSubsystems();
  ModelPort& models = ports::Model();
  double* address = nullptr;
  const char* name = nullptr;
  // The port hands out the address of the live field, not a copy: whatever a caller writes through
  // it changes the model's own option.
  EXPECT_EQ(models.OptionFitParm(0, 1, &address, &name), 1);
  EXPECT_EQ(address, &Models[0].options.PolAngle);
  EXPECT_STREQ(name, "Pol");
  // Both lookups must answer 0: one for an option number the table does not have, one for the
  // index just past the last model.
  EXPECT_EQ(models.OptionFitParm(0, 55, &address, &name), 0);
  EXPECT_EQ(models.OptionFitParm(kModelCount, 1, &address, &name), 0);
  float low = 0, high = 0, step = 0;
  models.OptionFitParmRange(20, &low, &high, &step);
  EXPECT_EQ(high, 89.0f);
  ModelActive[3] = 1;
  EXPECT_TRUE(models.ActiveInFit(3));
  ModelActive[3] = 0;
  EXPECT_FALSE(models.ActiveInFit(3));
  // The index is refused at both ends, -1 and kModelCount, where reading ModelActive would fall
  // outside the models.
  EXPECT_FALSE(models.ActiveInFit(-1));
  EXPECT_FALSE(models.ActiveInFit(kModelCount));
  // The value arrives as text, and the option ends up holding the number 2.
  EXPECT_EQ(models.SetOptionByName(2, "mode", "2"), 1);
  EXPECT_EQ(Models[2].options.NonIdealMode, 2);
  // Models is global, so the changed mode would otherwise carry over into later tests.
  ModelOptions_SetDefaults(Models[2].options);
  CalcHooks_ResetForTests();
  ports::ResetAll();
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  // The search resumes one character after each match, so overlapping matches count too: "aa" is
  // found twice in "aaa".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// One operation of each port that its default answers, and the log line
// that says so.
struct Probe {
  std::function<void()> run;
  // Searched for as a substring of the log, so text around it on the same line does not matter.
  std::string line;
};
// The keys must be spelled as in PortOwners(), because the test looks a probe up by row.port. Each
// lambda fetches its port when it runs, so it reaches whatever is installed at that moment.
std::map<std::string, Probe> Probes() {
  return {
      {"fit", {[] { ports::Fit().ParmCount(); }, "fit: parameter list not built yet, skipped"}},
      {"graphs", {[] { ports::Graphs().Refresh(); }, "graphs: refresh not built yet, skipped"}},
      {"windows",
       {[] { ports::Windows().RepaintModelWindow(); },
        "windows: model window repaint not built yet, skipped"}},
      {"hardware",
       {[] { ports::Hardware().MultichannelCalibrationRows(0, nullptr); },
        "hardware: MultichannelCalibrationRows not built yet, skipped"}},
      {"shell", {[] { ports::Shell().RebuildMenus(); }, "shell: menus not built yet, skipped"}},
      {"model",
       {[] { ports::Model().RefreshAveragingLists(); },
        "model: averaging lists not built yet, skipped"}},
      {"generated data",
       {[] { ports::GenData().SyncModes(); }, "generated data: mode codes not built yet, skipped"}},
      {"fit studies",
       {[] { ports::FitStudies().ExchangeEnvironment(FitStudyRecord::kRepeatedFit); },
        "fit studies: environment record not built yet, skipped"}},
  };
}

TEST(Subsystems, EveryPortHasItsOwnerOrSaysOnceThatItIsNotBuilt) {
  zt::TestHome home;
  // Clears what earlier tests installed, so that isDefault() below reflects this registration
  // alone.
  ports::ResetAll();
  CalcContext_ResetForTests();
  RegisterSubsystems();
  const std::map<std::string, Probe> probes = Probes();
  // A port added to PortOwners() without a probe, or the reverse, stops the test here.
  ASSERT_EQ(PortOwners().size(), probes.size());
  for (const PortOwner& row : PortOwners()) {
    SCOPED_TRACE(std::string(row.port) + ": " + row.owner);
    // Holds in both directions: a row with an install function must have replaced the default, and
    // a row without one must not have.
    EXPECT_EQ(row.isDefault(), row.install == nullptr);
    if (row.built) {
      EXPECT_NE(row.install, nullptr);
      continue;
    }
    // Stops before at(), which would throw for a port that has no probe.
    ASSERT_EQ(probes.count(row.port), 1u);
    const Probe& probe = probes.at(row.port);
    // Run twice so that a count of 1 proves both halves: 0 would mean the default kept silent, 2
    // that it repeats itself on each call.
    probe.run();
    probe.run();
    EXPECT_EQ(Count(zt::ReadFileBytes(home.file("current.log")), probe.line), 1);
  }
  CalcHooks_ResetForTests();
  CalcContext_ResetForTests();
  ports::ResetAll();
}

// The operations of a port class in the order its header declares them,
// which is the order of its virtual table (the Itanium C++ ABI of this
// build: a virtual destructor takes two entries where it is declared).
std::vector<std::string> Operations(const std::string& header, const std::string& cls) {
  // Reads the header's text from the source tree while the test runs. The parse goes line by line,
  // so an operation's name and opening parenthesis must stand on the same line as "virtual";
  // otherwise its slot is missed and all later ones shift.
  std::istringstream in(zt::ReadFileBytes(zt::SourceDir() + "/" + header));
  std::vector<std::string> slots;
  // Captures the identifier right before the first parenthesis: "virtual int ParmCount()" gives
  // "ParmCount", since "int" is not followed by one.
  const std::regex name(R"(virtual\s+[^(]*?([A-Za-z_][A-Za-z_0-9]*)\s*\()");
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (!inside) {
      // The space after the name keeps out a forward declaration ("class FitPort;") and classes
      // whose names merely begin the same way.
      inside =
          line.rfind("class " + cls + " ", 0) == 0 || line.rfind("class " + cls + " {", 0) == 0;
      continue;
    }
    // Only a brace in the first column ends the class; an indented "};" inside it does not.
    if (line.rfind("};", 0) == 0) break;
    if (line.find("virtual") == std::string::npos) continue;
    std::smatch m;
    if (line.find('~') != std::string::npos) {
      // Placeholders keep the index equal to the table position: with the destructor declared
      // first, the first operation is slot 2.
      slots.insert(slots.end(), {"~", "~"});
    } else if (std::regex_search(line, m, name)) {
      slots.push_back(m[1].str());
    }
  }
  return slots;
}

// Under that ABI a polymorphic object starts with the pointer to its table, so the object's first
// word is read as that pointer. The entries are only compared, never called.
const void* const* VirtualTable(const void* object) {
  return *static_cast<const void* const* const*>(object);
}

// The operations the owner registered for a port leaves at the port's
// default, named "<port>.<operation>".
template <class Port>
std::set<std::string> LeftAtDefault(const char* port, const std::string& header,
                                    const std::string& cls, Port& owner) {
  // A plain Port supplies the default's table, so the port class must stay default constructible
  // and not abstract.
  Port plain;
  const std::vector<std::string> ops = Operations(header, cls);
  // The destructor alone gives 2 entries. Without this check, a renamed class would parse to an
  // empty list and pass unnoticed.
  EXPECT_GT(ops.size(), 2u) << header;
  const void* const* mine = VirtualTable(&owner);
  const void* const* theirs = VirtualTable(&plain);
  std::set<std::string> left;
  // An operation the owner does not override keeps the base's function, so both tables hold the
  // same address in that slot.
  for (std::size_t i = 0; i < ops.size(); ++i)
    if (ops[i] != "~" && mine[i] == theirs[i]) left.insert(std::string(port) + "." + ops[i]);
  return left;
}

// What the shipped program leaves at a port's default, and why. Any other
// operation left at its default fails: a lower layer would call it and get
// the default's "not built yet" in the shipped program.
const std::map<std::string, std::string>& AllowedDefaults() {
  // Keys take the form LeftAtDefault builds; the reason is printed when an entry no longer
  // applies.
  static const std::map<std::string, std::string> allowed = {
      {"fit.RemoteValue", "the fit results are not built: an operand naming one is unknown"},
      {"fit.ConditionOperand", "the fit results are not built: a condition naming one is unknown"},
      {"fit.MultiModelTarget", "the fit results are not built: the column sets nothing"},
      {"hardware.DynamicAcquisitionRunning", "the instrument is not built: no acquisition runs"},
      {"hardware.MultichannelCalibrationRows",
       "the multichannel instrument is not built: its calibration graph draws nothing and says "
       "why"},
  };
  return allowed;
}

TEST(Subsystems, NoOwnerLeavesAnOperationAtItsDefaultOutsideTheAllowList) {
  zt::TestHome home;
  ports::ResetAll();
  RegisterSubsystems();
  std::set<std::string> left;
  // Must follow the registration and precede the final reset, since it inspects the owner
  // installed at that moment. The port prefix keeps equal operation names of different ports apart
  // in the merged set.
  left.merge(LeftAtDefault<FitPort>("fit", "core/fit_port.h", "FitPort", ports::Fit()));
  left.merge(LeftAtDefault<GraphPort>("graphs", "core/graph_port.h", "GraphPort", ports::Graphs()));
  left.merge(
      LeftAtDefault<WindowPort>("windows", "core/window_port.h", "WindowPort", ports::Windows()));
  left.merge(LeftAtDefault<HardwarePort>("hardware", "core/hardware_port.h", "HardwarePort",
                                         ports::Hardware()));
  left.merge(LeftAtDefault<ShellPort>("shell", "core/shell_port.h", "ShellPort", ports::Shell()));
  left.merge(LeftAtDefault<ModelPort>("model", "core/model_port.h", "ModelPort", ports::Model()));
  left.merge(LeftAtDefault<FitStudiesPort>("fit studies", "core/fit_studies_port.h",
                                           "FitStudiesPort", ports::FitStudies()));
  const std::map<std::string, std::string>& allowed = AllowedDefaults();
  for (const std::string& op : left)
    EXPECT_EQ(allowed.count(op), 1u) << op << " is left at its default";
  // The list is checked the other way too: once an owner overrides fit.RemoteValue, for example,
  // its count drops to 0 and the test fails until the entry is removed.
  for (const auto& [op, why] : allowed)
    EXPECT_EQ(left.count(op), 1u) << op << " has an owner now: " << why;
  CalcHooks_ResetForTests();
  ports::ResetAll();
}

}  // namespace
