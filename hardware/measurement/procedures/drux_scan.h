// The ellipsometric scan: the checks and options of its preparation, the
// hardware started, the scan list built, the data set prepared, the passes
// over the list with a point measured and recorded at every entry (dynamic
// scans repeat the pass as time-stamped cycles until a limit or a cancel),
// and the wrap-up with its messages and the final save. Runs on the thread
// of the command that started it; "hardcancel" stops it between points.
#pragma once

// Scan kinds: 0 standard, 1 translator, 2 dynamic, 3 time-marked rotator.
// Kinds 1 and 3 move the sample translator over the map (kind 3 over its
// second coordinate only) and are refused without a translator.
void DruxScan(int kind);
// What a scan ended by the loss of the hardware initialisation says: logged
// (with an error reply unless the reply is one already) during a remote
// command, else a box.
void ScanLostInitMessage();

// The remote commands "spectroscan" (kind 0) and "dynoscan" (kind 2). The
// reply stays "OK", or carries "Scan finished after %d cycles" or the
// error that ended the scan.
void DDE_SpectroScan();
void DDE_DynoScan();

// Purge check during a scan (the load lock's, with the scan's own check
// wavelength and target): 0 when the purge is good or nothing is checked.
int WaitForPurgeDuringScan(int wait);

// How often the live graph is refreshed while points arrive: at most once
// in this many milliseconds, and once when the scan ends, so a long scan
// never sorts its whole set at every point.
inline constexpr unsigned kScanGraphRefreshMs = 250;

// The scan's per-point bookkeeping after a point was recorded (the graph
// refresh throttled as above; the capacity kept 1000 points ahead): 0 to
// go on, -1 when the data set cannot grow ("Maximum # of data points
// exceeded", the cancel flag set). The benchmark drives it directly.
int ScanAfterPoint(int appended);
// The graph refresh still owed by the throttle, done now (end of a scan).
void ScanGraphFlush();
