// The peak-surface fitter of the prism refractometer: the signal of the
// detector-arm sweeps (and, in two-dimensional use, of the sample stage)
// kept in slots, and the flat-topped Gaussian peak fitted to a range of
// them. Slot 0 is the working slot the fits read; slots 1 and up keep one
// sweep each for graphs, files and later refits.
//
// The surface, with u = (x - bx)/cx and v = (y - by)/cy,
//   value = a . min(1, d exp(-u^2)) . min(1, d exp(-v^2)),
// a fixed axis contributing the factor 1: d > 1 cuts the Gaussian's top
// flat. The weights 1 / (0.01 z + floor) belong to a detector whose noise
// grows with the signal above a floor. Error bars are the fitter's 90 %
// bars (1.65 sigma, fit/srfit.h); -1 while no fit has produced them.
#pragma once
#include <string>
#include <vector>

#include "fit/srfit.h"

class RtfWindow;

// Results of BF_FitData.
enum BfFitResult {
  kBfFitOk = 0,
  kBfFitAborted = 1,
  kBfFitBadRange = 2,
  kBfFitTooFewPoints = 3,
  kBfFitFractionTooLow = 4,
  kBfFitNoBracket = 5,
};

class BF_Fitter : public SRFit {
 public:
  BF_Fitter();
  ~BF_Fitter() override;

  int NumPoints(int* maxChannels) override;
  int LoadPoint(int i) override;
  void EvalPoint(int i) override;

  virtual double BF_Model(double x, double y);
  virtual void BF_EvalAll();
  virtual void BF_FillFitGrid();

  void BF_Reset();
  void BF_Clear();
  void BF_Free();
  // 2 for a non-positive size, 1 (with its box) when memory is short, else 0
  // with the storage zeroed and no dimension in use.
  int BF_Allocate(int n, int m);
  void BF_ZeroStorage();
  // 1 (nothing copied) when a slot lies outside the storage, else 0.
  int BF_CopySlot(int to, int from);
  // Rebuilds the storage from a generated data set; 1 when it cannot be had.
  int bf_ungraph(int set);
  int BF_GraphSlots(int set, int last, int normalise);
  int BF_FitData(int addgraph, int quiet, int i1, int i2, int j1, int j2, double fitc, double dfitc,
                 double fitd, double dfitb);
  double BF_FitWidths(int n);
  double BF_FitShape(int n);
  double BF_FitAll(int n);
  // The points [first, end) of the flat store into a generated data set as
  // one graph curve (and, with mode 0, the fitted values beside them).
  int GraphFill1D(int set, int flags, int mode, double base, int curve, int first, int end,
                  double scale);
  // The live graph arranged for the curves GraphFill1D wrote (titles from
  // bf_title and the labels); bit 0x100 of quantity pastes it into the log.
  int GraphFill1DStyle(int quantity, int style);

  // Storage access: point j of slot s, the grids [j][s].
  double& ZZ(int j, int s) { return zz[static_cast<std::size_t>(j * bf_max2dy + s)]; }
  double& ZFitGrid(int j, int s) { return zfitGrid[static_cast<std::size_t>(j * bf_max2dy + s)]; }
  double XAxis(int j) const { return xAxis[static_cast<std::size_t>(j)]; }
  double YAxis(int s) const { return yAxis[static_cast<std::size_t>(s)]; }

  int debugLevel = 11;
  int abortFlag = 0;
  int errorFlag = 0;
  int stopOnError = 0;
  double x1 = 0;
  double mse = 0;
  double a = 0, bx = 0, cx = 0, by = 0, cy = 0, d = 0;
  double noiseFloor = 0.002;
  double da = -1, dbx = -1, dcx = -1, dby = -1, dcy = -1, dd = -1;
  double mse0 = 0, a0 = 0, bx0 = 0, cx0 = 0, by0 = 0, cy0 = 0, d0 = 0;
  int xFixed = 0, yFixed = 0, dFixed = 0;
  int bf_max1d = 0, bf_max2dx = 0, bf_max2dy = 0;
  std::vector<double> x, y, z, zfit;  // the current fit's points, then the flat store
  std::vector<double> xAxis, yAxis;
  std::vector<double> zz, zfitGrid;
  std::vector<double> slotWavelength;
  std::vector<int> bf_n;
  int k = 0;
  int bf_nx = 0, bf_ny = 0, slots = 0;
  double edgeplus = 0, edgeminus = 0;
  double f2 = 0.75;
  int dataType = 4;
  std::string bf_title = "bf_title", bf_xlabel = "bf_xlabel", bf_y1label = "bf_y1label",
              bf_y2label = "bf_y2label";
  std::string errorText;

  void BfLog(const std::string& text);

 private:
  void BfAddParm(double* value, const char* name, double lo, double hi);
  void BfFailure(int result);
};

// The one fitter of every prism procedure, and the log window its lines go
// to (none: no logging).
BF_Fitter& PrismBF();
extern RtfWindow* BF_LogWindow;
