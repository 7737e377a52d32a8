// The remote "stokesvectorset" on the current generator (psg_current.h):
// "pol=" (or "p=", default 90) and, with a retarder, "ret=" (or "r=",
// default 0) in degrees give the target (1, cos 2p cos r, sin 2p cos r,
// sin r); "sv2=", "sv3=", "sv4=" (or "s2=", "s3=", "s4=") replace its
// components. The reply reports the target and the vector reached.
#pragma once
#include <string>

#include "core/stokes.h"

void DDE_StokesVectorSet();
// The move to the command's target at wvl and its result text: 1, or 0
// without a generator.
int StokesVectorCommand(double wvl, std::string& text, double S[4], StokesVector& reached);
