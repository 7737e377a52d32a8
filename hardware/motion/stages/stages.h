// The small stored-position motors that put an optical element into the
// beam or take it out: the beam splitter of the dual-beam reference path
// ("DualBeam"), the source-selection stages in front of the monochromator
// ("MonoSource", "MonoSource2") and the quad-detector stage ("QuadMotor").
// Each may be motorised (mode > 0), manual (mode 0: the operator moves it
// when told, the program trusts the answer) or not fitted (mode < 0).
// Every object's name is its section of hardware.cnf.
#pragma once
#include <string>

#include "hardware/motion/motor_au.h"

class DualBeamMotor_Class : public BasicMotorAUSPWV_Class {
 public:
  DualBeamMotor_Class(const char* name, int offA, int offB, int offC, int offD);
  int BasicMotorResetLocal() override;
  // Out of the beam: only with the whole system initialised.
  virtual int ShimBack(const char* prompt, int urgent);
  // Into the beam: the upper ends of both ranges.
  virtual int ShimForward(const char* prompt, int urgent);
  // "RefBeamSplitter  X = ..." and a line break, when motorised and a
  // diagnostic switch asks for it.
  virtual void StatusLine(std::string& text);
};

class MonoSourceMotor_Class : public BasicMotorAUSPWV_Class {
 public:
  MonoSourceMotor_Class(const char* name, int sourcenumber, int offA, int offB, int offC, int offD);
  int BasicMotorResetLocal() override;
  // A motorised stage with backlash 10 on the default range has its home 10
  // steps lower.
  int BasicMotorConfigLocal() override;
  // Switch the alternate source off (out of the beam) or on.
  virtual int ShimBack(const char* prompt, int urgent);
  virtual int ShimForward(const char* prompt, int urgent);
  // "NAME  X = ..." and a line break, as the beam splitter's.
  virtual void StatusLine(std::string& text);

  int sourcenumber;  // 1 or 2, shown in the prompts
};

class QuadMotor_Class : public BasicMotorAUSPWV_Class {
 public:
  QuadMotor_Class(const char* name, int offA, int offB, int offC, int offD);
  int BasicMotorResetLocal() override;
  int BasicMotorConfigLocal() override;
  // The full configuration, then the hardware menu's flag.
  void QuadConfigFlag();
  int ShimBack();
  int ShimForward();
  void StatusLine(std::string& text);

  // The tilt alignment's search words: 15, 31, the coarse step, the fine
  // step twice and 0.
  int searchWords[6] = {0, 0, 0, 0, 0, 0};
};

DualBeamMotor_Class& DualBeam();
MonoSourceMotor_Class& MonoSource();
MonoSourceMotor_Class& MonoSource2();
QuadMotor_Class& QuadMotor();

// The hardware initialisation's steps for these motors: the source stages
// and the beam splitter configured and registered (before the
// monochromator), the quad stage after the sample positioners, and the
// homes of a stage whose position is not valid at the end.
void SourceStagesAndBeamSplitterConfig();
void QuadStageConfig();
void StagesHomeWhereNotValid();
// The status lines of the quad stage, the source stage and the beam
// splitter, in the hardware status text's order.
void StagesStatusText(std::string& text, int which);

// Back to the start (tests): fresh objects.
void ResetStages();
