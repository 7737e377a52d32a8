// SRFit: the general nonlinear least-squares fitter of the instrument code,
// the polynomial fitters and the Mueller-to-Jones conversion.
//
// A subclass describes its problem through three operations: how many points
// there are (NumPoints), the measured values and weights of one point's
// channels (LoadPoint) and the model values of those channels at the current
// parameter values (EvalPoint). Parameters are pointers to doubles that live
// in the subclass; the fitter moves them in place, always within their bounds.
//
// The fit is Levenberg-Marquardt (Marquardt, J. SIAM 11 (1963) 431-441) on
// the normal equations built from forward-difference derivatives, solved by
// Cholesky factorisation with a switch to a singular value decomposition when
// the normal matrix is not positive definite; the covariance comes from the
// Bauer-Reinsch in-place inversion of the packed curvature matrix (Nash,
// Compact Numerical Methods for Computers, 2nd ed., Algorithm 9). A
// Gauss-Newton variant solves the weighted Jacobian by SVD directly.
//
// The merit of every fit is sqrt(S / max(channels - parameters, 1)) with the
// sign of S, S the weighted sum of squared residuals. Failure merits: 8e99 no
// parameters, 9e99 no points or no work space, 8e9 normal equations not
// positive definite with the SVD fallback switched off; the grid operations
// use 9.02e99, 9.4e99 and 9.42e99. Error bars are 90 % bars:
// 1.65 x sqrt(covariance diagonal) x merit.
//
// Every constant below is a plain member a subclass may change after
// construction. One object is used by one thread at a time.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "analysis/matrix2d.h"
#include "core/svd.h"
#include "fit/fit_stop.h"

// One value of one point.
struct SRFitChannel {
  double measured = 0.0;  // written by LoadPoint
  double model = 0.0;     // written by EvalPoint
  double weight = 0.0;    // multiplier of the residual, written by LoadPoint
};

// The residual record of one channel at the base values. r is always the
// weighted residual weight x (measured - model).
struct SRFitResidual {
  double r0 = 0.0;  // plain: the model value; scaled: scale x (model - measured)
  double r = 0.0;   // weight x (measured - model)
  double r2 = 0.0;  // plain: the weight; scaled: weight / scale
};

struct SRFitParm {
  std::string name;         // matched exactly by the by-name operations
  double* value = nullptr;  // the parameter's storage (the shared dummy when unbound)
  double lower = 0.0;
  double upper = 0.0;
  double middle = 0.0;      // (lower + upper) / 2: the derivative step points toward it
  double step = 0.0;        // step magnitude; 1e-10 when 0 was given
  double stepCap = 0.0;     // (upper - lower) / 4: the largest derivative step
  double perturbed = 0.0;   // value plus the signed derivative step
  double current = 0.0;     // the value when the derivative build started
  double invStep = 0.0;     // 1 / signed derivative step
  double saved1 = 0.0, saved2 = 0.0, saved3 = 0.0;
  double gridBest = 0.0;    // value at the best grid point
  double base = 0.0;        // value from which the iteration's step is taken
  double trial = 0.0;       // last trial value after clamping
  double error = -1.0;      // 90 % error bar of the last fit
  double error2 = -1.0;     // the same without the merit factor
  double sigma = -1.0;      // sensitivity error (SRFit_Sensitivity)
  double storedError = -1.0;
  int fixedStep = 0;        // 1: the derivative step is always `step`
  int gridDivisions = 0;    // grid cells in the grid search; 0 or 1: current value only
};

// The unbound records' common value.
extern double SRFitDummyValue;
void SRFitParm_Init(SRFitParm& p, double* value);
void SRFitParm_InitEmpty(SRFitParm& p);

// The current merit of the fit engine, which the fit window shows; the
// instrument's calibration stages put theirs here.
extern std::atomic<double> FitCurrentMse;

class SRFit {
 public:
  SRFit();
  virtual ~SRFit();
  SRFit(const SRFit&) = delete;
  SRFit& operator=(const SRFit&) = delete;

  // ---- the subclass contract (in the order of the operation table) ----
  // Number of points; writes the largest channel count of a point.
  virtual int NumPoints(int* maxChannels) = 0;
  // Fills measured and weight of point i's channels; returns their count.
  virtual int LoadPoint(int i) = 0;
  // Fills the model values of point i's channels from the current values.
  virtual void EvalPoint(int i) = 0;
  virtual void HookReportError(const std::string& text);
  virtual void HookReportMessage(const std::string& text);
  virtual int HookReportDiagnoseLevel(const std::string& text, int stamp);
  virtual int HookReportDiagnose(const std::string& text);
  // 0 when point's model cannot depend on parameter parm (no evaluation then).
  virtual int SRFit_DependsOn(int parm, int point);
  virtual void SRFit_EvalAllPoints();
  virtual void SRFit_Clear();
  virtual double SRFit_ChiSqSubset();
  virtual double SRFit_ChiSqPlain();
  virtual double SRFit_ChiSqRecord();
  virtual void SRFit_CurvatureByParm();
  virtual void SRFit_CurvatureByPoint();
  virtual void SRFit_GridPointHook() {}
  virtual double SRFit_ChiSqForward() { return SRFit_ChiSqSubset(); }
  virtual double SRFit_ChiSqRecordForward() { return SRFit_ChiSqRecord(); }
  virtual void SRFit_JacobianByParm();
  virtual void SRFit_JacobianByPoint();
  virtual int SRFit_Cholesky(int n, double** rows);
  virtual void SRFit_Invert(int n, double** rows);
  // The step of one damped iteration: solves rows x = b in place of b, rows
  // the lower triangle of the damped normal matrix (its contents may be
  // changed). 0, or nonzero when the matrix is not positive definite (the
  // fit then solves by SVD). The default is the Cholesky factorisation and
  // solve.
  virtual int SRFit_SolveStep(int n, double** rows, double* b);

  // The normal matrix's places in the iteration. A problem whose normal
  // matrix has a known sparse structure may keep it in storage of its own,
  // built by its SRFit_CurvatureByPoint (with betaWork), and then replaces
  // these four; the defaults work on the dense alphaWork and alphaBest.
  // The work curvature and gradient become the best point's.
  virtual void SRFit_KeepCurvature();
  // betaWork := the damped step: the best point's curvature, its diagonal
  // times factor, solved against betaBest. 0, or nonzero when that matrix
  // is not positive definite (the fit then solves by SVD).
  virtual int SRFit_DampedStep(int n, double factor);
  // alphaBest filled with the best point's curvature from the problem's own
  // storage, before the rare steps that read it whole (the SVD fallback,
  // the diagonal step); the default has it there already.
  virtual void SRFit_DenseCurvature() {}
  // The covariance of the best point into alphaBest: at least its
  // diagonal, which the error bars take. The default inverts alphaBest.
  virtual void SRFit_Covariance(int n);

  // ---- work space and parameter list ----
  int SRFit_Alloc(int maxChannels, int points, int parms);
  int SRFit_AddParm(double* value, const std::string& name, double bound1, double bound2,
                    int gridDivisions, double step);
  int SRFit_AddParmFirst(double* value, const std::string& name, double bound1, double bound2,
                         int gridDivisions, double step);
  int SRFit_RemoveParm(const std::string& name);
  int SRFit_SwapParms(int a, int b);
  int SRFit_FindParm(const std::string& name) const;
  double SRFit_ParmValueByName(const std::string& name) const;
  double SRFit_ParmError(int i) const;
  double SRFit_ParmErrorByName(const std::string& name) const;
  double SRFit_ParmSigma(int i) const;
  double SRFit_ParmSigmaByName(const std::string& name) const;
  void SRFit_StoreErrors();
  void SRFit_SaveValues();
  void SRFit_RestoreValues();
  void SRFit_SaveValues2();
  void SRFit_RestoreValues2();
  void SRFit_SaveValues3();
  void SRFit_RestoreValues3();
  int SRFit_ScaleSteps(double factor);

  // ---- point selection ----
  // Points used by every evaluation: all, or pointsToUse evenly spread ones.
  int SRFit_UsedPointCount() const;
  int SRFit_UsedPoint(int j) const;

  // ---- derivatives and linear algebra ----
  void SRFit_ParmStep(double relative, double factor);
  int SRFit_CholeskyFactor(int n, double** rows);
  static void SRFit_CholeskySolve(int n, double** rows, double* b);
  void SRFit_InvertCurvature(int n, double** rows);

  // ---- fits ----
  double SRFit_Iterate(int maxIter);
  double SRFit_Fit(int maxIter) { return SRFit_Iterate(maxIter); }
  double SRFit_FitFirstN(int maxIter, int n);
  double SRFit_FitEachSingly(int maxIter);
  double SRFit_FitWithFixed(int index, double value, int maxIter);
  // The chi-square of a fit of maxIter iterations with parameter index held
  // at value; every value is put back afterwards (an index out of range:
  // the chi-square at the current values).
  double SRFit_ChiSqWithParmFixed(int index, double value, int maxIter);
  double SRFit_FitFlagged(int maxIter);
  double SRFit_FitNoLambda(int maxIter);
  double SRFit_FitNoLambdaSVD(int maxIter);
  // The same fit under the name the point reductions call it by: lambda
  // settings at 0, steps solved by SVD.
  double SRFit_FitNoLambdaFlagged(int maxIter) { return SRFit_FitNoLambdaSVD(maxIter); }
  double SRFit_FitSVD(int maxIter, int acceptFirst);
  double SRFit_ChiSq();
  double SRFit_ChiSqFull();
  int SRFit_Sensitivity();
  double SRFit_GridSearch(int maxIter, int pointsToUse);
  int SRFit_GridRecurse(int depth, int maxIter);
  double SRFit_FitKeepBest(int maxIter, int direct, int final, int pointsToUse);
  // Logs the result line, then why the fit before it stopped and after how
  // many iterations.
  int SRFit_LogResult(const std::string& title);
  // The result line of SRFit_LogResult (after its SRFit_Fit(0)).
  std::string SRFit_ResultLine(const std::string& title);

  // ---- members, in the order of the object ----
  int pointCount = 0;    // points, as NumPoints last returned
  int maxChannels = 0;   // largest channel count of a point (only grows during a pass)
  int pointsToUse = 0;   // 0: all points; 0 < n < pointCount: n evenly spread points
  std::vector<SRFitChannel> channels;   // the one point's channel records (>= 5)
  std::vector<double> channelScale;     // per-channel scale of the scaled mode
  int parmCapacity = 5000;
  int parmCount = 0;                    // records in use: the first parmCount of parms
  std::vector<SRFitParm> parms;
  double merit = 0.0;                   // reduced weighted merit of the last evaluation
  double rmsWeighted = 0.0;
  double sumWeighted = 0.0;  // during a weighted evaluation: the sum so far
  double meritPlain = 0.0, rmsPlain = 0.0, sumPlain = 0.0;
  int recordMode = 0;    // SRFit_ChiSqSubset records residuals (SRFit_ChiSqRecord)
  int parmMajor = 0;     // point-major builders hand over to the parameter-major ones
  int scaledMode = 0;    // residuals formed with channelScale
  int busy = 0;          // 1 during a weighted evaluation
  int channelTotal = 0;  // channels of the last weighted evaluation
  DVector jacobian;      // parameter-major weighted derivatives, row k of channelTotal
  TVector<int> pointChannels;         // channel count of every used point
  TVector<SRFitResidual> residuals;   // one record per used channel, point after point
  Matrix2DTri alphaBest;  // curvature at the best point; after a fit its inverse (where the
                          // problem keeps its own curvature: SRFit_Covariance's entries)
  Matrix2DTri alphaWork;  // working curvature
  DVector betaBest;       // gradient at the best point; inversion work vector
  DVector betaWork;       // working gradient, then the solved increment
  SvdSolver_Class svd;
  int svdMode = 0;        // the current fit has switched to SVD solutions
  int svdFallback = 1;    // a failed Cholesky factorisation switches to SVD
  int alwaysSvd = 0;
  int saveValid = 0;      // saved1 holds a valid save
  int iterations = 0;
  int clampCount = 0;     // parameters clamped in the last step
  double lastLambda = -1.0;
  double relStep = 1e-5;
  double meritTol = 1e-10;
  double meritFloor = 1e-10;
  double lambdaMin = 1e-6;
  double diagThreshold = 1e8;
  double lambdaCap = 1e8;
  double lambda0 = 0.001;
  double lambdaUp = 10.0;
  double lambdaDown = 0.2;
  double lambdaDownDiag = 0.5;
  int gridCount = 0;
  std::vector<double> gridValues;
  double gridBestMerit = 0.0;
  double svdTolerance = 1e-16;
  int virtualAlgebra = 0;  // factorisation and inversion through SRFit_Cholesky / SRFit_Invert
  // Why the last iteration ended, beside its count in iterations.
  FitStopReason stopReason = FitStopReason::NotRun;

 protected:
  // Frees the work space (the base destructor does this too).
  void SRFit_Destroy();
  // For a subclass's own curvature builder, the pieces of the point-major
  // one, so that its entries come out as the dense builder's bit for bit.
  void EnsureChannels(int n);
  SRFitResidual ResidualOf(int ch) const;
  // Loads and evaluates used point i, its channel count in n; false, with
  // maxChannels raised to n and the point not evaluated, when it has more
  // channels than were allowed for (the pass starts again).
  bool LoadAndEvalPoint(int i, int& n);
  double Derivative(const SRFitParm& p, int ch, const SRFitResidual& rec) const;
  // Point i evaluated with parameter p at its perturbed value, p put back
  // (in scaled mode the point is loaded again for the derivative).
  void EvalPerturbed(SRFitParm& p, int i);
  // Every parameter's derivative step and base, the gradient zeroed (the
  // dense builders zero alphaWork as well).
  void DerivativeStepsOnly();

 private:
  int GrowParms(std::size_t need);
  void DerivativeSteps();
  void SizeParmMajorStorage(int used);
  void ParmMajorDerivatives(bool intoSolver);
  // The start of a point-major pass: the derivative steps and room for a
  // point's channels; the channels allowed for.
  int PointMajorStart();
  // The point-major builders' walk: every used point's residual records
  // (recorded, or evaluated here) and channel count, visit(i, recs, n);
  // false when a point has more channels than were allowed for (maxChannels
  // raised: the builder starts again).
  template <class Visit>
  bool ForEachPointRecords(int mc, Visit visit);
  void StoreMerit(double sum, int total);
  // Loads and evaluates every used point; the sum of the squared residuals
  // (each times its weight when weighted) and, in total, the channels.
  double SquaredResiduals(bool weighted, int& total);
  void SetErrorBars();
  void Clamp(SRFitParm& p, double& v, bool count);
  // Counts the points and sizes the work space; false (merit the no-points
  // code) when there are no points or no space.
  bool SizeWork();
  int Preamble();
  // Every parameter to its base plus the solved increment, within its
  // bounds (counted in clampCount); the merit there.
  double TryStep();
  // The end-of-step rules of both iterations: the kept merit below the
  // floor, the trial merit M settled against prev at an unchanged lambda
  // (or with a free parameter), else one more iteration, counted against
  // maxIter. NotRun to go on.
  FitStopReason StepStop(double kept, double M, double prev, double lambda, int maxIter);
  void SolverFromAlpha(const Matrix2DTri& a, double diagFactor, const double* rhs);

  std::vector<SRFitResidual> pointRecords_;  // one point's records (point-major builders)
  std::vector<double> derivBlock_;           // parmCount x maxChannels derivatives of one point
  SvdWorkMatrix svdOut_;                     // covariance written by the solver
};
