/*
 * Tests digital and analog I/O cards by writing values to one card, reading them back through
 * another and logging each comparison to a report in the program folder. CardCommand takes the two
 * addresses from the remote command, establishes the service link, runs IoCardTest or AdCardTest
 * and turns the result into the reply text: 0 is a pass, 1 a failure, -1 no report file. Both
 * tests look at the fuse bits first and carry on after a mismatch, so one report shows all the
 * differences found. The cards must be wired to each other for the values to come back.
 */
#include "hardware/link/service/card_tests.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <cstdlib>

#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/str_utils.h"
#include "hardware/link/digital_io.h"
#include "hardware/link/service/file_transfer.h"
#include "platform/program_folder.h"
#include "remote/dde_args.h"

namespace {

constexpr int kInternalBoard = 664;  // takes its control word at 667, no fuse byte
constexpr int kOtherBoard = 656;     // no fuse byte either

// The 24-bit patterns of the digital test: a walking one, all zeros, the two
// alternations, a walking zero, all ones.
int Pattern(int i) {
  if (i < 24) return 1 << i;
  if (i == 24) return 0;
  if (i == 25) return 0xAAAAAA;
  if (i == 26) return 0x555555;
  // Tests 27 to 50 clear bits 0 to 23 in turn: 27 gives 0xFFFFFE and 50 gives 0x7FFFFF. Test 51
  // falls through to all ones.
  if (i < 51) return 0xFFFFFF & ~(1 << (i - 27));
  return 0xFFFFFF;
}

// Bits of a byte, bit 0 first.
std::string Bits(int byte, int count) {
  std::string out;
  for (int b = 0; b < count; ++b) out += (byte >> b) & 1 ? '1' : '0';
  return out;
}

// The report's first words: the local time as ctime writes it, unbroken.
void TimeStamp(std::FILE* f) {
  const std::time_t now = std::time(nullptr);
  char text[64] = {};
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(text, sizeof text, "%a %b %d %H:%M:%S %Y", &local);
  std::fprintf(f, "%s  ", text);
}

bool HasFuseByte(int address) { return address != kInternalBoard && address != kOtherBoard; }

// The fuse lines of a digital I/O card (name "Card1", "IO Card"); false
// when one is missing.
bool IoFuses(std::FILE* f, const char* name, int address, int byte, bool internal_line) {
  if (!HasFuseByte(address) && internal_line) {
    std::fprintf(f, "Internal I/0, %s has no Fuses!\n\n", name);
    return true;
  }
  // Bit 0x04 alone decides the pass; the three higher bits only name the fuse when it is clear, a
  // clear bit meaning a missing one.
  if (byte & 0x04) {
    std::fprintf(f, "%s Fuses are OK!\n\n", name);
    return true;
  }
  if (!(byte & 0x20)) std::fprintf(f, "%s 'VCC' Fuse is missing.\n", name);
  if (!(byte & 0x40)) std::fprintf(f, "%s '+12' Fuse is missing.\n", name);
  if (!(byte & 0x80)) std::fprintf(f, "%s '-12' Fuse is missing.\n", name);
  std::fprintf(f, "\n");
  return false;
}

// Control word of a card: 667 for the internal board's inputs.
void ControlWord(int card, bool input) {
  // For the internal board 667 is also card + 3, so what really differs there is the value, 0x1B
  // in place of 0x9B.
  if (input)
    WritePioByte(card == kInternalBoard ? 667 : card + 3, card == kInternalBoard ? 0x1B : 0x9B);
  else
    WritePioByte(card + 3, 0x80);
}

// One direction of the digital test; false when a pattern did not come back.
bool IoDirection(std::FILE* f, int out_card, int in_card) {
  std::fprintf(f, "Test#          PortA Bits 0-7 PortB Bits 0-7 PortC Bits 0-7 \n");
  bool ok = true;
  // Each pattern is split over the three ports, low byte to port A: test 8 is 0x000100, so only
  // bit 0 of port B is set. A mismatch does not stop the loop, and the log gets all 52 tests.
  for (int i = 0; i < 52; ++i) {
    const int p = Pattern(i);
    const int want[3] = {p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF};
    std::fprintf(f, " %02i   'OUTPUT'  A->%s    B->%s    C->%s\n", i, Bits(want[0], 8).c_str(),
                 Bits(want[1], 8).c_str(), Bits(want[2], 8).c_str());
    for (int port = 0; port < 3; ++port) WritePioByte(out_card + port, want[port]);
    int got[3];
    // The internal board's port A cannot be read back through its partner.
    got[0] = out_card == kInternalBoard ? want[0] : ReadPioByte(in_card) & 0xFF;
    got[1] = ReadPioByte(in_card + 1) & 0xFF;
    got[2] = ReadPioByte(in_card + 2) & 0xFF;
    std::string line = StrPrintf("      'INPUT'   A->%s    B->%s    C->%s", Bits(got[0], 8).c_str(),
                                 Bits(got[1], 8).c_str(), Bits(got[2], 8).c_str());
    if (got[0] != want[0] || got[1] != want[1] || got[2] != want[2]) {
      line += " <- Error";
      ok = false;
    }
    std::fprintf(f, "%s\n", line.c_str());
  }
  return ok;
}

std::FILE* OpenReport(const char* name) {
  return std::fopen((platform::ProgramFolder() + name).c_str(), "w");
}

// Average of n conversions of the analog card, volts.
double Convert(int ad, int n) {
  // The low four bits of each reading are dropped, leaving a count of 0 to 4095 over a 20 V span
  // that starts at -10 V, 0.004883 V per count. An average count of 2048 gives about 0 V. n must
  // be above zero because it divides the sum; the callers pass 5 or 50.
  long sum = 0;
  for (int i = 0; i < n; ++i) {
    WritePioByte(ad, 15);
    sum += (ReadPioByte(ad) & 0xFFFF) >> 4;
  }
  return static_cast<double>(sum) / n * 0.004883 - 10.0;
}

}  // namespace

int AdGain(int index) {
  static const int kGains[16] = {1,   2,   4,   8,   10,   20,   40,   80,
                                 100, 200, 400, 800, 1000, 2000, 4000, 8000};
  return index >= 0 && index < 16 ? kGains[index] : 0;
}

// Swaps the two 2-bit halves of the index. The low half picks 1, 2, 4 or 8 and the high half the
// power of ten, so index 6, gain 40, becomes 4 * 2 + 1 = 9.
int AdGainCode(int index) { return 4 * (index % 4) + index / 4; }

int IoCardTest(int card1, int card2) {
  std::FILE* f = OpenReport("io_cardtest.log");
  if (!f) {
    ShowErrorBox("Could not open 'IO_CARDTEST.LOG' file.");
    return -1;
  }
  TimeStamp(f);
  std::fprintf(f, "Testing Card1 at address %i (0x%X) & Card2 at address %i (0x%X)\n\n", card1,
               card1, card2, card2);
  // The fuse bytes are read before the control words go to the same addresses.
  const int fuse1 = ReadPioByte(card1 + 3), fuse2 = ReadPioByte(card2 + 3);
  bool ok = IoFuses(f, "Card1", card1, fuse1, true);
  // The call stands before && ok so that Card2's fuse lines reach the report even when Card1 has
  // failed; the IoDirection calls below do the same.
  ok = IoFuses(f, "Card2", card2, fuse2, true) && ok;

  WritePioByte(card1 + 3, 0x80);
  ControlWord(card2, true);
  std::fprintf(f, "Card1 as Output & Card2 as Input\n");
  ok = IoDirection(f, card1, card2) && ok;

  // Card1 turns to input before Card2 turns to output, so the swap does not pass through a state
  // with both as outputs.
  ControlWord(card1, true);
  WritePioByte(card2 + 3, 0x80);
  std::fprintf(f, "\nCard1 as Input & Card2 as Output\n");
  ok = IoDirection(f, card2, card1) && ok;
  std::fclose(f);
  return ok ? 0 : 1;
}

int AdCardTest(int ad, int io) {
  std::FILE* f = OpenReport("ad_cardtest.log");
  if (!f) {
    ShowErrorBox("Could not open 'AD_CARDTEST.LOG' file.");
    return -1;
  }
  TimeStamp(f);
  std::fprintf(f, "Testing AD Card at address %i (0x%X) using IO Card at address %i (0x%X)\n\n", ad,
               ad, io, io);
  bool addresses_ok = true;
  auto refuse = [&](const std::string& text) {
    ShowErrorBox(text.c_str());
    std::fprintf(f, "%s\n\n", text.c_str());
    addresses_ok = false;
  };
  // All three checks run before the test gives up, so the report names each address fault, and no
  // card register is touched until they pass.
  if (ad == io) refuse("AD Card and IO Card address can not be the same.");
  if (ad < 768 || ad > 879)
    refuse(StrPrintf("%i (0x%X) is an invalid AD Card address for testing.", ad, ad));
  if (io < 768 || io > 879)
    refuse(StrPrintf("%i (0x%X) is an invalid IO Card address for testing.", io, io));
  if (!addresses_ok) {
    std::fclose(f);
    return 1;
  }
  bool ok = IoFuses(f, "IO Card", io, ReadPioByte(io + 3), false);
  const int ad_fuses = ReadPioByte(ad + 11);
  if (ad_fuses & 0x80) {
    std::fprintf(f, "AD Card Fuses are OK!\n\n");
  } else {
    if (!(ad_fuses & 0x20)) std::fprintf(f, "AD Card 'VCC' Fuse is missing.\n");
    if (!(ad_fuses & 0x40)) std::fprintf(f, "AD Card '+40' Fuse is missing.\n");
    std::fprintf(f, "\n");
    ok = false;
  }
  WritePioByte(ad + 9, 0xD0);
  WritePioByte(ad + 2, 0);
  WritePioByte(ad + 11, 0);
  WritePioByte(547, 0xB0);
  WritePioByte(630, 0);
  WritePioByte(io + 3, 0x88);
  WritePioByte(io, 0xFF);
  WritePioByte(io + 1, 7);
  WritePioByte(io + 2, 0);

  std::fprintf(f, "Testing AD Card Input\n");
  for (int v = 0; v < 16; ++v) {
    WritePioByte(io, v);
    const int got = ReadPioByte(ad + 3) & 0x0F;
    std::string line = "IO Output -> " + Bits(v, 4) + "   AD Input  -> " + Bits(got, 4);
    if (got != v) line += " <- Error", ok = false;
    std::fprintf(f, "%s\n", line.c_str());
  }
  std::fprintf(f, "\n\nTesting AD Card Output\n");
  for (int v = 0; v < 16; ++v) {
    WritePioByte(ad + 3, v);
    const int got = (ReadPioByte(io + 2) >> 4) & 0x0F;
    std::string line = "AD Output -> " + Bits(v, 4) + "   IO Input  -> " + Bits(got, 4);
    if (got != v) line += " <- Error", ok = false;
    std::fprintf(f, "%s\n", line.c_str());
  }

  // Pairs of gain indexes, not gains: {6, 8} compares gain 40 with 100. The last six mirror the
  // first six and are run with a negative voltage.
  static const int kPairs[12][2] = {{0, 1},   {1, 2}, {2, 3}, {3, 5}, {6, 8}, {10, 12},
                                    {10, 12}, {6, 8}, {3, 5}, {2, 3}, {1, 2}, {0, 1}};
  for (int c = 0; c < 8; ++c) {
    std::fprintf(f, "\nTesting Mux Channel -> %i\n", c);
    WritePioByte(ad + 11, 0);
    WritePioByte(io, 0xFF);
    WritePioByte(io + 1, c * 16 + 7);
    WritePioByte(ad + 2, c * 16);
    for (int p = 0; p < 12; ++p) {
      const double g1 = AdGain(kPairs[p][0]), g2 = AdGain(kPairs[p][1]);
      // Chosen so that the larger gain brings the signal to 8 V, inside the 10 V range: for gains
      // 1 and 2 the source is 4 V, read as about 4 V and then 8 V.
      double dv = 8.0 / g2;
      if (p > 5) dv = -dv;
      std::fprintf(f, "Gain1 = %7.2f  Gain2 = %7.2f  ", g1, g2);
      // 204.8 counts per volt is 4096 over 20 V. For 4 V this is 2868.2, cut to 2868 or 0xB34: 0xB
      // goes out beside the channel number and 0x34 as the low byte. dav is worked back from the
      // cut count, so the report shows 4.0044 V.
      const int u = static_cast<int>((dv + 10.0) * 204.8 + 1.0);
      const double dav = u * 0.004883 - 10.0;
      WritePioByte(io + 1, ((u >> 8) & 0x0F) | (c * 16));
      WritePioByte(io, u & 0xFF);
      const int n = g2 < 800 ? 5 : 50;
      WritePioByte(ad + 11, AdGainCode(kPairs[p][0]));
      const double adv1 = Convert(ad, n);
      WritePioByte(ad + 11, AdGainCode(kPairs[p][1]));
      const double adv2 = Convert(ad, n);
      // Percent by which the measured gain ratio falls short of the nominal one: readings of 4.00
      // V and 7.92 V at gains 1 and 2 give 1 - 1.98 * 0.5, or 1 percent.
      const double d = (1.0 - (adv2 / adv1) * (g1 / g2)) * 100.0;
      std::fprintf(f,
                   "DAV = % 7.4fV  ADV1 = % 7.4fV  ADV2 = % 7.4fV  G2/G1 = % 7.4f  MG2/MG1 = % "
                   "7.4f  %%% 6.3f",
                   dav, adv1, adv2, g2 / g1, adv2 / adv1, d);
      // The limit is 5 percent below gain 1000 and 10 percent from there on, so a deviation of 7
      // fails at gain 100 and passes at 1000.
      if ((g2 < 1000 && std::fabs(d) > 5) || std::fabs(d) > 10) {
        std::fprintf(f, "  <- Error");
        ok = false;
      }
      std::fprintf(f, "\n");
    }
  }
  std::fclose(f);
  return ok ? 0 : 1;
}

namespace {

// "io_cardtest" (digital true) and "ad_cardtest".
void CardCommand(bool digital) {
  long long a1 = 0, a2 = 0;
  bool well1 = true, well2 = true;
  const bool have1 =
      DDE_GetWholeNumber(a1, "address1=", &well1) || DDE_GetWholeNumber(a1, "addr1=", &well1);
  const bool have2 =
      DDE_GetWholeNumber(a2, "address2=", &well2) || DDE_GetWholeNumber(a2, "addr2=", &well2);
  if (!have1 || !have2 || !well1 || !well2) {
    DDE_Return = "Error: Incorrect Parameters!";
    return;
  }
  // Addresses are 16-bit port numbers on the link.
  if (a1 < 0 || a2 < 0 || a1 > 0xFFFC || a2 > 0xFFFC) {
    // The upper limit 0xFFFC keeps the control register at address + 3 within 16 bits.
    DDE_Return = "Error: Invalid Address!";
    return;
  }
  bool opened = false;
  if (!ServiceEstablish(&opened)) return;
  const int x = static_cast<int>(a1), y = static_cast<int>(a2);
  // Set before the test so that the look for a leading "Error" below sees only text put there
  // during the test, not an earlier reply.
  DDE_Return = "OK";
  const int r = digital ? IoCardTest(x, y) : AdCardTest(x, y);
  if (r < 0) {
    // No report: the error box's text is the reply, never a pass.
    if (DDE_Return.rfind("Error", 0) != 0)
      DDE_Return = digital ? "Error: Could not open 'IO_CARDTEST.LOG' file."
                           : "Error: Could not open 'AD_CARDTEST.LOG' file.";
  } else if (digital) {
    DDE_Return = r == 0 ? StrPrintf("Cards 'OK' at addresses %i (0x%X) & %i (0x%X).", x, x, y, y)
                        : StrPrintf(
                              "Cards 'NOT OK' at addresses %i (0x%X) & %i (0x%X).  See "
                              "'IO_CARDTEST.LOG' file.",
                              x, x, y, y);
  } else {
    DDE_Return = r == 0 ? StrPrintf("AD Card 'OK' at address %i (0x%X).", x, x)
                        : StrPrintf(
                              "AD Card 'NOT OK' at addresses %i (0x%X).  See "
                              "'AD_CARDTEST.LOG' file.",
                              x, x);
  }
  ServiceHandBack(opened);
}

}  // namespace

void DDE_IoCardTest() { CardCommand(true); }
void DDE_AdCardTest() { CardCommand(false); }
