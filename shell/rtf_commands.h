// The remote keywords of the report windows (reports/rtf_window.h): each
// reads its keys from the running line and writes its reply to DDE_Return.
#pragma once

void DDE_RtfDdeOff();
void DDE_RtfCreate();
void DDE_RtfRelease();
void DDE_RtfClose();
void DDE_RtfPick();
void DDE_RtfSave();
void DDE_RtfClear();
void DDE_RtfHide();
void DDE_RtfMaximize();
void DDE_RtfShow();
void DDE_RtfTableWidth();
void DDE_RtfNewTable();
void DDE_RtfTable1();
void DDE_RtfTable2();
void DDE_RtfTable3();
void DDE_RtfTable4();
void DDE_RtfTable5();
void DDE_RtfTable();
void DDE_RtfMargins();
void DDE_RtfAppendMode();
void DDE_RtfInsertMode();
void DDE_RtfEnd();
void DDE_RtfTop();
void DDE_RtfTextNl();
void DDE_RtfText();
void DDE_RtfNl();
void DDE_RtfTab();
void DDE_RtfTime();
void DDE_RtfPage();
void DDE_RtfFont();
void DDE_RtfNormal();
void DDE_RtfBold();
void DDE_RtfItalic();
void DDE_RtfUnderline();
void DDE_RtfSuper();
void DDE_RtfSub();
void DDE_RtfLeft();
void DDE_RtfRight();
void DDE_RtfCenter();
void DDE_RtfFit();
void DDE_RtfMod();
// The graph picture (graphcopy's keys, 10 cm) pasted into the report.
void DDE_RtfGraph();
