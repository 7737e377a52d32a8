// The detector groups of the monochromator: which element, multiplexer
// channel and acquisition card a wavelength uses, the multiplexer command
// and the card buffer order the acquisition must use, and the noise model.
#include <strings.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "core/message_boxes.h"
#include "core/str_utils.h"
#include "hardware/acquisition/das_commands.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/command_link.h"
#include "hardware/link/simulation_config.h"
#include "hardware/link/versions.h"
#include "hardware/mono/mono.h"
#include "hardware/mono/mono_util.h"

using namespace mono_detail;

namespace {

constexpr int kCmdMuxSet = 0xB00E;
// These numbers are at once the element index, the bit position in HaveList and ActiveList, and
// the row of the preference table, so their order must not change alone.
constexpr int kVis = 0, kIr = 1, kVuv = 2, kExIr = 3;

}  // namespace

// Puts a group back to its defaults but keeps its name. Every channel becomes -1, which agrees
// with the empty HaveList; an index outside 0 to 5 is ignored.
void Mono_Class::DetGroupReset(int group) {
  if (group < 0 || group > 5) return;
  DetGroup& g = DetGroups[group];
  g.Active = g.type = g.DAS = 0;
  g.spare[0] = g.spare[1] = 0;
  g.HaveList = 0;
  for (int i = 0; i < 8; ++i) {
    DetElem& e = g.elements[i];
    e = DetElem{};
    e.name = StrPrintf("element#%d", i);
  }
  g.elements[kIr].NDC = 0.008;
  g.elements[kVuv].NDC = 0, g.elements[kVuv].NRTDC = 0.01;
  static const char* kNames[4] = {"VIS", "IR", "VUV", "ExIR"};
  for (int i = 0; i < 4; ++i) g.elements[i].name = kNames[i];
}

// Needs the group's type and name set beforehand, and an index from 0 to 5. Later steps override
// earlier ones: channels by type, then the IRDet setting, then the group's own keys, so an
// explicit channel can bring back an element that IRDet removed.
void Mono_Class::DetGroupConfig(int group) {
  DetGroup& g = DetGroups[group];
  DetElem* e = g.elements;
  if (g.type == 0) g.Active = 1, e[kVis].mux = 0, e[kIr].mux = 1;
  if (g.type == 1) e[kVis].mux = 3, e[kIr].mux = 4;
  if (g.type == 2) e[kVis].mux = 5, e[kIr].mux = 6;
  const std::string irdet = StrTrimmed(HardwareCnfGet("Hardware", "IRDet", ""));
  if (::strcasecmp(irdet.c_str(), "no") == 0) e[kIr].mux = -1;
  if (::strcasecmp(irdet.c_str(), "IR-only") == 0) e[kVis].mux = -1;
  const std::string key = g.name + "Det";
  Scan("Hardware", key.c_str(), "%d %d %d %d %d", &g.Active, &e[0].mux, &e[1].mux, &e[2].mux,
       &e[3].mux);
  const std::string offsets = g.name + "DetOffset";
  Scan("Hardware", offsets.c_str(), "%lf %lf %lf %lf", &e[0].offset, &e[1].offset, &e[2].offset,
       &e[3].offset);
  const std::string das = g.name + "DetDAS";
  Scan("Hardware", das.c_str(), "%d", &g.DAS);
  g.HaveList = 0;
  // Derived after all channel settings are read. Channels on elements 0 and 1 alone give a
  // HaveList of 3.
  for (int i = 0; i < 8; ++i)
    if (e[i].mux >= 0) g.HaveList |= 1 << i;
  for (int i = 0; i < 8; ++i) {
    // The general key is read first and the group's own second, so for a group named Main the
    // values of Maindet0n win over those of det0n.
    for (const std::string& k :
         {StrPrintf("det%dn", i), StrPrintf("%sdet%dn", g.name.c_str(), i)}) {
      if (Scan("Hardware", k.c_str(), "%lf %lf %lf", &e[i].N0, &e[i].NDC, &e[i].NRTDC) == 0)
        continue;
      if (e[i].N0 < 0.0007) e[i].N0 = 0.0007;
      MonoDiag(
          StrPrintf("%s **det=%d, %.6f, %.6f, %.6f", k.c_str(), i, e[i].N0, e[i].NDC, e[i].NRTDC));
    }
  }
}

// Picks the group from the flags (the first one set wins), the band from the wavelength, and then
// the best element that is both fitted and active. It changes no selection state and returns 0
// even when the element has no channel, so callers must test mux for a negative value.
int Mono_Class::DetGetSettings(double wvl, int* card, int* mux, int* group, int* element, int auxRT,
                               int refRT, int auxMain) {
  const int grp = auxRT ? 1 : refRT ? 2 : auxMain ? 3 : 0;
  const DetGroup& g = DetGroups[grp];
  int band;
  // The comparisons are strict, so a wavelength exactly on a switch point belongs to the shorter
  // band: 10500 with DetSwitchIR at 10500 is visible. At or below VUVLowLimit the visible band is
  // used again, which covers wavelength 0.
  if (wvl > DetSwitchExIR)
    band = kExIr;
  else if (wvl > DetSwitchIR)
    band = kIr;
  else if (wvl > DetSwitchVUV)
    band = kVis;
  else if (wvl > VUVLowLimit)
    band = kVuv;
  else
    band = kVis;
  // While a focusing-probe set is fitted only its detectors can see the
  // light. The cached presence: choosing a detector asks the controller
  // nothing.
  int have = g.HaveList;
  AngleBase_Class* base = CurrentAngleBase();
  if (base != nullptr && base->FocusingProbesPresent(1, 0.0) != 0)
    have &= base->currentProbeSet->focusDet;
  // Fallback for when no fitted element is active: the first fitted one, whatever ActiveList says,
  // or element 0 when nothing is fitted.
  int chosen = 0;
  for (int e : {kVis, kIr, kVuv, kExIr}) {
    if (have & (1 << e)) {
      chosen = e;
      break;
    }
  }
  static const int kPreference[4][4] = {{kVis, kVuv, kIr, kExIr},
                                        {kIr, kExIr, kVis, kVuv},
                                        {kVuv, kVis, kIr, kExIr},
                                        {kExIr, kIr, kVis, kVuv}};
  // Walks the band's row from best to worst. At 12000 with the default switch points the row is
  // IR, ExIR, VIS, VUV; if only VIS and VUV are fitted and active, VIS is chosen.
  for (int e : kPreference[band]) {
    if ((have & (1 << e)) && (ActiveList & (1 << e))) {
      chosen = e;
      break;
    }
  }
  *group = grp;
  *element = chosen;
  *card = g.DAS;
  *mux = g.elements[chosen].mux;
  if (*mux < 0) {
    const std::string text =
        StrPrintf("DetGetSettings Error. wvl=%.1f, group=%d, element=%d, mux=%d, have=%d, act=%d",
                  wvl, grp, chosen, *mux, HaveList, ActiveList);
    ShowErrorBoxLoggedS(text);
    MonoDiag(text);
  }
  return 0;
}

int Mono_Class::DetGetSettingsCur(double wvl, int* card, int* mux, int* group, int* element) {
  return DetGetSettings(wvl, card, mux, group, element, UseAuxRT, UseRefRT, UseAuxMain);
}

// The group and element become current even when no channel was found; the multiplexer then stays
// where it is.
int Mono_Class::DetSelect(double wvl) {
  int card = 0, mux = -1, group = 0, element = 0;
  DetGetSettingsCur(wvl, &card, &mux, &group, &element);
  CurDetGroup = group, CurDetElement = element;
  if (card >= 0 && card < 4) CardElement[card] = element;
  if (mux >= 0) DetResetMux(card, mux);
  return 0;
}

// The dual detector comes from group 2 whatever the Use flags say, and has its own element and
// channel state, so the main selection is not overwritten.
int Mono_Class::DetSelectDual(double wvl) {
  int card = 0, mux = -1, group = 0, element = 0;
  DetGetSettings(wvl, &card, &mux, &group, &element, 0, 1, 0);
  DualDetElement = element;
  if (card >= 0 && card < 4) CardElement[card] = element;
  if (mux >= 0) DetResetMuxDual(card, mux);
  return 0;
}

// The selection must come first, because the buffer order is built from CurDetGroup and the card
// channels it leaves behind. The result is that of the buffer order alone.
int Mono_Class::DetSwitch(double wvl) {
  DetSelect(wvl);
  if (Dual != 0) DetSelectDual(wvl);
  return CurDASCardBufOrderSet();
}

// Returns the channel that was current before the call, also when the request is refused. The
// command and its settling wait are skipped when card and channel are unchanged.
int Mono_Class::DetResetMux(int card, int mux) {
  const int previous = CurMux;
  if (mux < 0 || mux > 7 || card < 0 || card > 3) {
    ShowErrorBoxLoggedS(StrPrintf("DetResetMux: Invalid setting mux=%d(Cur=%d), card=%d(cur=%d)",
                                  mux, CurMux, card, CurCard));
    return previous;
  }
  if (mux != CurMux || card != CurCard) {
    CurMux = mux, CurCard = card;
    DetMuxSet(card, mux);
  }
  return previous;
}

int Mono_Class::DetResetMuxDual(int card, int mux) {
  const int previous = CurMuxDual;
  if (mux < 0 || mux > 7 || card < 0 || card > 3) {
    ShowErrorBoxLoggedS(
        StrPrintf("DetResetMuxDual: Invalid setting mux=%d(CurDual=%d), card=%d(curdual=%d)", mux,
                  CurMuxDual, card, CurCardDual));
    return previous;
  }
  if (mux != CurMuxDual || card != CurCardDual) {
    CurMuxDual = mux, CurCardDual = card;
    DetMuxSet(card, mux);
  }
  return previous;
}

// Follows each slot to its card and that card's channel, with -1 for a slot without a valid card.
// It must run after a change to either SlotCard or CardMux.
void Mono_Class::DetCardMuxRefresh() {
  for (int i = 0; i < 4; ++i)
    SlotMux[i] = SlotCard[i] >= 0 && SlotCard[i] < 4 ? CardMux[SlotCard[i]] : -1;
}

int Mono_Class::DetMuxSet(int card, int mux) {
  if (card < 0 || card > 3 || mux < 0 || mux > 7) return 0;
  // Recorded before the offline test, so the slot tables follow the selection in offline mode too.
  CardMux[card] = mux;
  DetCardMuxRefresh();
  if (Offline()) return 1;
  CommandStart(kCmdMuxSet, 0);
  SendShort(kCmdMuxSet);
  SendShort(card);
  SendShort(mux);
  SendCmd(2000, 2);
  CommandEnd();
  return SettleWait(3);
}

// Turns the on/off state of Dual, Aux1 and Aux2 into buffer words and a card for each of four
// slots. Enabled entries come back nonzero and disabled ones zero, so a repeated call takes the
// same branch.
int Mono_Class::CurDASCardBufOrderSet() {
  const int c0 = DetGroups[std::clamp(CurDetGroup, 0, 5)].DAS, c2 = DetGroups[2].DAS;
  const bool d = Dual != 0, x1 = Aux1 != 0, x2 = Aux2 != 0;
  for (int& g : CardGroup) g = CurDetGroup;
  auto slots = [&](int a, int b, int c, int e) {
    SlotCard[0] = a, SlotCard[1] = b, SlotCard[2] = c, SlotCard[3] = e;
  };
  // The card number comes from the configuration, so one outside the table is skipped.
  auto group = [&](int card, int value) {
    if (card >= 0 && card < 4) CardGroup[card] = value;
  };
  // The high byte is the card, the low byte depends on how many channels share the sequence: with
  // card 1 the word is 0x104 for one channel, 0x108 for two or three, 0x110 for four.
  BufWord = c0 * 256 + 8;
  if (!d && !x1 && !x2) {
    BufWord = c0 * 256 + 4, Dual = Aux1 = Aux2 = 0;
    slots(c0, c0, c0, c0);
  } else if (!d && !x1 && x2) {
    Dual = 0, Aux1 = 0, Aux2 = 0x309;
    slots(c0, 3, c0, 3);
  } else if (!d && x1 && !x2) {
    Dual = 0, Aux1 = 0x209, Aux2 = 0;
    slots(c0, 2, c0, 2);
  } else if (!d && x1 && x2) {
    Dual = 0, Aux1 = 0x211, Aux2 = 0x313;
    slots(c0, 2, c0, 3);
  } else if (d && !x1 && !x2) {
    // With c0 = 0 and c2 = 1 this gives BufWord 0x008, Dual 0x109 and slots 0, 1, 0, 1, and card 1
    // is marked as group 2.
    Dual = c2 * 256 + 9, Aux1 = Aux2 = 0;
    slots(c0, c2, c0, c2);
    group(c2, 2);
  } else if (d && !x1 && x2) {
    Dual = c2 * 256 + 0x11, Aux1 = 0, Aux2 = 0x313;
    slots(c0, c2, c0, 3);
    group(c2, 2), group(3, 3);
  } else if (d && x1 && !x2) {
    Dual = c2 * 256 + 0x11, Aux1 = 0x213, Aux2 = 0;
    slots(c0, c2, c0, 2);
    group(c2, 2), group(2, 1);
  } else {
    BufWord = c0 * 256 + 16, Dual = c2 * 256 + 0x11, Aux1 = 0x212, Aux2 = 0x313;
    slots(c0, c2, 2, 3);
    group(c2, 2), group(2, 1), group(3, 3);
  }
  if (d || x1 || x2)
    MonoDiag(StrPrintf("CurDASCardBufOrderSet: Dual=0x%04x, Aux1=0x%04x, Aux2=0x%04x", Dual, Aux1,
                       Aux2));
  std::array<int, 4> list = {SlotCard[0], SlotCard[1], SlotCard[2], SlotCard[3]};
  // Only the boxes with the card sequence take a DMA list.
  const bool takesList = CtrlBoxType == 3 || CtrlBoxType == 6 || CtrlBoxType == -1;
  const int result = takesList ? DmaListConfig(BufWord, list, 0) : kStatusAccepted;
  DetCardMuxRefresh();
  return result;
}

double Mono_Class::DetElemNoiseModel(double signal, double, double, int element) {
  return DetGroupNoiseModel(signal, 0, 0, element, CurDetGroup);
}

double Mono_Class::DetGroupNoiseModel(double signal, double, double, int element, int group) {
  if (element > 7) return 0.001;
  // Must precede the divisions below: a zero or negative signal counts as full noise, 1.0.
  if (signal <= 0) return 1.0;
  const DetElem& e = DetGroups[std::clamp(group, 0, 3)].elements[std::max(element, 0)];
  const double a = e.NRTDC / std::sqrt(signal), b = e.NDC / signal;
  return std::max(std::sqrt(2 * (a * a + b * b + e.N0 * e.N0)), 1e-7);
}

double Mono_Class::MonoDetNoiseEstimate(double signal, double a, double b, int, int det) {
  return DetElemNoiseModel(signal, a, b, std::clamp(det, 0, 3));
}

double Mono_Class::CurDetOffsetGet() {
  return DetGroups[std::clamp(CurDetGroup, 0, 5)].elements[std::clamp(CurDetElement, 0, 7)].offset;
}

// Tests the flags in the same order as DetGetSettings. The name follows the flags and not
// CurDetGroup, so after a flag changes it can be ahead of the group until the next DetSelect.
std::string Mono_Class::CurDetGroupName() {
  return UseAuxRT ? "AuxRT" : UseRefRT ? "RefRT" : UseAuxMain ? "AuxMain" : "Main";
}

std::string Mono_Class::CurDetElementName() {
  static const char* kNames[4] = {"UV/VIS", "IR", "VUV", "ExIR"};
  return CurDetElement >= 0 && CurDetElement < 4 ? kNames[CurDetElement]
                                                 : StrPrintf("Det#%d", CurDetElement);
}

std::string Mono_Class::CurDetName() {
  if (UseAuxRT || UseRefRT || UseAuxMain) return CurDetGroupName() + ":" + CurDetElementName();
  return CurDetElementName();
}

void Mono_Class::DetGroupDescribe(int group, std::string& text) {
  const DetGroup& g = DetGroups[std::clamp(group, 0, 5)];
  text += StrPrintf("Det:%s, Active=%d, HaveList=%d, DAS=%d", g.name.c_str(), g.Active, g.HaveList,
                    g.DAS);
  for (int i = 0; i < 4; ++i) {
    const DetElem& e = g.elements[i];
    if (e.mux >= 0)
      text += StrPrintf("\n     %s: mux=%d,  Offset(%.2f) PhDC(%.3f)", e.name.c_str(), e.mux,
                        e.offset, e.PhDC);
  }
}

void Mono_Class::MonoDetStatusText(std::string& text) {
  if (DL_Mono.load() == 0) return;
  text += StrPrintf("\nMono: DetSwitchVUV = %.1f, DetSwitch = %.1f, DetSwitchExIR = %.1f",
                    DetSwitchVUV, DetSwitchIR, DetSwitchExIR);
  text += StrPrintf(
      "\nMono: HaveList=%d, ActiveList=%d, CalList=%d, CurMux=%d, CurDetGroup=%d, "
      "CurDetElement=%d, CurCard=%d",
      HaveList, ActiveList, CalList, CurMux, CurDetGroup, CurDetElement, CurCard);
  text += "\n";
  DetGroupDescribe(0, text);
  // Group 0 is described in any case, the others only when active; groups 4 and 5 are not
  // reported.
  for (int g = 1; g < 4; ++g) {
    if (!DetGroups[g].Active) continue;
    text += "\n";
    DetGroupDescribe(g, text);
  }
  text += "\n\n";
}
