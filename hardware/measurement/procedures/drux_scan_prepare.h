// The ellipsometric scan's preparation before any hardware moves: the reset
// of its flags, the checks that refuse a scan (not initialised, not
// calibrated, goniometer override, a changed windows configuration, a
// dynamic fit without fit parameters), the questions about the data already
// measured and the time base, the remote options and the auto-save file.
// Every step returns 0 to go on, or -1 when the scan ends (its message
// shown, or the user cancelled); nothing is measured or deleted here.
#pragma once

// Scan kinds: 0 standard, 1 translator, 2 dynamic, 3 time-marked rotator.
// The kind's title in status texts and box titles ("Unknown Scan#4" and #5
// for the table's spare entries; kinds outside 0..5 are Unknown too).
const char* DruxScanTitle(int kind);

// Step 1: the limits and flags every scan starts from.
void ScanPrepareReset();
// Steps 2 to 4: initialised, fine-calibrated with a calibrated detector
// selected, the sample stage free to move; then the switch configuration of
// the current angle is activated.
int ScanPrepareChecks();
// Step 5 (only without a remote command, with points in the current set):
// append to or replace the set; kind may become 3.
int ScanPrepareExistingData(int& kind);
// Step 7: a remote command's options ("report", the scan options); the
// scan's style becomes kind. Interactively the scan settings dialog runs
// (through the hardware port); its Cancel, or no dialog, ends the scan.
int ScanPrepareOptions(int kind);
// Step 8 (interactive, after the dialog): a scan that cannot append to the
// current set asks to replace it instead.
int ScanPrepareAppendCheck(int kind);
// Step 9 (dynamic and time-marked styles): whether the time stamps continue
// the last time base (1) or restart from 0 (0).
int ScanPrepareTimeBase(int& continueTimeBase);
// Steps 10 and 11: the windows configuration at both ends of the angle
// range against the last calibration's; the purge check off where the
// attachment verifies the purge itself.
int ScanPrepareWindows();
// Step 12: from the menu the auto-save file is asked (below); remotely it
// gets ".dat" when its name has no '.'.
int ScanPrepareAutoSave();
// The auto-save file of a scan started from the menu: the data-file dialog
// proposes the set's name (".dat" added to a name without one), then the
// set's comment dialog; 0, or -1 when cancelled (the scan then ends).
int ScanAutoSaveFileAsk();
// Step 16: a dynamic scan that fits every cycle needs fit parameters.
int ScanPrepareDynamicFit(int kind);

// Steps 1 to 12 and 16 in order (13 to 15 belong to the scan list); kind and
// continueTimeBase as above.
int DruxScanPrepare(int& kind, int& continueTimeBase);
