// The remote command "irpath": the elements of an infrared beam path (a
// source, free paths, apertures, focusing mirrors, loss elements, a
// detector) and an estimate of the share of the source's signal that reaches
// the detector. Each command adds or edits one element; "process" follows
// the beam through the list and logs a table to "diagnose.log".
#pragma once

#include <cstdint>
#include <vector>

struct IrPathItem {
  std::int32_t type;   // 0 info, 1 point source, 2 free path, 3 aperture,
                       // 4 focusing mirror, 5 thruput, 6 detector, 7 source beam
  double diameter;     // aperture, mirror or beam diameter, or a size, mm
  double distance;     // free path before the element, mm
  double signal;       // source signal
  double focallength;  // mm
  double thruput;      // transmission or reflection factor
  double halfangle;    // half angle of a source beam, degrees
};
void IrPathItem_Init(IrPathItem& item);

class IrPath {
 public:
  // Adds or edits the element the running command's arguments name, and
  // processes the path when "process" is given.
  void IrPathCommand();
  // Follows the beam through elements 0 .. item.
  void process();

  std::int32_t item = 0;
  std::int32_t capacity = 100;
  std::vector<IrPathItem> items;  // created by the first command
  double diameterscale = 25.4;    // entered diameters to mm
  double distancescale = 25.4;    // entered distances and focal lengths to mm
  double imagescale = 1.0;        // entered sizes to mm
  // The beam.
  double Dist = 0.0;
  double Signal = 0.0;
  double Diameter = 0.0;
  double HlfAng = 0.0;
  double ImgPos = 0.0;
  double ImgSize = 0.0;
  double FPos = 0.0;
  double FDia = 0.0;
  std::int32_t FMode = 0;  // 1 diverging from a point, 0 collimated, -1 converging
  std::int32_t beamDefined = 0;

 private:
  void Row(const char* label, const char* suffix) const;
  void Source(const IrPathItem& e);
  void SourceBeam(const IrPathItem& e);
  void FreePath(const IrPathItem& e);
  void Aperture(const IrPathItem& e);
  void Focus(const IrPathItem& e);
  void Thruput(const IrPathItem& e);
  void Detector(const IrPathItem& e);
};

// The program's one path, created by the first "irpath" command.
IrPath& TheIrPath();
void IrPath_ResetForTests();

// The interpreter's handler of "irpath": the command on the program's path.
void IrPathCommand();
