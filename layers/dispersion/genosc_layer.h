// GenOscLayer (kind 50, material keyword "GENOSC"): an isotropic material
// whose dielectric function is an offset, two optional poles and the sum of
// up to 200 oscillators, each of one of 31 types in one of its
// amplitude/unit forms (genosc_line_shapes.h).
//
// The fitter base serves the fit of the oscillators to a reference material;
// its three point operations read the reference data on the graph grid.
//
// A per-wavelength memo keeps, for every wavelength index of the current
// calculation (CurrentWvlIndex) and every row, the inputs and the result of
// the last evaluation; a term is reused only when the wavelength, type, form
// and the seven leading parameters are all equal to the stored ones (no type
// reads parameters 7 to 9), so a fit that varies one oscillator recomputes
// that oscillator only, and the memo can never answer for another wavelength
// or other parameters. It is sized by the block count the calculation
// announces (AllocWvlCache), and freed when the internal caches are switched
// off (InternalCacheOff).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "fit/srfit.h"
#include "layers/dispersion/genosc_line_shapes.h"
#include "model/optics/layer_base.h"

inline constexpr int kGenOscMaxRows = 200;

// The names, parameter labels and form texts of one oscillator type.
struct GenOscTypeInfo {
  const char* longName;
  const char* shortName;
  int parmCount;
  const char* labels[7];
  const char* forms[kGenOscFormCount];  // null: the type does not offer the form
};

// The entry of a type code, or null outside 0..30.
const GenOscTypeInfo* GenOsc_TypeInfo(int type);
// The dialog's order of the type list.
extern const int kGenOscTypeListOrder[kGenOscTypeCount];
// False for the parameters that are derived or shared, never fitted.
bool GenOsc_ParmValid(int type, int k);
// Default bounds and step of parameter k of a type in a form; -99 in a
// field means "keep the caller's value".
struct GenOscRange {
  double low, high, step;
};
GenOscRange GenOsc_ParmRange(int type, int k, int form);
// True when the conversion matrix lets `from` become `to`.
bool GenOsc_ConversionAllowed(int from, int to);

// The handle families of the graph: how a row's curve is grabbed.
enum GenOscFamily {
  kGenOscNoHandles,
  kGenOscPeak,       // 0, 1, 2, 8, 9, 10
  kGenOscDrude,      // 6, 14, 15 (handled as "Drude")
  kGenOscGap,        // 7, 16, 26
  kGenOscPSemiM0,    // 21
  kGenOscTanguy,     // 24, 25
  kGenOscShoulders,  // 27, 28, 30
  kGenOscPSemiM3,    // 29
};
GenOscFamily GenOsc_Family(int type);

// One handle: its place on the graph (E in eV, e2) and its pixel position.
struct GenOscHandle {
  double E = 0.0;
  double e2 = 0.0;
  int x = 0;
  int y = 0;
};

// The handles of one row: up to five, the lines drawn between them (kind 1:
// h0-h1 and h2-h3; 2: h0-h1; 3: none) and an outline of the row's own e2
// curve, shown while a handle is dragged.
struct GenOscHandleSet {
  static constexpr int kMaxOutline = 40;
  int count = 0;
  int kind = 0;
  GenOscHandle h[5];
  int outlineCount = 0;
  double outlineE[kMaxOutline] = {};
  double outlineE2[kMaxOutline] = {};
  int outlineX[kMaxOutline] = {};
  int outlineY[kMaxOutline] = {};
};

// The pixel geometry of the dialog's graph (dialog client coordinates of
// the plotting area inside the frame) and its scales.
struct GenOscGraphScale {
  int left = 0, top = 0, right = 1, bottom = 1;
  double lowest = 1.0, highest = 6.0;
  double e2Bottom = 0.0, e2Top = 1.0;
  double e1Bottom = 0.0, e1Top = 1.0;
  double pxPerEv = 1.0, pxPerE2 = 1.0, pxPerE1 = 1.0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

// The form-0 "Drude" term -A Br / (E^2 + i Br E) through two points (E_a,
// v_a) and (E_b, v_b) of its imaginary part: the broadening from the ratio
// v_a / v_b by bisection on [1e-8, 1e9], then the amplitude. A zero value
// gives amplitude 0 (broadening untouched); |v_b| >= |v_a| changes nothing
// and returns 0. Returns 1 when it wrote a result.
int GenOsc_DrudeThroughPoints(double Ea, double va, double Eb, double vb, double* amplitude,
                              double* broadening);

// The dialog's state beyond the layer's fields (the range edits show the
// layer's graph unit): the graph's geometry, the status text, the drag of a handle and the guard
// that makes notifications of the dialog's own updates do nothing.
struct GenOscDialogState {
  // The window of the open dialog the state belongs to (the handles are
  // drawn into it while it exists).
  HWND window = nullptr;
  // The texts last put into the six layer values and the three range edits:
  // a value is read back only when its text changed, so that what is shown
  // with fewer digits than it holds keeps its full precision.
  std::string shown[9];
  int inUpdate = 0;
  int scaleValid = 0;  // the graph has been painted: its scales hold
  int currentRow = -1;
  int statusShown = 0;
  std::string status;
  std::string statusDrawn;  // the text last drawn (padding covers it)
  GenOscGraphScale scale;
  int hw = 4, hh = 4;           // handle half-sizes in pixels
  std::vector<int> styleForms;  // the forms of the style list, in order
  // The handles on the window's overlay (drawn inverted) and whether their
  // outline is part of what is shown.
  GenOscHandleSet drawn;
  int drawnShown = 0;
  int drawnOutline = 0;
  // The drag.
  int dragging = 0;
  int grabbed = -1;
  int dragRow = 0;
  double startE = 0, startE2 = 0, startE1 = 0;
  double nowE = 0, nowE2 = 0, nowE1 = 0;
  double result[kGenOscParmCount] = {};
};

class GenOscLayer final : public LayerBase, public SRFit {
 public:
  GenOscLayer();
  ~GenOscLayer() override;
  GenOscLayer(const GenOscLayer&) = delete;
  GenOscLayer& operator=(const GenOscLayer&) = delete;

  Complex* GetEpsilon(CalcContext& cx, Complex* out, double wvl) override;
  bool OpticalConstantsIgnoreThickness() const override { return true; }
  LayerBase** SubLayerSlot(int i) override;
  int ReadMaterialBlock(char* keyword, std::FILE* stream);
  void WriteMaterialBlock(std::FILE* stream);
  void EnvExchange();
  void FitParmRange(int i, float* low, float* high, float* step) override;
  int FitParmAddress(int i, double** address, const char** name) override;
  void AllocWvlCache(int n) override;
  void FreeWvlCache() override;

  // The fitter's point operations over the reference data.
  int NumPoints(int* maxChannels) override;
  int LoadPoint(int i) override;
  void EvalPoint(int i) override;

  // The contribution of row r (0 when disabled), through the memo when it
  // serves the current wavelength index. Types 16 and 25 first take the
  // common band gap.
  Complex GenOsc_OscTerm(CalcContext& cx, int r, double L, double invL);
  // The same for a row that is not one of the table's (the dialog's scratch
  // record): never through the memo.
  Complex GenOsc_OscTermOf(GenOscRow& row, double L, double invL);

  // Defaults of a new oscillator of the row's own type: form 0, enabled,
  // parameters 0..7 cleared, then the type's values.
  void GenOsc_SetOscDefaults(GenOscRow& row);
  // Converts a row to another type and form (same curve as nearly as the two
  // allow); 1 when a rule ran, 0 when refused or nothing to convert. A row
  // of the table (rowIndex >= 1) has the default bounds of its fit flags
  // reset when its type or form changes.
  int GenOsc_ConvertOsc(GenOscRow& row, int newType, int newForm, int rowIndex = -1);

  // List operations of the dialog. Append: 0 and "Maximum # of oscillators
  // exceeded!" when the table is full, else the new row's index.
  int GenOsc_AppendRow();
  // Deletes rows first..last (1-based, inclusive), moving their fit flags.
  void GenOsc_DeleteRows(int first, int last);
  // Swaps rows r and r + 1 with their fit flags.
  void GenOsc_SwapRows(int r);
  // Copies row `from` into row `to`; with the fit flags when asked.
  void GenOsc_CopyRow(int from, int to, int withFlags);

  // Replaces the owned reference material (the previous one is deleted).
  void SetReference(LayerBase* layer);

  // ---- the dialog (genosc_dialog.cpp) ----
  int DialogInitDisplay(LayerDialogExchange& dialog) override;
  int DialogExchangeAll(LayerDialogExchange& dialog) override;
  int LayerDialogCommand(LayerDialogExchange& dialog, int control, int notification);
  // The dialog loads its reference from FilePath when it next opens.
  int LoadReferenceOnOpen() {
    openWithReference = 1;
    return 1;
  }
  int DialogPaint(LayerDialogExchange& dialog) override;
  INT_PTR DialogDefaultMessage(LayerDialogExchange& dialog, HWND hwnd, UINT msg, WPARAM wParam,
                               LPARAM lParam) override;
  // The parameter controls of one row.
  void GenOsc_ShowRow(LayerDialogExchange& dialog, int r);
  // The list text of a row. A text too long for the list's 300 characters
  // is cut there and logged.
  std::string GenOsc_RowText(LayerDialogExchange& dialog, int r);
  // Loads the reference material named by FilePath and fits the graph range
  // to it; the old reference stays when the load fails. 1 when loaded.
  int GenOsc_LoadReference(LayerDialogExchange& dialog);
  // Changes the unit of the range edits (0 eV, 1 1/cm), keeping the number
  // of intervals.
  void GenOsc_ConvertGraphUnits(LayerDialogExchange& dialog, int newUnit);
  // Brings the graph range into its limits: a step that is not positive
  // becomes 1, a lowest energy that is not positive 0.001, a highest not
  // above the lowest lowest + 0.001, and a grid of more than 5000 points
  // the step |highest - lowest| * 0.0002.
  void GenOsc_ValidateRange();
  // The mouse in the graph: moves, the Shift-click, grabbing, dragging,
  // letting go and cancelling (point in dialog client coordinates).
  void GenOsc_OnMouse(LayerDialogExchange& dialog, UINT msg, WPARAM wParam, int x, int y);
  // Shift-click: a new oscillator from the template through (E, e2).
  void GenOsc_AddAtPoint(LayerDialogExchange& dialog, double E, double e2);
  // Draws the set inverted on the window's overlay (twice takes it away).
  void GenOsc_DrawHandles(const GenOscHandleSet& set, int withOutline);

  // ---- handles and dragging (genosc_handles.cpp) ----
  // The handles of a row (E and e2) over the range [lowest, highest]; none
  // when the row has no family or its centre lies outside the range.
  void GenOsc_ComputeHandles(const GenOscRow& row, double lowest, double highest,
                             GenOscHandleSet& set);
  // The pixel positions of the set on the graph, spread and kept inside.
  void GenOsc_PlaceHandles(int type, GenOscHandleSet& set, const GenOscGraphScale& scale, int hw,
                           int hh) const;
  // The drag of handle `handle` by (dE, de2) from the row as it was before
  // the drag: the row's new ten parameters in `out` (in its own type and
  // form), the handles of the changed row in newSet and the status text.
  // 0 when the rule changes nothing.
  int GenOsc_ApplyDrag(const GenOscRow& row, int handle, double dE, double de2, double lowest,
                       double highest, double out[kGenOscParmCount], GenOscHandleSet* newSet,
                       std::string* status);
  // The e2 of a row (not one of the table's) at E eV.
  double GenOsc_RowE2(const GenOscRow& row, double E);

  // ---- the fit to the reference (genosc_reffit.cpp) ----
  // Whether parameter k of row r acts inside [lowest, highest].
  bool GenOsc_OscInRange(int r, int k, double lowest, double highest);
  // The reference on the graph grid, asked in cx; the number of points (0
  // with the failure shown).
  int GenOsc_LoadReferenceData(CalcContext& cx, LayerDialogExchange* dialog = nullptr);
  // "&Fit to Ref.": the parameters chosen by the fit boxes fitted to the
  // reference; the report (or an error) is shown. 1 when a fit ran.
  int GenOsc_FitToReference(LayerDialogExchange* dialog = nullptr);
  // The report text of the last fit.
  std::string GenOsc_FitReport(int nData);
  // "Reset": the values before the last fit; 1 when there were any.
  int GenOsc_ResetFit(LayerDialogExchange* dialog = nullptr);

  GenOscDialogState dlg;
  GenOscRow scratch;  // the dialog's computations

  GenOscRow rows[kGenOscMaxRows + 1];  // row 0: the template
  int count = 0;                       // oscillators in rows 1..count
  double PolePos = 11.0;
  double PoleMag = 0.0;
  double PolePos2 = 0.001;
  double PoleMag2 = 0.0;
  double E1Offset = 1.0;
  double Egap = 0.0;
  int graphMode = 0;     // 0 "Fit e2 only", 1 "Fit Both", 2 "Fit e1 only"
  int graphUnit = 0;     // 0 eV, 1 1/cm
  int restrictFlag = 1;  // "Restrict Parms to Graph Range"
  double graphRange[3] = {1.0, 6.0, 0.01};  // lowest, highest, step (eV)
  LayerBase* reference = nullptr;           // owned
  std::vector<double> refWvl, refE2, refE1;  // reference on the graph grid
  // The context the running fit to the reference took (EvalPoint computes
  // in it); null outside a fit.
  CalcContext* fitCx_ = nullptr;
  int openWithReference = 0;

  // The memo: memoBlocks blocks of kGenOscMaxRows entries (row r in entry
  // r - 1); wvlCacheCount of them serve the calculation.
  struct MemoEntry {
    int type;
    int form;
    double wvl;
    double parms[7];
    Complex value;
  };
  MemoEntry* memo = nullptr;  // owned
  int memoBlocks = 0;         // allocated blocks

 private:
  // Resets the default bounds of the fit flags of row r when this layer is
  // in the current model.
  void ResetRowFitBounds(int r);
  // The layer's index in the current model, or kNotInModel.
  int IndexInCurrentModel() const;
  static constexpr int kNotInModel = -99999;
  double lastWvl_ = -9999.0;
};
