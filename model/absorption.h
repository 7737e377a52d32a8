// How the light that enters an isotropic layer stack is shared out at one
// wavelength and angle: the reflected part and the part absorbed in each
// layer, the substrate taking everything that reaches it, for p and s
// polarization apart. The point is computed through the normal calculation
// with the layers keeping their face fields (SaveLayerFields); the power
// flux through a face is Re(E conj(H)) of the tangential fields, scaled to a
// unit incident wave by the stack's entering amplitudes, and a layer absorbs
// the flux through its upper face less that through its lower face (Born &
// Wolf, Principles of Optics, 1.5 and 1.6: the Poynting vector of a
// stratified medium).
//
// Results: each layer's calcE[0] (p) and calcE[1] (s); the program-wide
// fluxes of the incident and the reflected wave.
#pragma once

#include "core/complex.h"
#include "model/optics/calc_gen_point.h"

struct CalcContext;
struct Model;
struct DataSet;
struct DataPoint;

extern Complex AbsIncidentFlux[2];   // p, s
extern Complex AbsReflectedFlux[2];  // p, s; the real part is minus the reflectance
extern int AbsProblemCount;          // energy-balance failures in this run

// 0 when the energy balance holds (within 1e-4), -1 when it fails; the first
// failure of the run writes a dump to the diagnostic log. The point is
// copied over the data set's first point, which keeps it. `prepare` readies
// the models before the point (the program's entry: the fit parameters'
// names expanded, the models prepared, the result cache spoiled unless an
// error is pending); a failed point is handed to `publish` (the program's
// entry, AbsorptionCalc of model/calc_publish.h, shows it and sets the
// error flag). The balance itself reads no error flag.
using AbsorptionPrepare = void (*)(CalcContext& cx);
int AbsorptionCalcPublishing(CalcContext& cx, Model* model, DataSet* set, const DataPoint& point,
                             AbsorptionPrepare prepare, CalcStatusPublisher publish);

// Puts the failure count back to 0 (tests).
void AbsorptionReset();
