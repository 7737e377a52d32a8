// Small remote commands the interpreter answers itself: queries and settings
// of data sets, models and the program. Each reads its keys from the running
// line and writes its reply to DDE_Return.
#pragma once

void DDE_ExpScale();
void DDE_ExpAngles();
void DDE_ExpComment();
void DDE_GenComment();
void DDE_LogFile();
void DDE_DLogFile();
void DDE_Spy3File();
void DDE_LayerOptConst();
void DDE_LayerThick();
void DDE_LayerName();
void DDE_TickGet();
void DDE_ExpDelete();
void DDE_GenDelete();
void DDE_CurrentLayer();
void DDE_CurrentModel();
void DDE_MsgBox();
void DDE_KillZolta();
void DDE_ShiftWvlAng();
void DDE_GraphTitle();
void DDE_GraphXLabel();
void DDE_GraphY1Label();
void DDE_GraphY2Label();
