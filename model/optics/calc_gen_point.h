// The generated (model) value of one data point: the single entry that the
// fit, data generation, remote commands and reports call for every point,
// after PrepareModelsAndInvalidate. y receives the pair in the
// representation of the point's data type; a failed point gives (1, 0) and
// its CalcStatus. The program's entries that publish a failure (a box and
// the error flag) are the application's: model/calc_publish.h.
#pragma once

#include "data/data_set.h"
#include "model/optics/calc_context.h"

struct Model;
struct ThicknessDerivs;
struct PointLaneBatch;

// The point in the context given (the calling thread's while it runs): the
// status says whether and why it failed; nothing is shown and the
// program-wide error flag is neither read nor written (a failure on another
// thread or in another context does not fail this point). Neither the model
// nor the data set is written.
CalcStatus CalcGenPoint(CalcContext& cx, double* y, Model* model, DataSet* set, int index,
                        int mode);
// What a no-context entry does with a failed point: its publisher
// (PublishCalcStatus for the program's entries, model/calc_publish.h).
using CalcStatusPublisher = void (*)(const CalcStatus& status);
// The one-point and list entries in the context given (the program's, for
// the no-context entries), their failures handed to publish; the calculation
// itself shows nothing.
void CalcGenPointPublishing(CalcContext& cx, double* y, Model* model, DataSet* set, int index,
                            int mode, CalcStatusPublisher publish);
int CalcGenPointsPublishing(CalcContext& cx, double* y, Model* model, DataSet* set,
                            const int* indices, const int* modes, int count,
                            CalcStatusPublisher publish);
// A run of points of one data set with one model: the points first ..
// first + count - 1 in the context given, their pairs into y (two values a
// point, in the run's order), each the bits CalcGenPoint gives it. The run
// stops at the first point that fails: the count of points computed is
// returned (count when none failed, else the failed point's place plus one,
// its pair (1, 0) and its status in *status when given).
int CalcGenPoints(CalcContext& cx, double* y, Model* model, DataSet* set, int first, int count,
                  int mode, CalcStatus* status = nullptr);
// The points of a list in the context given (a thread of its own), the way
// the range form computes them: the run stops at the first point that
// fails, its status in *status when given.
int CalcGenPoints(CalcContext& cx, double* y, Model* model, DataSet* set, const int* indices,
                  const int* modes, int count, CalcStatus* status = nullptr);
// The list form whose lanes also carry the derivatives of each point's pair
// by the thicknesses of request's films (model/optics/stack_derivs.h), so that a
// fit's pass of values yields its closed-form thickness columns as well:
// out[i] for point i, ok[i] 1 where they hold (0 for a point the closed
// form does not cover, one computed the one-point way, or one the run did
// not reach). The pairs have the bits CalcGenPoints gives them.
int CalcGenPointsWithThicknessDerivs(CalcContext& cx, double* y, Model* model, DataSet* set,
                                     const int* indices, const int* modes, int count,
                                     const ThicknessDerivs& request, ThicknessDerivs* out,
                                     unsigned char* ok, CalcStatus* status = nullptr);
// Whether threads with contexts of their own (made private) may compute
// points of the model and set at once: nothing its points write for a while
// (an optical-system element's options, dynamic rows, functions of time, a
// baseline model's options, a virtual interface, a rough top's link, the
// growth front) is shared, and every layer, isotropic or anisotropic, moves
// its fields in closed form and writes nothing of itself while it computes
// (LayerBase::WritesItselfDuringPoint).
bool CalcPointsThreadSafe(const CalcContext& cx, const Model* model, const DataSet* set);
// Sets the point's context as the run entry does before it walks the stack
// and says whether the point is one of the plain Psi/Delta points that the
// run entry's lanes compute (an isotropic stack of closed-form films, a
// front-side Psi/Delta type, no windows, averages, growth or elements).
// Nothing is computed; a point that failed while its context was set says
// false, its status left in cx.
bool SetPlainPointContext(CalcContext& cx, Model* model, DataSet* set, int index, int mode);
// Sets up what the point calculation needs before its first point and is
// not set yet: the data-type table, the averaging windows and the layer
// transfer. A point asked for before that fails (code 1).
void CalcGenPoint_Startup();

// Lane l's pair and its thickness derivatives after the vector kernel
// (model/optics/point_lanes.h) walked a point of type `type`, folded as the
// one-point closed form gives them. False when one is not finite.
bool LaneThicknessDerivs(const PointLaneBatch& b, int l, int type, const ThicknessDerivs& request,
                         ThicknessDerivs& d);
