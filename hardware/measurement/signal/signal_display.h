// The live signal display of the rotating analyser: one buffer of the
// detector signal per pass, acquired over the command link, analysed (mean,
// extremes, co-added average, Fourier spectrum, the analyser harmonic's
// phase), drawn into the hardware window and, as a noise test, summarised
// over the run. A remote "hardsignal" without limits makes one measurement
// and replies its values instead.
//
// All state of a display lives in one global context, SignalDisplay; the
// settings the operator changes while it runs are the fields of ScopeDlg.
// Everything here runs on the thread of the command that started the
// display (the UI thread for the menu and keys, the command port's runner
// for its commands); the hardware window's keys reach a running display
// only through the atomic requests below, polled once per pass.
#pragma once

#include <array>
#include <atomic>
#include <complex>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/base_dialog.h"
#include "core/running_stats.h"
#include "platform/draw/display_list.h"

// ---- program-wide values of the command (kept from one display to the
// next) ----
extern int useb;               // nonzero: this display; zero: the classic one
extern int classic_autoscale;  // the Shift key at the menu command ("Detailed")
extern int noscan;             // acquire on the first pass only
extern int nodraw;             // speed test: acquire without drawing
extern int speed;              // passes of the speed test (0: none)
extern double speed_t0, speed_time;
extern int classic_spectrum;  // nonzero: record the spectrum page
extern double phase_ref;      // reference phase of the analyser harmonic

// Requests of the hardware window's keys while a display runs.
extern std::atomic<int> key_restart;    // Space
extern std::atomic<int> key_next_mode;  // Shift+Space
extern std::atomic<int> key_settings;   // Ctrl+Alt+Shift+S

// The display settings the Scope Display dialog edits; the display reads
// them on every pass, so a value chosen in the dialog takes effect at once
// and stays until the program ends.
struct ScopeDlg_Settings {
  int detector = 0;
  int display_mode = 1;  // 1 current, 2 co-add, 3 both, 4 stats graph, 5 stats table
  int spectrum_on = 0;
  int spectrum_view = 0;
  int spec_normalized = 0;
  int spec_coadd_rms = 0;
  int spec_coadd_sig = 0;
  int fnorm = 18;
  int fmax = 50;
  int shuttered = 0;
  int data_to_exp = 0;
  int noise_test = 0;
  int max_pts = 999999;
  double max_time = 999999.0;
  int show_bkgd = 0;
  int show_sig_stats = 0;
  int show_spec_stats = 0;
  int bkgd_req = 0;
  int restart_req = 0;
  int gain_sel = 100;  // 100 automatic, else a gain index
  int detailed_sel = 0;
  int extract_fc = 0;
  int extract_offset = 0;
  int extract_step = 1;
  int scope_mode = 0;  // start the display with the dialog
  // The dump files' switches: the buffer and the spectra of every
  // measurement, their averages and deviations at the end of a run.
  int dump_buf_t = 0;
  int dump_buf_avestd = 0;
  int dump_spec_t = 0;
  int dump_spec_avestd = 0;
};

// The Scope Display dialog ("DRUX_SCOPE_DLG"), whose object is at the same
// time the store of the settings above.
class ScopeDlg_Class final : public BaseDialog_Class, public ScopeDlg_Settings {
 public:
  ScopeDlg_Class();
  int BaseDialog_ExchangeAll() override;
  int BaseDialog_InitDisplay() override;
  int BaseDialog_Validate() override;
  int DialogWM_INITDIALOG_Local() override;
  int DialogProcess(int control_id, int notification) override;
  int DialogDisplayFinish(INT_PTR display_result) override;
  // Couples "Extract FC Spectrum" with "Detailed" and the spectrum views.
  int ExtractionSwitch(int from_control);
  // The analyser harmonic h0 of the generator in use: "Fnorm" h0 and
  // "Fmax" 2 h0 (at least 20) when "Fnorm" differs from it.
  void FollowHarmonic(int h0);

 private:
  std::vector<std::string> gain_texts_;
  ScopeDlg_Settings at_open_;  // what the dialog opened with
  int revs_at_open_ = 0;
};
extern ScopeDlg_Class ScopeDlg;

// A screen point list and a drawn curve: what a pass drew of one curve.
struct PointArray {
  std::vector<std::int32_t> x, y;
  std::size_t size() const { return x.size(); }
};
// Resizes keeping the first points, new points at (0, 0); 0, or -1 when
// the size was not reached.
int PointArray_Resize(PointArray& a, std::size_t n);

struct SignalTrace {
  int tag = 0;
  PointArray prev_points;  // what the previous pass drew
  PointArray points;       // what this pass draws
  int style = 0;           // 0 crosses, 1 polyline, 2 both
  std::uint32_t erase_color = 0xFFFFFF;
  std::uint32_t color = 255;
};

// The plot rectangle in the hardware window's client coordinates, and the
// frame being recorded for it.
struct SignalSurface {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width = 0, height = 0;  // the client area
  double line_height = 16;    // of the window's text
  void* dc = nullptr;         // the recording device context of the frame
  std::size_t frame_ops = 0;  // entries of the last frame handed on
};

// Running mean and mean squared deviation of a sequence of arrays, about
// the running mean (Welford's update): no cancellation however large the
// values are against their spread. var()[i] is the deviation's square
// over n samples.
struct RunningArrayStats {
  std::vector<double> mean, var;
  int n = 0;
  // Adds one array (a size change starts afresh).
  void Add(const std::vector<double>& x);
  void Clear() {
    mean.clear();
    var.clear();
    n = 0;
  }
  double Sd(std::size_t i) const;
};

class SignalDisplay_Class {
 public:
  SignalDisplay_Class();

  // ---- options and set-up ----
  void ResetOptions();
  // Reads the option words of the running remote command (nothing
  // outside one). Options that are not numbers or out of their range are
  // refused: an error box (the reply "Error: ..." during a remote command)
  // and -1, with nothing applied to the instrument.
  int ParseOptions();
  int ApplyGain();
  int SizeBuffers();

  // ---- the run ----
  void RunReset();
  void RunFree();
  int Acquire();
  int BufferStats();
  int ExtractSpectrum();
  int RecordHarmonics();
  int StatsText(const char* separator);
  int StatusText();
  int Measure();
  int ResultText(const std::string& prefix, std::string& out) const;
  // The dump files in the program folder's "scope" folder: opened per
  // kind (per measurement, averages), written and closed. A folder or file
  // that cannot be made is told once per display; the display goes on.
  int OpenDumpFiles(int per_measurement, int averages);
  int CloseDumpFiles(int per_measurement, int averages);
  int DumpLines();
  int DumpAveStd();
  int Loop(int detailed_switch, int time_limit);

  // ---- drawing ----
  int SurfaceBegin();
  int SurfaceEnd();
  int ResetTraces();
  int FitTables();
  int BuildCurve(int a, const std::vector<double>& source);
  int DrawSignal();
  int DrawSpectrumStd();
  // The Stats Graph: each sample's deviation over the co-added buffers.
  int DrawStatsGraph();
  // The spectrum page, logarithmic: current, average or both by the
  // settings; -1 with its message when there is nothing to draw.
  int DrawSpectrum();
  int DrawLevels(int stock_pen, double yscale, double step);
  int SurfaceText(double x, double y, const std::string& text);
  // Publishes the frame recorded for this pass to the hardware window.
  void FramePublish();

  int detailed = 0;
  std::vector<double> buf;       // latest buffer, AD units
  std::vector<double> buf_norm;  // (buf - buf_mean) / gain
  RunningArrayStats buf_stats;   // running mean and spread of buf_norm
  std::vector<double> buf_ave_disp;
  std::vector<double> bkgd_norm, bkgd_disp;
  PointArray sample_pos;
  std::vector<double> plot_y;
  std::vector<SignalTrace> traces_sig, traces_fit;
  // The spectrum of the current buffer and of the co-added one, and their
  // statistics over the run (upper case raw, lower case normalised).
  std::vector<std::complex<double>> FC_now, FC_coadd, fc_now, fc_coadd;
  std::vector<double> MAG_now, MAG_coadd, mag_now, mag_coadd;
  RunningArrayStats FC_re_stats, FC_im_stats, MAG_stats;
  RunningArrayStats fc_re_stats, fc_im_stats, mag_stats;
  std::vector<int> fit_harmonics;
  std::vector<double> fit_a, fit_b;
  std::vector<std::vector<std::complex<double>>> fit_tables;
  double full_scale = 4096.0;
  double mid_scale = 2048.0;
  SignalSurface surface;
  int tesmorhack = 0;
  double pol_phase = 0;
  int sttrthz = 0;
  double wvlsttr = 100000.0;
  int gain_opt = -1, fastgain_opt = -9999;
  FourierStats_Class fstats;
  RunningStats_Class noise_a_stats, noise_b_stats;
  int n_meas = 0;
  int max_meas = 50000;
  int rawdata = 0;
  int parsing = 0;
  int overload = 0;
  double phase = 0;
  int fullbuffer = 0, iistepset = 0, iioffsetset = -1, iicardset = -1, mux = -1, card = 0;
  double x_scale = 1, y_scale = 1, auto_gain = 1, auto_mid = 0, x_margin = 0, y_offset = 0,
         plot_mean = 0;
  double buf_min = 0, buf_max = 0, ave_min = 0, ave_max = 0, disp_max = 0, disp_min = 0;
  double inv_n = 0;
  double p2p_mv = 0, p2p = 0;
  int n_coadd = 0, n_spec_coadd = 0;
  std::uint32_t t_run_start = 0, t_run_end = 0;
  int n_meas_shown = 0;
  int n_pts = 0;
  int fixedslit = 0;
  int spectrum_lastnorm = 0;
  std::complex<double> lastnorm_now{1, 0}, lastnorm_coadd{1, 0};
  double buf_mean = 0;
  int n_pass = 0;
  double grid_prev_scale = 0, grid_prev_step = 0;
  int mode_prev = 0;
  std::string txt_mono, txt_overload, txt_rawdata, txt_ii, txt_status, txt_log;
  std::uint32_t t_after_meas = 0, t_run_start2 = 0;
  int erase_req = 0, reset_req = 0;
  int first_pass = 0;
  int spectrum_prev = 0;
  int recorded_first = 0;  // the recording's first pass prepared the set
  // The mean spectrum normalised (by its own reference harmonic, or the
  // kept one) and its magnitudes.
  std::vector<std::complex<double>> fc_norm_ave;
  std::vector<double> mag_norm_ave;
  std::complex<double> lastnorm_ave{1, 0};
  // The recording's reference phases (degrees) of the first measurement,
  // normalised and raw, per harmonic.
  std::vector<double> phase_ref_a, phase_ref_b;
  // The six dump files and their names (empty while closed).
  std::FILE* file_buf_t = nullptr;
  std::FILE* file_buf_avestd = nullptr;
  std::FILE* file_spec_normed_t = nullptr;
  std::FILE* file_spec_normed_avestd = nullptr;
  std::FILE* file_spec_unnormed_t = nullptr;
  std::FILE* file_spec_unnormed_avestd = nullptr;
  std::string name_buf_t, name_buf_avestd, name_spec_normed_t, name_spec_normed_avestd,
      name_spec_unnormed_t, name_spec_unnormed_avestd;
  int dump_failure_told = 0;      // a dump that could not be made was told
  int use_scope_dlg = 0;          // the Scope Display dialog is in use
  int spectrum_view_changed = 0;  // the spectrum page's decades start afresh
  // The decades the spectrum page shows (log10), widened pass by pass
  // until the view changes.
  double spec_lo = -9.0, spec_hi = -9.0;
  int spec_decades = 5;
};

extern SignalDisplay_Class SignalDisplay;

// ---- the classic display ----
extern int spectrum_maxfc;               // harmonics of the spectrum page
extern double spectrum_unnormedscale;    // the spectrum page's scale when not normalised
extern double lastnorm_re, lastnorm_im;  // the last normalising harmonic
extern int phase_ref_pending;            // the next measurement's phase becomes phase_ref
// The spectrum page's normalised harmonics of the last pass.
struct ClassicSpectrum {
  std::vector<double> a, b;
};
extern ClassicSpectrum ClassicLastSpectrum;
// The classic loop: a noise test for a nonzero time (records bounded by
// noise_max), else the signal or spectrum page until cancelled.
int SignalClassicLoop(double noise_time, int noise_max);
// The classic noise test's autocorrelation table: for lags j = 1 .. n/40 - 1
// (none below 81 records) the mean product of the deviations from the mean
// over the n - j pairs (k, k + j), over the variance, of each of the five
// values of a record (A2, B2, DC, Mag2, Ph2); one row per lag,
// "\t%5d\t%5d\t%7.4f\t%7.4f\t%7.4f\t%7.4f\t%9.3f" (pairs, lag, the five).
std::vector<std::string> SignalAutoCorrelationRows(
    const std::vector<std::array<double, 5>>& records);
// The reduction of the current raw point (nothing while not calibrated)
// and the analyser harmonic's phase, as every pass makes them.
void SignalReducePoint();
double SignalAnalyserPhase(int tesmorhack, double* pol_phase);
// Raw-data mode 1 or 2: entries 7 and 9 of the controller's raw harmonic
// table, each times 1000, become the current raw point's coefficient 0 (at
// the reference harmonic) and coefficient 1 (at the analyser harmonic) and
// its main harmonic, raw and "normalised" alike. Other modes do nothing.
void SignalRawDataPoint(int rawdata);

// The signal display command: the noise time in seconds (0 the plain
// display, above 0 a timed noise test, below 0 the display recording each
// measurement into the current data set for that many seconds). Its
// result is ignored by the callers.
int DruxSignal(int noise_time);
// The remote "hardsignal".
void DDE_HardSignal();
// The hardware menu's "&Display Signal" (8013): Shift held gives the
// detailed display.
void SignalMenuCommand(int shift_held);
// The hardware window's key chords Ctrl+Alt+Shift+S and +B while no
// operation runs.
void SignalKeyChord(char key);

// The statistics text of a set of measurements (separator before each of
// its six lines), as SignalDisplay_StatsText forms it.
std::string SignalStatsText(const FourierStats_Class& s, int n, int revs, double wvl, double slit1,
                            double slit2, const std::string& ii, const std::string& rawdata,
                            const char* separator);

// Back to the start (tests).
void SignalDisplay_ResetForTests();
