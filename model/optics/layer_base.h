// LayerBase: the base of every optical layer and pseudo-layer of a model.
//
// A model holds its stack as LayerBase pointers and reaches every layer's
// optics through the table of virtual operations below. The defaults form a
// chain: every optical answer is derived, directly or through the tensor
// operations, from LayerEpsAt, which consults the layer's caches and falls
// back to GetEpsilon. A dispersion law needs only GetEpsilon and its
// parameter table (FitParmAddress, FitParmRange); anisotropic and graded
// layers override the tensor operations.
//
// What a kind does besides its optics (its own dialog commands, its popup
// conversions and its blocks of material, model and environment files) is
// not in this table: it is the kind's companion (model/layer_companions.h),
// registered with the kind.
//
// The three tensor families: the whole layer (GetEpsPrincipal ...), the
// second family (the end face: for graded layers the last point of the depth
// profile; GetEpsilonCached, ...B) and the third family (the start face, the
// first point of the profile; GetCachedB, ...C). For a uniform layer all
// three give the same values.
//
// A layer is edited in its own parameter dialog, an object of the model
// editor that holds the layer and hands it the dialog as a
// LayerDialogExchange (core/layer_dialog_exchange.h): the dialog
// slots of the base handle the controls every layer dialog shares (name,
// comment, thickness, spectral range, the common buttons) and pass the
// others to the kind's dialog companion.
//
// Every constructed layer is entered in the LiveLayerRegistry so that the
// calculation can reach all layers at once; the destructor removes it. The
// one exception is a layer a calculating thread makes for itself (kUnlisted):
// no other thread ever reaches it, so it stays out of the shared registry.
#pragma once

#include <cstdio>
#include <string>

#include "core/complex.h"
#include "core/matrix3.h"
#include "core/matrix4.h"
#include "model/optics/cow_holder.h"
#include "model/optics/layer_tensors.h"
#include "platform/win_types.h"

struct CalcContext;
class LayerBase;
// The edit side's view of an open dialog; a layer only takes it by
// reference, so the optics need not see the dialog's controls.
class LayerDialogExchange;

// The values of a layer that copying a layer copies, in table order; the
// default assignment copies them all and shares the three cached objects
// (their reference counts go up). The caches' own storage is in
// LayerCacheStorage, which LayerBase copies by hand.
struct LayerBaseValues {
  int kind = 0;
  int constantForm = 0;
  int subLayerCount = 0;
  int parametric = 0;
  int couplingRefs = 0;
  int gridMode = 0;
  int convertible = 1;
  int canSave = 1;
  int hasConstantsView = 1;
  int readStatus = 0;
  // Why the last ReadMaterialBlock failed, where the layer can say more
  // than that it failed (a formula that does not compile); else empty.
  std::string readError;
  int gridHint = 0;
  double thickness = 0.0;  // in the current thickness unit
  double growthRate = 1.0;
  double savedThickness = 0.0;
  double savedGrowthRate = 0.0;
  double* fullThicknessRef = nullptr;  // not owned
  double blockVersion = 1.0;
  char comment[80] = {};
  char name[80] = {};
  LayerBase* nearNeighbour = nullptr;  // not owned
  LayerBase* farNeighbour = nullptr;   // not owned
  int linkMode = 0;
  double linkValue = 1.0;
  CowHolder<OrientationRecord> orientation;
  CowHolder<Matrix6> matrix6;
  CowHolder<LayerTensorSet> tensorSet;
  int scanDone = 0;
  int scanStep = 0;
  double profileWvl = 5000.0;
  double scanDepth = 0.0;
  int wvlCacheCount = 0;
  Complex cachedEps{0.0, 0.0};
  double cachedWvl = -9999.0;
  int cachedStamp = 0;
  int cacheOn = 1;
  int tableOn = 1;
  double tableCheckWvl = -9999.0;
  int tableStamp = 0;
  char shownThickness[100] = {};  // the thickness text as last shown
  Complex calcA[4] = {};
  double calcB = 0.0;
  Complex calcC[4] = {};
  double calcD = 0.0;
  Complex calcE[2] = {};
};

// The storage a layer owns for its caches: never shared between layers, so
// a copied layer gets a copy of the grid table and an empty epsilon table.
struct LayerCacheStorage {
  Complex* gridTable = nullptr;  // owned; one entry per wavelength of the list
  int gridCount = 0;
  int tableCount = 0;
  Complex* epsTable = nullptr;    // owned; one epsilon per node
  double* epsTableWvl = nullptr;  // owned; the wavelength each entry was computed at

  LayerCacheStorage() = default;
  LayerCacheStorage(const LayerCacheStorage&) = delete;
  LayerCacheStorage& operator=(const LayerCacheStorage&) = delete;
};

class LayerBase : public LayerBaseValues, public LayerCacheStorage {
 public:
  LayerBase();
  // A layer outside the registry, owned by the thread that made it.
  enum Unlisted { kUnlisted };
  explicit LayerBase(Unlisted);
  // Slot 27: layers are deleted through the virtual destructor, which frees
  // what the class owns and ends in this one.
  virtual ~LayerBase();
  LayerBase(const LayerBase&) = delete;
  // Copies the dialog template and every value of LayerBaseValues, sharing
  // the three cached objects. The caches' own storage is not shared: the grid
  // table is copied and the epsilon table starts empty, so that each layer
  // frees only its own.
  LayerBase& operator=(const LayerBase& other);

  // The template of the layer's parameter dialog.
  const char* template_name = "";

  // ---- the dialog slots of the shared layer dialog ------------------------
  // The layer's dialog calls them with itself; `dialog` is the open dialog.
  // What the base does in them is the edit side's (SetLayerDialogSlots
  // below), so that the optics link without the dialogs; a kind that edits
  // more overrides them, or names its exchange and display in its dialog
  // companion.
  // 4: the kind's exchange of its own values in the direction the dialog
  // holds (the dialog's bound items in the base).
  virtual int DialogExchangeAll(LayerDialogExchange& dialog);
  // 5: fills the controls every layer dialog shares, then puts all values.
  virtual int DialogInitDisplay(LayerDialogExchange& dialog);
  // 7: refuses while ValidateInDialog gives a text; else stores the fit
  // flags, comment and thickness and gets all values.
  virtual int DialogOkLocal(LayerDialogExchange& dialog, INT_PTR& result);
  // 9: refuses while ValidateInDialog gives a text.
  virtual int DialogCancelLocal(LayerDialogExchange& dialog, INT_PTR& result);
  // 12: the shared commands 99, 205, 207, 289 and 419; others go to the
  // kind's dialog companion.
  virtual int DialogProcess(LayerDialogExchange& dialog, int control, int notification);
  // 13: a double-click on a constituent's field opens its dialog.
  virtual INT_PTR DialogDefaultMessage(LayerDialogExchange& dialog, HWND window, UINT message,
                                       WPARAM wParam, LPARAM lParam);
  // The kind's own painting of its dialog (nothing in the base).
  virtual int DialogPaint(LayerDialogExchange& dialog);
  // ValidateLayer while the dialog is open: a kind whose values are still
  // in the dialog's controls reads them first (ValidateLayer in the base).
  virtual const char* ValidateInDialog(LayerDialogExchange& dialog);

  // ---- table of operations -----------------------------------------------
  // 24: 1 unless the layer has no optical constants of its own.
  virtual int HasOpticalConstants();
  // 30: 0 for an isotropic layer.
  virtual int AnisotropyCount();
  // 31: writes the tensor type (bit value 2: the faces use the whole-layer
  // tensor) and returns AnisotropyCount.
  virtual int AnisotropyType(int* type);
  // 32: the model text shows the class's own micron value.
  virtual int ShowsOwnMicronValue();
  // 33: the layer has magnetic or gyrotropic cross terms.
  virtual int HasMagneticTerms();
  // 34: the layer's 4x4 differential matrix; non-zero for a closed-form
  // transfer matrix. The base asks the 4x4 kernels (see SetPackDeltaHook).
  virtual int PackDelta(CalcContext& cx, double wvl, double thickness, double kx, CMat4* out);
  // Whether PackDelta is the base's (the registered 4x4 kernels), so that a
  // run's walk may reach those kernels without the call; a kind that
  // overrides PackDelta says false.
  virtual bool BasePackDelta() const { return true; }
  // 35: the modes of the layer as a semi-infinite medium: non-zero with the
  // closed-form modes (columns) and normal components q[4] filled in, 0 with
  // the differential matrix in `modes` for the numerical solution.
  virtual int PackEigen(CalcContext& cx, double wvl, double kx, CMat4* modes, Complex* q);
  // 36: principal square root of GetEpsilon.
  virtual Complex* GetN(CalcContext& cx, Complex* out, double wvl);
  // 37: uncached epsilon; 1 + 0i.
  virtual Complex* GetEpsilon(CalcContext& cx, Complex* out, double wvl);
  // 38: anisotropic: mean of GetEpsPrincipal; else LayerEpsAt.
  virtual Complex* GetEpsilonScalar(CalcContext& cx, Complex* out, double wvl);
  // 39: second-family epsilon; LayerEpsAt.
  virtual Complex* GetEpsilonCached(CalcContext& cx, Complex* out, double wvl);
  // 40: anisotropic: mean of GetPrincipalB; else GetEpsilonCached.
  virtual Complex* GetScalarB(CalcContext& cx, Complex* out, double wvl);
  // 41: third-family epsilon; LayerEpsAt.
  virtual Complex* GetCachedB(CalcContext& cx, Complex* out, double wvl);
  // 42: anisotropic: mean of GetPrincipalC; else GetCachedB.
  virtual Complex* GetScalarC(CalcContext& cx, Complex* out, double wvl);
  // 43: offset 0, A2 = A3 = 0, A1 = *azimuth.
  virtual void GetOrientation(CalcContext& cx, const double* azimuth, OrientationRecord* out);
  // 44: all three principal values LayerEpsAt.
  virtual DiagTensor* GetEpsPrincipal(CalcContext& cx, const double* wvl, DiagTensor* out);
  // 45: anisotropic: principal values, cross terms 0, permeability 1; else
  // the isotropic set of LayerEpsAt.
  virtual LayerTensorSet* GetTensorSet(CalcContext& cx, const double* wvl, LayerTensorSet* out);
  // 47: the diagonal tensor of the principal values rotated by RotateTensor3.
  virtual Tensor3* RotateEpsTensor(CalcContext& cx, const double* wvl, const DiagTensor* principal,
                                   OrientationRecord* orientation, Tensor3* out);
  // 48: the 6x6 matrix of the set rotated by RotateMatrix6.
  virtual Matrix6* RotateMatrix6Set(CalcContext& cx, const double* wvl, const LayerTensorSet* set,
                                    OrientationRecord* orientation, Matrix6* out);
  // 49: GetEpsPrincipal then RotateEpsTensor.
  virtual Tensor3* GetEpsTensorLab(CalcContext& cx, const double* wvl,
                                   OrientationRecord* orientation, Tensor3* out);
  // 50: GetTensorSet then RotateMatrix6Set.
  virtual Matrix6* GetMatrix6Lab(CalcContext& cx, const double* wvl, OrientationRecord* orientation,
                                 Matrix6* out);
  // 51-53, 55, 56: the second family.
  virtual void GetOrientationB(CalcContext& cx, const double* azimuth, OrientationRecord* out);
  virtual DiagTensor* GetPrincipalB(CalcContext& cx, const double* wvl, DiagTensor* out);
  virtual LayerTensorSet* GetTensorSetB(CalcContext& cx, const double* wvl, LayerTensorSet* out);
  virtual Tensor3* GetTensorLabB(CalcContext& cx, const double* wvl, OrientationRecord* orientation,
                                 Tensor3* out);
  virtual Matrix6* GetMatrix6LabB(CalcContext& cx, const double* wvl,
                                  OrientationRecord* orientation, Matrix6* out);
  // 57-59, 61, 62: the third family.
  virtual void GetOrientationC(CalcContext& cx, const double* azimuth, OrientationRecord* out);
  virtual DiagTensor* GetPrincipalC(CalcContext& cx, const double* wvl, DiagTensor* out);
  virtual LayerTensorSet* GetTensorSetC(CalcContext& cx, const double* wvl, LayerTensorSet* out);
  virtual Tensor3* GetTensorLabC(CalcContext& cx, const double* wvl, OrientationRecord* orientation,
                                 Tensor3* out);
  virtual Matrix6* GetMatrix6LabC(CalcContext& cx, const double* wvl,
                                  OrientationRecord* orientation, Matrix6* out);
  // 63: short parameter text shown after the name; the text lives in one
  // shared buffer that stays valid until the next such call.
  virtual const char* ShortDescription();
  // 64: wavelength range of the optical constants (Angstrom); 0 to 1e8.
  virtual double* GetWvlRange(double out[2]);
  // 65: the name member.
  virtual const char* LayerName();
  // 66: address of constituent pointer i, or null.
  virtual LayerBase** SubLayerSlot(int i);
  // Nonzero for a graded layer, whose optical constants the graphs show at
  // both ends of its profile; the graded kinds override it.
  virtual int IsGradedLayer();
  // 79: an error text when the layer cannot be used as set up, else null.
  virtual const char* ValidateLayer();
  // 81: default bounds and step of parameter i.
  virtual void FitParmRange(int i, float* low, float* high, float* step);
  // 82: address and name of parameter i; 0 past the last parameter.
  virtual int FitParmAddress(int i, double** address, const char** name);
  // 85: one named option; 0 when the key is not the layer's.
  virtual int SetOptionKey(const char* key, const char* value);
  // 86: moves the stack's fields across the layer: the exponential of
  // PackDelta when useExp is set, else the closed isotropic form. Returns the
  // thickness, which the caller adds to its thickness sum.
  virtual double LayerTransfer4x4(CalcContext& cx, int useExp, double thickness);
  // Whether LayerTransfer4x4 is the base's, so that the closed isotropic form
  // moves the fields across the layer (the run entry's vector kernel does
  // that form itself); a kind that overrides LayerTransfer4x4 says false.
  virtual bool ClosedFormTransfer() const { return true; }
  // 87: one step of the scan of a component over the layer's depth (the
  // graded kinds step through their profile); the base gives depth 0 and
  // `step` and returns 1 after the second.
  virtual int TensorComponentScan(CalcContext& cx, int restart, int code, int asN, double step,
                                  double wvl, double* x, Complex* value);
  // 89, 90: the class's own per-wavelength storage.
  virtual void AllocWvlCache(int n);
  virtual void FreeWvlCache();
  // 91-92: the one-value cache.
  virtual void StoreEpsCache(CalcContext& cx, const double* wvl, Complex* value);
  virtual int LookupEpsCache(CalcContext& cx, const double* wvl, Complex* out);
  // The one-value cache's rule: whether the layer's epsilon is a value of
  // the wavelength and the layer's parameters alone, so that while the
  // model stands still a value once computed at a wavelength may be served
  // again at that wavelength (the run entry reads it once for the points of
  // a run that share their wavelength). A kind that gates or replaces its
  // one-value cache says false.
  virtual bool EpsOfWavelengthAlone() const { return cacheOn != 0; }
  // Whether a context of a thread of its own may keep the layer's epsilon
  // in its memo (CalcContext::EpsMemo) on that rule; a kind whose epsilon
  // costs less than the memo's look-up may say false.
  virtual bool EpsMemoAllowed() const { return EpsOfWavelengthAlone(); }
  // Whether the layer's optical constants are those of its own parameters
  // and the wavelength alone, whatever any thickness in any model is (a
  // fit's thickness step then leaves every cached epsilon of the layer
  // true). Kinds say so one by one; the base says no.
  virtual bool OpticalConstantsIgnoreThickness() const { return false; }
  // Whether computing the layer's epsilon writes the layer (a scratch,
  // a guard, a derived field): such a layer is computed on one thread only,
  // never by the merit's worker threads at once.
  virtual bool WritesItselfDuringPoint() const { return false; }
  // 99: non-zero when the layer must be linked to its neighbours.
  virtual int PrepareNeighbours();
  // 100: 1 when the given thickness is exactly 0.
  virtual int IsZeroThickness(const double* thickness);
  // 101: the model text shows no thickness for the layer.
  virtual int HidesThickness();
  // 102: 0 film layer, 1 pseudo-layer, 2 graded layer.
  virtual int SpecialLayerClass();

  // ---- operations of the base only ----------------------------------------
  // The isotropic medium that stands in for the layer: the scalar epsilon
  // and the means of the cross terms and the permeability.
  LayerTensorSet* GetTensorSetFull(CalcContext& cx, const double* wvl, LayerTensorSet* out);
  // Collects the constituents (through SubLayerSlot), depth first, without
  // repeats.
  int CollectSubLayers(LayerBase* start, LayerBase** list, int* count, int max);
  // Stores the neighbours and the value, sets linkMode 1; returns near.
  LayerBase* LinkLayer(LayerBase* near, LayerBase* far, double value);
  void SetLinkMode(int mode);
  // Binds a check box of the dialog to the fit flag of dispersion parameter
  // `parameter` of the current layer of the current model.
  int FitParmCheckBox(LayerDialogExchange& dialog, int control, int parameter);
  // Opens the dialog of a constituent stacked over `window`, passing
  // through coupled wrappers to the layer they hold; 1 when a dialog ran.
  int EditSubLayer(HWND window, LayerBase* sub, int force);
  // Number-format codes of a parameter's value and error bar (the settings'
  // defaults).
  int ParmValueFormat(int i);
  int ParmErrorFormat(int i);
  // The range of a component over the layer's depth: TensorComponentScan
  // with depth scale 100, the smallest and largest real and imaginary
  // parts; the number of points, at most max.
  int TensorComponentRange(CalcContext& cx, double wvl, int code, int asN, int max, Complex* low,
                           Complex* high);
  // The one-value cache and the per-wavelength (node) table.
  void InvalidateEpsCache();
  int AllocEpsTable(CalcContext& cx);
  void FreeEpsTable();
  void StoreEpsTable(CalcContext& cx, Complex* value, double wvl);
  int LookupEpsTable(CalcContext& cx, Complex* out, double wvl);
  // True when this layer is the substrate of the current model.
  bool IsCurrentSubstrate() const;
  // The one text buffer every ShortDescription writes into.
  static char* ShortDescriptionBuffer();
  static constexpr int kShortDescriptionRoom = 256;
  // The axis subscript of a component code (uses no member).
  const char* ComponentSubscript(int code, char* buffer, int room);

  // The members are those of LayerBaseValues and LayerCacheStorage.

 private:
  bool listed_ = true;
};

// The layer's own tensor set from its holder, created cleared on first use;
// null when memory runs out.
inline LayerTensorSet* LayerTensors_Get(CowHolder<LayerTensorSet>& holder) {
  return holder.GetOrCreate();
}

// ---- the live-layer registry ----------------------------------------------

struct LiveLayerRegistryRecord {
  int count = 0;
  int capacity = 0;
  LayerBase** entries = nullptr;
};
extern LiveLayerRegistryRecord LiveLayerRegistry;

// Enters a layer (done by the constructor); false when the grown array
// cannot be allocated, and the registry keeps its former entries.
bool LiveLayerRegistry_Add(LayerBase* layer);
// Removes the first entry equal to the layer by moving the last entry into
// its place (done by the destructor); a layer not found changes nothing.
void LiveLayerRegistry_Remove(LayerBase* layer);

// InvalidateEpsCache of every live layer.
void InvalidateAllLayerCaches();
// AllocWvlCache of every live layer with its own tableCount.
void AllocAllWvlCaches();
// Reallocates the grid table of every live layer that holds one for n
// wavelengths; false when a table could not be grown (that layer keeps its
// former table).
bool ResizeAllGridTables(int n);
// Reallocates the layer's grid table for n entries, keeping the common
// entries (new ones 0); non-zero on success.
int LayerGridTableAlloc(LayerBase* layer, int n);

// ---- optical constants through the caches ---------------------------------

// The layer's epsilon at wvl (Angstrom), through its caches and grid table
// as the context's switches allow; 1 + 0i for a missing layer. Graphs,
// dialogs and reports pass the context their entry took (CalcCx()); the
// calculation and the layers' slots pass theirs.
Complex LayerEpsAt(CalcContext& cx, LayerBase* layer, double wvl);
// The layer's refractive index at wvl, through its grid table, no caches.
Complex LayerNAt(CalcContext& cx, LayerBase* layer, double wvl);
// One component of the layer's tensors by its code (100 x family + 20 x
// block + element); asN asks for N where the code allows it; 1 + 0i for an
// unknown code or a missing layer.
Complex LayerTensorComponent(CalcContext& cx, LayerBase* layer, double wvl, int code, int asN);

// ---- hooks owned by the 4x4 and isotropic stack code ----------------------

// The isotropic differential matrix of a layer (default of PackDelta).
using PackDeltaFn = int (*)(CalcContext& cx, LayerBase* layer, double wvl, double thickness,
                            double kx, CMat4* out);
// The two propagation branches: the exponential of PackDelta and the closed
// isotropic form. Both leave the fields alone for a zero thickness.
using LayerTransferFn = void (*)(CalcContext& cx, LayerBase* layer, double thickness);
void SetPackDeltaHook(PackDeltaFn fn);
// The registered hooks (null: none).
PackDeltaFn PackDeltaHook();
LayerTransferFn LayerTransferExpHook();

// The base's behaviour in the dialog slots, which the edit side installs
// (LayerKinds_RegisterOwn, model/layer_kinds.h) before any dialog can open.
// Without it (the optics alone, where no dialog exists) the slots do nothing
// and answer 0, and ValidateInDialog answers ValidateLayer.
struct LayerDialogSlots {
  int (*exchangeAll)(LayerBase& layer, LayerDialogExchange& dialog);
  int (*initDisplay)(LayerBase& layer, LayerDialogExchange& dialog);
  int (*okLocal)(LayerBase& layer, LayerDialogExchange& dialog, INT_PTR& result);
  int (*cancelLocal)(LayerBase& layer, LayerDialogExchange& dialog, INT_PTR& result);
  int (*process)(LayerBase& layer, LayerDialogExchange& dialog, int control, int notification);
  using DefaultMessageFn = INT_PTR(LayerBase& layer, LayerDialogExchange& dialog, HWND window,
                                   UINT message, WPARAM wParam, LPARAM lParam);
  DefaultMessageFn* defaultMessage;
};
// `slots` lives as long as the program (null: none).
void SetLayerDialogSlots(const LayerDialogSlots* slots);
void SetLayerTransferHooks(LayerTransferFn exponential, LayerTransferFn isotropic);
// Whether the isotropic transfer has been registered.
bool LayerTransferRegistered();

// The number-format codes a layer gives its parameters unless it says
// otherwise (settings "FormatDefaults").
extern int LayerValueFormatDefault;
extern int LayerErrorFormatDefault;

// Empties the registry and the hooks (tests). Live layers stay alive.
void LayerBase_ResetForTests();
