// What the data services need of the fit's wavelength and angle lists and
// of its engine flags: the range selection marks the wavelengths its
// selected points use and sets the fit window, "expadd" adds a wavelength
// and sets the angle, the angles dialog reads and sets the angles. The fit
// owns those lists; until it registers itself here the default answers an
// empty list, adds nothing and logs once that the list is not built, so the
// data side never invents a wavelength.
#pragma once

struct DataPoint;

class FitWvlLink {
 public:
  virtual ~FitWvlLink() = default;
  // Number of listed wavelengths and entry i (Angstrom).
  virtual int Count();
  virtual double At(int i);
  // Index of the listed wavelength within the relative tolerance of w, -1
  // when none.
  virtual int Find(double w);
  // Appends w at the end (the list's own growth included); its index, -1
  // when the list cannot take it.
  virtual int Append(double w);
  // Empties the list.
  virtual void Clear();
  // The used flags and the fit window (the first and last index of the
  // selected range).
  virtual void ClearUsed();
  virtual void MarkUsed(int i);
  virtual void SetWindow(int first, int last);
  // Rebuilds the compacted list of used wavelengths from the flags.
  virtual void RebuildUsedList();
  // The angles of incidence: count, nominal i, the value the calculation
  // uses for i; SetOneAngle makes the list this one angle.
  virtual int AngleCount();
  virtual double NominalAngle(int i);
  virtual double AngleValue(int i);
  virtual void SetAngleValue(int i, double v);
  virtual void SetOneAngle(double angle);
  // The fit's weighting mode (0..18) and the conversion of a point copy
  // into the representation of that mode; false without the fit (the
  // point is then untouched).
  virtual bool FitWeighting(int& mode);
  virtual bool SetFitWeighting(int mode);
  virtual bool ToFitRepresentation(DataPoint& point);
};

FitWvlLink& FitWvls();
// nullptr puts the default back.
void RegisterFitWvlLink(FitWvlLink* link);
