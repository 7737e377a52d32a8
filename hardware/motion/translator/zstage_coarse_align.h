// The coarse Z alignment of a newly mounted sample (template
// HARD_ZSTAGECOARSEALIGN_DLG): the operator raises the active Z stage
// towards the estimated alignment position with typed positions or the
// Left and Right keys (Shift, Shift+Ctrl faster); OK moves to the typed or
// current position, never above the last alignment position.
#pragma once

class ZStageCoarseAlignDlg_Class {
 public:
  // Runs the dialog modally over the hardware window: IDOK when the stage
  // was moved by OK, 0 on Cancel (or without a present Z stage).
  int Show();
  // The position OK and Move To take: edit 203, else the current Z.
  double newPos = 0;
  int busy = 0;
};

ZStageCoarseAlignDlg_Class& ZStageCoarseAlignDialog();
