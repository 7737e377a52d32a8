// The model calculator: receives the Jones matrices of the sample at one
// point (one JonesCalculator per node of the non-ideality average, one
// Integrator per patterned region) and turns them into Mueller results for
// the four measurement configurations: front reflection (1), reflection with
// back-side light (2), transmission (4) and reflection from the reverse side
// (8). Back-side light of a thick substrate is summed incoherently; nodes are
// averaged with the weights of the model's averaging window; patterned
// regions are mixed by area (intensities) or coherently (amplitudes).
//
// Isotropic form: a Jones matrix is used only through J11 (p) and J22 (s),
// a Mueller matrix only through M11, M12, M33 and M34; M21 = M12,
// M22 = M11, M43 = -M34, M44 = M33 and the off-block elements are 0.
#pragma once

#include <memory>
#include <vector>

#include "core/matrix4.h"
#include "core/stokes.h"
#include "data/data_types.h"

struct CalcContext;
struct Model;
class ModelOptions;

struct JonesMatrix {
  Complex e[4];  // J11, J12, J21, J22
};

// ---- record operations ----------------------------------------------------
void JonesMul(int iso, const JonesMatrix& a, const JonesMatrix& b, JonesMatrix& out);
void JonesMulInPlace(int iso, JonesMatrix& a, const JonesMatrix& b);     // a = a b
void JonesPreMulInPlace(int iso, const JonesMatrix& a, JonesMatrix& b);  // b = a b
double JonesMaxNorm(int iso, const JonesMatrix& j);
void MuellerClear(int iso, RMat4& m);
void MuellerAddScaled(int iso, RMat4& m, const RMat4& n, double w);
void MuellerFromJones(int iso, RMat4& m, const JonesMatrix& j);
void MuellerAddFromJones(int iso, RMat4& m, const JonesMatrix& j, double w);
RMat4 MuellerFromJonesPS(Complex rp, Complex rs);
StokesVector MuellerTimesStokes(const RMat4& m, const StokesVector& s);
StokesVector MuellerTimesStokesIso(int iso, const RMat4& m, const StokesVector& s);
double StokesIntensity(int iso, const StokesVector& a, const RMat4& m, const StokesVector& s);
void MuellerSymmetrise(RMat4& m);
RMat4 MuellerIdentity();

// One calculation of the sample at one node.
class JonesCalculator {
 public:
  JonesCalculator() { JonesCalculator::Reset(); }
  virtual ~JonesCalculator() = default;
  JonesCalculator(const JonesCalculator&) = default;
  JonesCalculator& operator=(const JonesCalculator&) = default;

  virtual int Reset();
  virtual const RMat4& FrontMueller(double weight);
  virtual const RMat4& TransmissionMueller(double passes, double weight);
  virtual const RMat4& BacksideMueller(double passes, double weight);
  virtual const RMat4& ReverseMueller(double passes, double weight);

  // The Jones matrix of a configuration (J4, J21, J15 or J10), with the
  // products it needs formed first.
  JonesMatrix& ConfigJones(int configuration);
  void FormBacksideFamily();
  void FormTransmissionFamily();
  void FormReverseFamily();

  int isotropic = 1;
  int modeWord = 0;
  int productsDone[3] = {};  // back-side, transmission, reverse families
  int resultsDone[4] = {};   // front, transmission, back-side, reverse
  double frontThickness = 0.0;
  double backThickness = 0.0;
  double phaseReference = 0.0;
  JonesMatrix J[24] = {};    // J4 ... J23 used
  double norms[5] = {};      // of J20, J14, J16, J18, J22
  RMat4 front = {}, backside = {}, reverse = {}, transmission = {};

 private:
  void Series(RMat4& result, const JonesMatrix& start, const JonesMatrix& repeat,
              const JonesMatrix& out, double startIntensity, double repeatNorm, double passes);
};

// A JonesCalculator that averages its nodes.
class Integrator : public JonesCalculator {
 public:
  Integrator();
  int Reset() override;
  const RMat4& FrontMueller(double weight) override;
  const RMat4& TransmissionMueller(double passes, double weight) override;
  const RMat4& BacksideMueller(double passes, double weight) override;
  const RMat4& ReverseMueller(double passes, double weight) override;

  const RMat4& FrontMuellerFinal(CalcContext& cx, double weight);
  const RMat4& TransmissionMuellerFinal(CalcContext& cx, double passes, double weight);
  const RMat4& BacksideMuellerFinal(CalcContext& cx, double passes, double weight);
  const RMat4& ReverseMuellerFinal(CalcContext& cx, double passes, double weight);

  virtual const RMat4& MuellerFor(CalcContext& cx, int configuration, int window);
  virtual const JonesMatrix& JonesFor(CalcContext& cx, int configuration, int window);
  virtual double TransmittedPhase();
  void ValueForDataType(CalcContext& cx, double* y, int code, const DataTypeInfo& record,
                        int window);

  // The next node result (grown when full), reset.
  JonesCalculator* NextNode();
  int IsIsotropicNow() const { return isotropic; }

  int serial = 0;
  int hasNodes = 0;
  int lastNode = -1;
  int nodeCapacity = 0;
  int allocationFailed = 0;
  std::vector<JonesCalculator> nodes;
  // The model computed, and the options the context computes it with. What
  // reads the model records or the context (SetModel, OptionsInUse and the
  // window effects of Finish and JonesFor) is model/optics/calc_options.cpp, so
  // that the context can hold a calculator.
  Model* model = nullptr;
  void SetModel(const CalcContext& cx, Model* m);
  // The options of the model computed: those SetModel found for it (a model
  // set directly reads its own); null without a model.
  const ModelOptions* OptionsInUse() const;
  // The back-side reflections of the model computed: SetModel's (an element
  // may give the model its own) or the options'.
  double BackReflInUse() const;
  int cachedDone[4] = {};  // finished front, transmission, back-side, reverse
  RMat4 finishedFront = {}, finishedBackside = {}, finishedReverse = {},
        finishedTransmission = {};
  JonesMatrix windowScratch[4] = {};
  RMat4* referenceResult = nullptr;
  RMat4 reference = MuellerIdentity();
  // A region of a patterned calculation computes the model of its
  // calculator with the same options.
  void ShareModel(const Integrator& from) {
    model = from.model;
    optionsModel_ = from.optionsModel_;
    options_ = from.options_;
    backRefl_ = from.backRefl_;
  }

 protected:
  const Model* optionsModel_ = nullptr;
  const ModelOptions* options_ = nullptr;
  double backRefl_ = 0.0;
  bool GrowNodes();
  template <typename F>
  const RMat4& Average(RMat4& result, int doneIndex, F nodeResult);
  const RMat4& Finish(CalcContext& cx, RMat4& finished, int doneIndex, const RMat4& raw,
                      int configuration);
};

struct PatterningItem {
  double weight = 1.0;
  int integrator = 0;
  int coherent = 0;
  int second = 0;
  double amplitudeWeight = 0.5;
  double secondAmplitudeWeight = 0.5;
};

class PatternedIntegrator : public Integrator {
 public:
  PatternedIntegrator();
  ~PatternedIntegrator() override;
  int Reset() override;
  const RMat4& MuellerFor(CalcContext& cx, int configuration, int window) override;
  const JonesMatrix& JonesFor(CalcContext& cx, int configuration, int window) override;
  double TransmittedPhase() override;
  const JonesMatrix& JonesForIntegrator(CalcContext& cx, int index, int configuration, int window);
  const RMat4& MixPatterning(CalcContext& cx, int configuration, int window);

  Integrator* NextIntegrator();
  PatterningItem* NextPatterningItem();
  // The result cache answers only for the model it was computed for: two
  // models at the same wavelength, angle, time and stamp are two results,
  // and a result of an earlier calculation serial is none.
  int PointCacheHit(const Model* m, double wvl, double angle, double time, double stamp,
                    int serial) const;
  void StorePointCacheKey(const Model* m, double wvl, double angle, double time, double stamp,
                          int serial);

  int hasIntegrators = 0;
  int currentIntegrator = -1;
  int integratorCapacity = 0;
  int integratorAllocFailed = 0;
  std::vector<std::unique_ptr<Integrator>> integrators;
  int currentItem = -1;
  int itemCapacity = 0;
  int itemAllocFailed = 0;
  std::vector<PatterningItem> items;
  int pointCacheEnabled = 0;
  double keyWavelength = -9999.0, keyAngle = 0.0, keyTime = 0.0, keyStamp = 0.0;
  int keySerial = 0;
  const Model* keyModel = nullptr;
  RMat4 mixed = {};

 protected:
  bool GrowIntegrators();
};

struct MuellerElement {
  int used = 0;
  int tag = 0;
  RMat4 m = MuellerIdentity();
};

class ModelCalculatorClass final : public PatternedIntegrator {
 public:
  ModelCalculatorClass();
  int Reset() override;
  const RMat4& MuellerFor(CalcContext& cx, int configuration, int window) override;
  bool GrowElementStorage();

  int resultPreset = 0;
  RMat4 presetResult = {};
  int elementCount = 0;
  int elementCapacity = 0;
  int elementAllocFailed = 0;
  std::vector<MuellerElement> elements;
};

// Each calculation context holds its calculator: cx.ModelCalculator
// (model/optics/calc_context.h).
