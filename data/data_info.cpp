/*
 * Serves single data sets: it appends a remotely entered point, turns points into clipboard text,
 * shows the file headers in boxes and splits scan data into positions. The point entry and the
 * information command both work on the experimental set of the current slot, clamped to the valid
 * range. Point entry also keeps the fit wavelength list in step with the set and remembers its
 * last accepted values, so a later command need give only what changes.
 */
#include "data/data_info.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "core/app_busy.h"
#include "core/current_slot.h"
#include "core/message_boxes.h"
#include "core/spectral_units.h"
#include "core/tracked_memory.h"
#include "data/data_types.h"
#include "data/fit_wvl_link.h"
#include "data/range_settings.h"
#include "platform/clipboard.h"
#include "remote/dde_args.h"

namespace {

struct ExpAddMemory {
  double psi = 0, del = 0, wvl = 0, ang = 0, time = 0;
};
// Replaced only when a point is accepted; the error bars are not part of it.
ExpAddMemory g_add;

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The text between the first "[" and the following "]" (all of it without
// a "[").
std::string Bracketed(const char* line) {
  // Without a closing "]" the rest of the line is returned; "[]" gives an empty string, which the
  // information box reports as no information.
  const std::string s = line;
  const std::size_t open = s.find('[');
  if (open == std::string::npos) return s;
  const std::size_t close = s.find(']', open + 1);
  return s.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
}

}  // namespace

void ExpAdd_ResetForTests() { g_add = ExpAddMemory{}; }

void DDE_ExpAdd() {
  DataSet& set = ExpData[std::clamp(CurrentDataSlot, 0, kDataSlots - 1)];
  if (set.points == nullptr) {
    ShowErrorBoxS("No experimental data set");
    return;
  }
  // The arguments are read into a copy, so a refused point leaves the remembered values as they
  // were. A key that is absent keeps the value of the last accepted point.
  ExpAddMemory next = g_add;
  DDE_GetDouble(next.psi, "psi=");
  DDE_GetDouble(next.del, "del=");
  // These start afresh with each command: without "dpsi=" and "ddel=" the bars are 0.01 and 0.1,
  // whatever the previous point used.
  double dpsi = 0.01, ddel = 0.1;
  DDE_GetDouble(dpsi, "dpsi=");
  DDE_GetDouble(ddel, "ddel=");
  const bool hasWvl = DDE_GetDouble(next.wvl, "wvl=");
  const bool hasAng = DDE_GetDouble(next.ang, "ang=");
  DDE_GetDouble(next.time, "time=");
  // Room first, so that a refused point changes nothing.
  if (set.numPoints >= DataPointCapacity.load() && GrowDataPointCapacity(0) == 0) {
    ShowErrorBoxS("Maximum # of data points reached: the point was not added");
    return;
  }
  // The capacity is compared once more after growing, because the write to points[numPoints] below
  // needs a free element.
  if (set.numPoints >= DataPointCapacity.load()) {
    ShowErrorBoxS("Maximum # of data points reached: the point was not added");
    return;
  }
  FitWvlLink& list = FitWvls();
  // The first point of an empty set starts a new wavelength list, so wavelengths of earlier data
  // do not remain in it.
  if (set.numPoints == 0) list.Clear();
  if (hasWvl) {
    // A wavelength already in the list is reused and only marked; a new one is appended, after
    // growing the list if it is full. A command without "wvl=" leaves the list's entries alone,
    // and the point takes the remembered wavelength.
    int idx = list.Find(next.wvl);
    if (idx < 0) {
      if (list.Count() >= WvlCapacity.load()) GrowWavelengthCapacity(0);
      if (list.Count() >= WvlCapacity.load()) {
        ShowErrorBoxS("Maximum # of wavelengths reached: the point was not added");
        return;
      }
      idx = list.Append(next.wvl);
    }
    if (idx >= 0) {
      list.MarkUsed(idx);
      // The window is set to span the whole list, so it includes a wavelength just appended.
      list.SetWindow(0, list.Count() - 1);
    }
  }
  if (hasAng) list.SetOneAngle(next.ang);
  // No refusal can follow from here on, so the new values become the remembered ones.
  g_add = next;
  // Value-initialised, so the fields not assigned below are zero.
  DataPoint p{};
  p.selected = 1;
  p.type = 0;
  p.wvl = static_cast<float>(next.wvl);
  p.angle = static_cast<float>(next.ang);
  p.value1 = static_cast<float>(next.psi);
  p.value2 = static_cast<float>(next.del);
  p.sigma1 = static_cast<float>(dpsi);
  p.sigma2 = static_cast<float>(ddel);
  p.stamp = 0;
  p.time = static_cast<float>(next.time);
  set.points[set.numPoints++] = p;
  set.mode = kModeDynamic;
  DataChanged = 1;
}

std::string DataClipboardText(const DataSet* set) {
  std::string text;
  if (set == nullptr || set->points == nullptr) return text;
  char line[200];
  for (int i = 0; i < set->numPoints; ++i) {
    const DataPoint& p = set->points[i];
    char prefix[80];
    std::snprintf(prefix, sizeof prefix, "\n%.5g\t%.2f\t", AngstromToSpectral(p.wvl), p.angle);
    // The range test guards the table lookup. Class 1 types get both values as columns, other
    // types only the first.
    const bool pair = p.type >= 0 && p.type < kDataTypeCount && DataTypeClass[p.type] == 1;
    if (pair)
      std::snprintf(line, sizeof line, "%s%.5g\t%.5g", prefix, p.value1, p.value2);
    else
      std::snprintf(line, sizeof line, "%s%.5g", prefix, p.value1);
    text += line;
  }
  return text;
}

void DataToClipboard(DataSet* set) {
  AppBusyOn();
  const std::string text = DataClipboardText(set);
  if (!platform::SetClipboardText(text)) ShowErrorBoxS("Not enough memory");
  AppBusyOff();
}

void DataInfoText(DataSet* set, const char* title) {
  if (set == nullptr || set->numPoints <= 0) {
    ShowInfoBoxS("No Data Present");
    return;
  }
  std::string text;
  // curSlot is the index of the last file slot in use, so the loop includes it: curSlot 2 lists
  // files 1 to 3.
  const int last = std::clamp(set->curSlot, 0, kFileSlots - 1);
  for (int k = 0; k <= last; ++k) {
    // A box takes at most nine files: at k = 9 the text of files 1 to 9 is shown and cleared, and
    // file 10 starts the next box.
    if (k > 0 && k % 9 == 0) {
      ShowInfoBoxS(text);
      text.clear();
    }
    const DataSet* h = set->slotHeaders[k];
    // A missing header ends the listing, but the text gathered so far is still shown after the
    // loop.
    if (h == nullptr) {
      ShowErrorBoxS("Missing file information");
      break;
    }
    char line[700];
    if (h->fileName[0] != '\0') {
      std::snprintf(line, sizeof line, "DATA FILE #%d=<%s.%s>  %s\n", k + 1,
                    Upper(h->fileName).c_str(), Upper(h->fileExt).c_str(), h->comment);
    } else {
      std::snprintf(line, sizeof line, "DATA FILE #%d=<unsaved>  %s\n", k + 1, h->comment);
    }
    text += line;
    text += "     Ellipsometric Data:  ";
    const std::string method = Bracketed(h->methodLine);
    text += method.empty() ? std::string("no information available\n") : "[" + method + "]\n";
    if (h->rtMethodLine[0] != '\0') {
      text += "     Reflection/Transmission Data:  ";
      const std::string rt = Bracketed(h->rtMethodLine);
      text += rt.empty() ? std::string("no information available\n") : "{" + rt + "}\n";
    }
    text += "\n";
  }
  ShowInfoBoxTitledS(text, 1, title);
}

int ShowExpInfo() {
  DataInfoText(&ExpData[std::clamp(CurrentDataSlot, 0, kDataSlots - 1)],
               "Experimental Data Information");
  return 0;
}

void DataSet_CountGroups(DataSet* set, int first) {
  if (set == nullptr || set->points == nullptr) return;
  // Sets in other modes keep their groups and range settings untouched.
  if (set->mode < kModeRTScan || set->mode > kModeUserScan) return;
  if (first < 0 || first >= set->numPoints) return;
  const DataPoint& f = set->points[first];
  // The first point also fixes the wavelength and angle in the shared range settings, which
  // changes them for other users of those settings.
  RangeSettings.rtWavelength = f.wvl;
  RangeSettings.rtAngle = f.angle;
  int groups = 0;
  for (int i = first; i < set->numPoints && groups < kMaxSelGroups; ++i) {
    const DataPoint& p = set->points[i];
    if (p.type != f.type) break;
    // A new position starts when stamp or time differs from the point just before, so points of
    // one position must be adjacent. Stamps 1, 1, 2, 1 at equal times give three groups. The scan
    // ends at the first point of another type or when the group array is full.
    if (i == first || p.stamp != set->points[i - 1].stamp || p.time != set->points[i - 1].time) {
      // Each entry holds its own index, which is what selects every position found.
      set->selGroups[groups] = static_cast<float>(groups);
      ++groups;
    }
  }
  set->numSelGroups = groups;
}
