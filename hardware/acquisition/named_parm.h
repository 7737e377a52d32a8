// A simulation parameter list: named program variables (calibration
// constants) bound to simulated values. For a simulated measurement the
// list writes a nominal value with its errors into every bound variable and
// afterwards writes the true values back; each entry's settings are one
// line of a section of hardware.cnf.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct NamedParm {
  std::string name;          // the parameter's name and configuration key
  double* target = nullptr;  // the bound variable
  int autosynch = 0;         // the nominal value from the variable at the first sub-measurement
  int errsim = 1;            // simulate errors
  int enabled = 0;           // the entry has a configuration line
  double initial = 0;
  double nominal = 0;
  double sim_error = 0;    // fixed error
  double std_meas = 0;     // drawn once per measurement
  double meas_error = 0;   // the draw of the current measurement
  double std_submeas = 0;  // drawn for every sub-measurement
  double working = 0;      // the value written into the variable
  double saved = 0;        // the variable's value before the simulation
};
using NamedParmList = std::vector<NamedParm>;

// Empties the list; 0.
int NamedParmList_Clear(NamedParmList& list);
// Replaces the entry of that name (its initial value then 0) or appends a
// new one; 0.
int NamedParmList_Add(NamedParmList& list, const std::string& name, double* target, int autosynch,
                      int errsim, double initial, double simError, double stdMeas,
                      double stdSubmeas);
// Every entry's line of the section ("%d %d %lf %lf %lf %lf %lf":
// autosynch, errsim, initial, nominal, sim error, std meas, std submeas);
// a line enables its entry, a missing one clears the mark (fields missing
// from a line keep their values); 0. A line that is not numbers (or has more
// than seven of them) changes nothing in the list: -1, and *error (when
// given) names the key and its line.
int NamedParmList_ReadCnf(NamedParmList& list, const char* section, std::string* error = nullptr);
// Writes the line of every enabled entry into the section in one write of
// hardware.cnf (the section's earlier lines go to diagnose.log first); keys
// of entries that are not enabled stay as they are. 0, or -1 when the file
// could not be written (the file is then as it was).
int NamedParmList_SaveCnf(const NamedParmList& list, const char* section);
// Writes the perturbed values into the bound variables (nothing when off;
// first: the first sub-measurement of a measurement); 0.
int NamedParmList_Simulate(NamedParmList& list, int off, int noOffset, int first);
// Writes the saved values back (nothing when off); 0.
int NamedParmList_Restore(NamedParmList& list, int off);
// One display line per entry: "*" (enabled) or a blank, name "=" the
// variable's value (or "null"), ", sim=" nominal (an autosynch entry first
// takes the variable's value), and with error simulation " + " the fixed
// error and " ±" the two standard deviations; 0.
int NamedParmList_Lines(NamedParmList& list, std::vector<std::string>& lines);
// Copies every field (the name as its own string).
void NamedParm_Copy(NamedParm& entry, const NamedParm& source);
// 0, or -1 when the list cannot be sized (it is then as it was).
int NamedParmList_Resize(NamedParmList& list, std::size_t count);
// Appends a copy; a full list grows by the needed size plus 5 %, an empty
// one to exactly the needed size. 0, or -1 when no room could be made.
int NamedParmList_Append(NamedParmList& list, const NamedParm& entry);
