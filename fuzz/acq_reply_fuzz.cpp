// The controller's reply to an acquisition (0xB010) as the program's link
// takes it apart: the input's first byte picks the firmware's reply layout
// (before 6.252, 6.252, 6.257, 6.258 with the buffer bookkeeping block) and
// how many samples the caller asks for; the rest is the reply body, loaded
// into the link's reply buffer and read by the acquisition's own receive
// path, card states, status checks and harmonic reduction. The instrument
// is set up as for a reading of 64 samples on each of four interleaved
// cards; no link is open and the system is not initialised, so nothing is
// sent.
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "hardware/acquisition/das_commands.h"
#include "hardware/acquisition/det_channel.h"
#include "hardware/link/command_link.h"
#include "hardware/link/command_link_lock.h"
#include "hardware/link/link_setup.h"
#include "hardware/mono/mono.h"
#include "hardware/psg/psg_current.h"
#include "hardware/psg/psg_measure.h"
#include "platform/sync.h"

namespace {

constexpr int kSamples = 4 * 64;

void SetUpOnce() {
  // Boxes (a size mismatch, a failed status) are answered on this thread,
  // headless.
  platform::SetUiThread(std::this_thread::get_id());
  CommandLinkLockCreate();
  PSG_Class& g = StandardPsg();
  CurrentPsgSet(&g);
  g.Timing.nscan = kSamples;
  g.Timing.fbuf = 14.88;
  g.HarmonicNorm = 18, g.HarmonicK = 19, g.HarmonicF = 20;
  g.ElementPreampsDefault();
  Mono_Class& m = MonoModelObject(0);
  m.Dual = 4 << 2;  // four slots, card 0 at offset 0
  CurMono = &m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = (SetUpOnce(), true);
  (void)ready;
  if (size < 1) return 0;
  const std::uint8_t pick = data[0];
  const int layout = pick & 3;
  HardVer6252 = layout >= 1 ? 1 : 0;
  HardVer6257 = layout >= 2 ? 1 : 0;
  HardVer6258 = layout >= 3 ? 1 : 0;
  AcqReplyLayoutSet();
  static const int kValues[4] = {0, 1, kSamples, 7};
  const int nValues = kValues[(pick >> 2) & 3];
  std::vector<double> values;

  DetChannel& channel = DetChannels()[kPsgDetChannel];
  ReplyLoadForTests(data + 1, static_cast<int>(size - 1));
  AcqBuffersReset();
  AcqReplyTake(channel, 0, nValues, nValues > 0 ? &values : nullptr, false);
  return 0;
}
