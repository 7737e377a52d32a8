// The optical constants of a layer looked at, edited point by point,
// smoothed, saved and copied as text ("Optical Constants",
// MODEL_OPT_CONST_DLG, opened from a layer dialog): e1 and e2 (or n and k,
// as the program shows them) at every selected wavelength of the fit
// wavelength list, drawn as two curves. A layer with a grid table (the
// point-by-point fit) can have its values edited, smoothed with a moving
// polynomial and the last smoothing reverted.
#pragma once

#include <string>

#include "core/complex.h"
#include "platform/win_types.h"

class LayerBase;
struct CalcContext;

// The dialog procedure; ends with 1 after Cancel and 0 after a successful
// Save (the layer dialog then closes too).
INT_PTR OptConstDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// "Edit Optical Constants" (MODEL_OPTEDIT_DLG) for a wavelength index.
INT_PTR OptEditDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// "Polynominal Smoothing of Optical Constants" (MODEL_POLYSMOOTH_DLG).
INT_PTR PolySmoothDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Runs the dialog for the current layer of the current model over owner;
// its result.
int ModelOptConstDialog(HWND owner);

// The layer's values at the selected wavelengths as text on the clipboard,
// after the header line.
void CopyOptConstToClipboard(LayerBase* layer, const std::string& header);
// The current layer's optical constants as clipboard text (remote
// "matcopy"); an empty model gives an empty text.
void OptConstToClipboard();

// Epsilon (or its principal square root N) of layer number `layer` of the
// current model at the wavelength (Angstrom); 1 + 0i outside the stack or
// for an empty entry.
Complex LayerEpsByIndex(CalcContext& cx, int layer, double wvl);
Complex LayerNByIndex(CalcContext& cx, int layer, double wvl);

// The table hook of every live layer with its table size.
void AnnounceAllLayerTables();

// The smoothing settings (shared with the graph's polynomial smoothing).
struct OptConstSmoothingRecord {
  int points = 10;
  int order = 3;
};
extern OptConstSmoothingRecord OptConstSmoothing;

// Forgets the backup and puts the smoothing settings back (tests).
void OptConstDlg_ResetForTests();
