/*
 * Converts by closed formulas, with the unit scaling folded into the constants; the inputs divide,
 * so they must be nonzero.
 */
#include "core/drude_carriers.h"

namespace {
constexpr double kElementaryCharge = 1.60218e-19;   // C
constexpr double kCarrierFactor = 3.548916364675738e18;  // m_e/e^2 in cm^-3 * Ohm*cm * fs
constexpr double kTimeFactor = 0.5686002821156175;       // m_e/e in fs * V*s/cm^2
}  // namespace

void DrudeToCarriers(double rho, double tau, double mass, double& n, double& mu) {
  // For rho = 1e-3, tau = 10, mass = 1: n is about 3.55e20 and mu about 17.6, which
  // CarriersToDrude turns back into tau = 10.
  n = kCarrierFactor * mass / (rho * tau);
  mu = 1.0 / (n * rho * kElementaryCharge);
}

void CarriersToDrude(double n, double mu, double mass, double& rho, double& tau) {
  rho = 1.0 / (n * mu * kElementaryCharge);
  tau = mu * mass * kTimeFactor;
}
