// The Z alignment's state object: the shared display operations and the
// spectroscopic family's measurement and optics.
#include <algorithm>
#include <string>

#include "core/hardware_state.h"
#include "core/scalar_functions.h"
#include "core/str_utils.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/hardware_window.h"
#include "hardware/link/sys_init.h"
#include "hardware/link/simulation_config.h"
#include "hardware/measurement/align/align_procedure.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_fitter.h"
#include "hardware/acquisition/det_channel.h"
#include "hardware/psg/psg_measure.h"
#include "platform/draw/gdi.h"
#include "platform/ui/window.h"

void AutoAlignState::DisplayBegin() {}
void AutoAlignState::DisplayEnd() { HardwareLivePlotClear(); }
// The signal trace on the hardware window's live plot, repainted at every
// reading: its vertical scale from the largest of the last five values on
// a grid that suits their size, its length the count up to the next ten.
void AutoAlignState::DrawPlot() { DrawPlotAndText(std::string()); }

// The same with a text above the trace, one line of it per text line: the
// lamp adjustments show their status there, since the hardware window's
// status line is not theirs.
void AutoAlignState::DrawPlotAndText(const std::string& header) {
  if (traceCount <= 0) return;
  float largest = 0;
  for (int i = std::max(0, traceCount - 5); i < traceCount; ++i)
    largest = std::max(largest, trace[i]);
  const double M = largest;
  const double g = M < 0.01  ? 0.001
                   : M < 0.1 ? 0.01
                   : M < 1   ? 0.05
                   : M < 3   ? 0.1
                   : M < 10  ? 0.5
                             : 1;
  const double bottom = GridStepDown(0.8 * M, g);
  double top = GridStepUp(1.1 * M, g);
  if (top <= bottom) top = bottom + g;
  const int length = std::max(10, (traceCount + 9) / 10 * 10);
  HWND hw = HardwareWindowHandle.load();
  RECT client{0, 0, 640, 480};
  if (hw != nullptr) platform::GetClientRect(hw, &client);
  const int width = std::max(1, static_cast<int>(client.right - client.left));
  const int height = std::max(1, static_cast<int>(client.bottom - client.top));
  const int upper = 40;
  platform::HDC dc = platform::CreateRecordingDC(width, height, 96);
  for (int i = 0; i < traceCount; ++i) {
    const double v = std::clamp((trace[i] - bottom) / (top - bottom), 0.0, 1.0);
    const int x = i * (width - 1) / std::max(1, length - 1);
    const int y = height - 1 - static_cast<int>(v * (height - 1 - upper));
    if (i == 0)
      platform::MoveToEx(dc, x, y, nullptr);
    else
      platform::LineTo(dc, x, y);
  }
  int row = 2;
  for (std::size_t at = 0; at < header.size();) {
    std::size_t end = header.find('\n', at);
    if (end == std::string::npos) end = header.size();
    if (end > at) platform::TextOut(dc, 4, row, header.c_str() + at, static_cast<int>(end - at));
    row += 16;
    at = end + 1;
  }
  HardwareLivePlotShow(platform::DisplayListOf(dc));
  platform::DeleteDC(dc);
}
void AutoAlignState::DrawText(const std::string& /*text*/, double /*textScale*/) {}

void AutoAlignState::PrepareInstructions(int k) {
  static const char* const kTitles[4] = {"Sample Z-Axis Alignment", "Focusing Probe Alignment",
                                         "Monochromator Xe-Lamp Alignment",
                                         "Monochromator D2-Lamp Alignment"};
  title = kTitles[std::clamp(k, 0, 3)];
  status = "Preparing system ...                    ";
}

void AutoAlignState::StatusText(std::string* line) {
  if (line != nullptr)
    *line = StrPrintf("Intensity=%.3f", traceCount > 0 ? trace[traceCount - 1] : 0.0f);
}

int DruxAutoAlignState::MeasureIntensity(int revolutions) {
  std::fill(std::begin(measured), std::end(measured), 0.0f);
  SettleWait(2);
  PSG_Class* psg = CurrentPsg();
  if (psg == nullptr) return 0;
  MeasWithOverload(DetChannels()[kPsgDetChannel], revolutions);
  measured[0] = static_cast<float>(CurPoint_DC());
  LastAlignSignal = measured[0];
  return 0;
}

int DruxAutoAlignState::MeasurePrepare() {
  // DruxPrepareZAlign: the kind's angle, wavelength, slit and polarizer;
  // what it changes is kept and put back by AcquireStop on every way out.
  const AlignKindSettings& row = AlignSettings(kind);
  saved = SavedOptics{};
  saved.valid = 1;
  if (row.aoi > 0) {
    HardwareStatusText("Setting angle of incidence ...                  ");
    if (AngleBase_Class* base = CurrentAngleBase();
        base != nullptr && base->AngleSet(row.aoi, 0, 0) != 0)
      return 1;
  }
  if (Mono_Class* mono = CurMono) {
    saved.wvl = mono->MonoWvlGet();
    saved.slit = mono->curslit;
    if (row.wvl >= 0) {
      HardwareStatusText("Setting wavelength ...                  ");
      SettleWait(2);
      mono->Wvl(static_cast<float>(row.wvl));
    }
    HardwareStatusText("Setting monochromator slits ...                  ");
    mono->MonoSlitWidthSet(mono->SlitSet);
  }
  if (PSG_Class* psg = CurrentPsg(); psg != nullptr && row.pol > -900) {
    saved.polarizer = psg->PolAzimuth();
    HardwareStatusText("Setting polarizer ...                  ");
    psg->PolMoveTo(psg->Polarizer.ps + row.pol);
  }
  opticsRef = opticsNow = 0;
  HardwareStatusText(std::string(45, ' '));
  return 0;
}

void DruxAutoAlignState::AcquireStop() {
  // DruxEndZAlign: the optics as the alignment found them.
  if (saved.valid == 0) return;
  saved.valid = 0;
  if (notinitall() != 0) return;
  if (PSG_Class* psg = CurrentPsg(); psg != nullptr && saved.polarizer > -999)
    psg->PolMoveTo(psg->Polarizer.ps + saved.polarizer);
  if (Mono_Class* mono = CurMono) {
    if (saved.slit > 0) mono->MonoSlitWidthSet(saved.slit);
    if (saved.wvl >= 0) mono->Wvl(static_cast<float>(saved.wvl));
  }
}
void DruxAutoAlignState::IntensityKeep() { opticsNow = opticsRef; }

void DruxAutoAlignState::StatusText(std::string* line) {
  Mono_Class* mono = CurMono;
  slitText = mono != nullptr ? StrPrintf("Slit=%.0f\xC2\xB5m, ", mono->curslit) : std::string();
  PSG_Class* psg = CurrentPsg();
  if (line != nullptr)
    *line =
        StrPrintf("Sig=%.3f, %sGain=%.0f, Pol=%.1f", traceCount > 0 ? trace[traceCount - 1] : 0.0f,
                  slitText.c_str(), CurPoint_Gain(), psg != nullptr ? psg->PolAzimuth() : 0.0);
}
