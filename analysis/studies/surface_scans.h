// Surfaces over a grid of one or two expanded fit parameters that are left
// in a generated data set: the remote "msesurface" (the merit at every grid
// point, each point a fit of no iterations) and the BARC surface (a fixed
// test surface (i - 10)^2 (j - 10)^2 over the grid indices, fit window
// command 5028).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/studies/surface_grid.h"
#include "core/base_dialog.h"

// The remote "msesurface": no arguments; the reply stays "OK" unless an
// error box was shown.
void DDE_MseSurface();

// The settings of the BARC surface ("Settings For BARC Surface
// Generation").
class BarcSurfaceDlg_Class : public BaseDialog_Class, public SurfaceGrid {
 public:
  BarcSurfaceDlg_Class();
  int BaseDialog_InitDisplay() override;

  double progress = 0.0;  // share of parameter-1 rows done
};
extern BarcSurfaceDlg_Class BarcSurfaceDlg;

// 1 when the run went through (also when nothing was stored), 0 on every
// error and on Cancel.
int BarcSurface_Run();

// The entries of a parameter combo box: "%s = %.5g" of every uncoupled
// expanded parameter with its index as the value, after "None" (-1) when
// asked.
void StudyParmChoices(bool withNone, std::vector<std::string>& texts, std::vector<int>& values);
