// What joins the model to the data sets and to the interpreter's operands:
// method lines read into and built from the model options, the options reset
// re-reading the current experimental set's method lines, and the optical
// constants of the current model's layers for operands such as {n.1[5000]}.
#pragma once

#include <vector>

struct CalcContext;
struct MethodLineOptions;
struct MethodWinEffects;
struct WindowEffects_Class;
class ModelOptions;

// The data side, the options reset and the operands reach what follows
// through the shell's port (shell/shell_ports).

// The method-line view of the current model's options (of the options being
// reset while a reset runs), and its way back.
void LoadCurrentMethodOptions(MethodLineOptions& out);
void StoreCurrentMethodOptions(const MethodLineOptions& in);

// The method-line view of a model's options and its way back. Only the
// fields a method line sets are written; the rest of the options stay.
void MethodOptionsFromModel(const ModelOptions& from, MethodLineOptions& to);
void MethodOptionsToModel(const MethodLineOptions& from, ModelOptions& to);
// The window-effects part of that way back.
void WinEffectsFromMethod(const MethodWinEffects& from, WindowEffects_Class& to);

// Whether two sets of window effects from method lines differ: the window
// retardances or delta offsets at 17000, 5000 and 2000 Angstrom more than
// 0.02 degrees apart.
bool MethodWindowEffectsDiffer(const MethodWinEffects& a, const MethodWinEffects& b);

// The wavelengths of the settings range "Wvl Start" to "Wvl End" by "Wvl By"
// (current spectral unit) in Angstrom, ascending: what the fit wavelength
// list holds when no data are loaded, and what table-form material files are
// written over until the fit is built (the stand-in of the fit's port that
// RegisterSubsystems registers).
std::vector<double> SettingsRangeWavelengths();

// Parses the method line and the RT method line of the current slot's
// experimental set (what an options reset asks for).
void ReparseCurrentMethodLines();

// An optical-constant operand: quantity 0 n, 1 k, 2 e1, 3 e2 of the current
// model's layer (0 the substrate; below 0 the substrate, past the top the top
// layer) at a wavelength in the current spectral unit. False when the model
// has no layers or the wavelength is not a positive length.
bool ModelOpticalConstant(CalcContext& cx, int quantity, int layer, double wavelength,
                          double& value);
