// The multichannel family's sample alignment on its detector array: the
// crosshair alignment (TqqAlign: the beam's position on the array's
// alignment channels shown live while the controller acquires without
// pause, until Escape or "hardcancel"), the Z alignment by the array's
// intensity (TqqZAlignment, through the shared ZStageAlign), the quad
// detector's remote command "hardalign" (HardAlignCommand: its settings,
// the multiplexer test loop with its "_quad" table, or an alignment) and
// "hardzalign" for the family.
//
// Threads: every routine runs on the thread of its command (the UI thread
// for the menus, the command runner for a remote command); the cancel
// flag and the cancel count are the only state another thread touches.
#pragma once
#include <atomic>

// a: 1 copies the detector set into the alignment set; crosshair: the
// crosshair and bar display; average: the average signal; showZ: the Z
// position in the intensity line; jogZ: the Z help line. 0 ended, -1 not
// initialised, -2 the set-up failed, -3 a measurement failed. maxReadings
// above 0 ends the run after that many readings (the multiplexer test's
// alignments, which no one cancels).
int TqqAlign(int a, int crosshair, int average, int showZ, int jogZ, int maxReadings = 0);
// TqqAlign as the angle bases start it: the display follows
// [Hardware] intensityalign and the Z position shows when a Z stage is fitted.
int TqqAlignForBase(int a, int jogZ, int maxReadings = 0);
int TqqAlignPrepare(int nodisplay, double pol);
int TqqAlignMeasure(int a);
int TqqAlignEnd();

// The Z alignment of the sample by the array's intensity; on the
// multiple-angle (PRUL) base the automated Z-height alignment.
void TqqZAlignment(int a);
// The automated Z-height alignment on the PRUL base: the Z stage steered
// until the spot's signal on the array's alignment channels is within the
// base's tolerance ([PRUL] AutoAlignFocus at the focusing position, else
// AutoAlignBackDet for a = 0 and AutoAlignFrontDet otherwise), at most 50
// steps; the position reached becomes the stage's alignment position.
void ZHeightAlign(int a);

// The remote command "hardalign" for the family (its reply is the remote
// reply), and the multiplexer test loop.
void HardAlignCommand();
void QuadMuxTest(int newSeries);
// The remote command "hardzalign" for the family.
void TqqHardZAlignCommand();

// The crosshair display's frame of one reading (the live plot), also
// measured by the benchmark: the bars of the four quad values, the
// crosshair at X and Y (percent), its trail and the two text lines.
struct TqqAlignView {
  int width = 640, height = 480;
  int top = 0, half = 0, centreX = 320, centreY = 240;
  double barScale = 0;
  int trailX[30] = {}, trailY[30] = {};
  int trailCount = 0, trailNext = 0;
  void Layout(int w, int h);
};
void TqqAlignDrawFrame(TqqAlignView& view, const double quad[4], double x, double y,
                       const char* line1, const char* line2);

// Set when an auto-alignment leaves the sample's height to follow: a
// manual Z stage's micrometer for the operator, or a motorised one's Z
// alignment after a tilt alignment done by hand. The focusing-probe menus
// clear it, the load lock sets it.
extern std::atomic<int> TqqAutoAlignFollowUp;

// The third diagnostic switch ("dl_align=").
extern int TqqAlignDiag;

// Back to the start (tests).
void ResetTqqAlign();
