// The point-by-point fits' own state that other subsystems read: the number
// of expanded parameters per column of the point-by-point store (the rows
// before the MSE row). The fits themselves set it when they fill the store.
#pragma once

extern int PtByPtParmCount;
