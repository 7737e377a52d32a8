// Conversion between the Drude parameters of a free-carrier absorption
// (resistivity rho in Ohm*cm, scattering time tau in fs) and the carrier
// parameters (concentration N in cm^-3, mobility mu in cm^2/(V*s)), for an
// effective mass m in units of the electron mass:
//   N = m*m_e/(e^2*rho*tau),  mu = 1/(N*rho*e),  tau = mu*m*m_e/e.
#pragma once

void DrudeToCarriers(double rho, double tau, double mass, double& n, double& mu);
void CarriersToDrude(double n, double mu, double mass, double& rho, double& tau);
