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
#include <vector>

#include "fit/srfit.h"
#include "layers/dispersion/genosc_line_shapes.h"
#include "model/layer_base.h"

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

class GenOscLayer final : public LayerBase, public SRFit {
 public:
  GenOscLayer();
  ~GenOscLayer() override;
  GenOscLayer(const GenOscLayer&) = delete;
  GenOscLayer& operator=(const GenOscLayer&) = delete;

  Complex* GetEpsilon(Complex* out, double wvl) override;
  LayerBase** SubLayerSlot(int i) override;
  int ReadMaterialBlock(char* keyword, std::FILE* stream) override;
  void WriteMaterialBlock(std::FILE* stream) override;
  void EnvExchange() override;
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
  Complex GenOsc_OscTerm(int r, double L, double invL);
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
