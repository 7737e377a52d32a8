// Default error bars for points that arrive without them (data files whose
// lines give no error columns, generated data).
#pragma once

struct DataPoint;

// The scales of section "Fit" of the settings file: "dTrans", "dRefl" and
// "dDRUX".
struct DefaultSigmaScales {
  double dTrans = 0.01;
  double dRefl = 0.02;
  double dDrux = 0.001;
};
extern DefaultSigmaScales DefaultSigma;

// Gives point i its default error bars by the class of its type (a
// Psi/Delta bar by the current method's ellipsometer type).
void DataPointDefaultSigma(DataPoint* points, int i);
// The same with the ellipsometer type given: a caller that fills many
// points reads the method once, and may fill them on several threads.
void DataPointDefaultSigmaFor(DataPoint* points, int i, int ellipsometerType);
