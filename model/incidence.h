// Incidence terms of the point being computed (cosine of the angle, the
// squared in-plane wave-vector component, the normal component per medium),
// the carrying of an angle from a coupling medium into the ambient, and the
// ray geometry of a prism at minimum deviation.
#pragma once

#include "core/complex.h"
#include "model/calc_context.h"

class LayerBase;

// The terms themselves (CosIncidence, AmbientEps, InPlaneTerm and
// IncidenceMediumLayer) are in the calculation context.

void SetIncidenceAngle(double angleDeg);
// Cosine and sine of an angle in degrees, through the context's memo.
void IncidenceCosSin(double angleDeg, double* cosine, double* sine);
// sqrt(eps - InPlaneTerm): the branch with a non-negative imaginary part for
// almost real arguments, else the principal root.
Complex CalcKz(Complex eps);
// The angle in the ambient of an angle given in the incidence medium.
double AngleFromIncidenceMedium(double angleDeg);

// (The prism geometry of the last incidence through a prism is the
// context's: CalcCx().PrismGeometry, model/calc_context.h.)

double PrismGeometry_Deviation(double apex, double incidence, double epsOut, double epsPrism);
double PrismGeometry_Angles(double apex, double incidence, double epsOut, double epsPrism,
                            int type, double beamOffset, double lateralOffset, double detArm,
                            double divergence, double plateThickness, double plateIndex);
void PrismRayPositions();
