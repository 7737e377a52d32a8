// The gain tables of the reduction as the configuration needs them: the
// default tables, the trim at the gain-scale limit, and the table last sent
// kept by each sending. The controller commands of the sending are not in
// this file: a sending here only records the table.
#include <algorithm>
#include <utility>

#include "core/hardware_state.h"
#include "core/sys_init_flags.h"
#include "hardware/link/versions.h"
#include "hardware/psg/psg_fitter.h"

int PSG_Class::GainTableDefault(int fourBitCodes, std::vector<GainEntry>& table) {
  // Four-bit codes: the two low bits the decade, the two high the factor.
  static constexpr std::pair<int, double> kFourBit[13] = {
      {0, 1},   {4, 2},    {8, 4},    {12, 8},   {5, 20},    {9, 40},   {13, 80},
      {6, 200}, {10, 400}, {14, 800}, {7, 2000}, {11, 4000}, {15, 8000}};
  static constexpr std::pair<int, double> kPlain[4] = {{0, 1}, {1, 10}, {2, 100}, {3, 500}};
  table.clear();
  auto fill = [&](const auto& list) {
    for (const auto& [bits, value] : list)
      table.push_back(GainEntry{bits, bits, value, value, value});
  };
  if (fourBitCodes != 0)
    fill(kFourBit);
  else
    fill(kPlain);
  return static_cast<int>(table.size());
}

void PSG_Class::GainTableTrim(std::vector<GainEntry>& table) const {
  for (std::size_t k = 1; k < table.size(); ++k)
    if (table[k].inUse > gainScaleLimit) {
      table.resize(k);
      return;
    }
}

void PSG_Class::GainTableSend(std::vector<GainEntry> table, int skipWhenEqual) {
  const bool online = OfflineMode.load() == 0;
  if (online && SysInitFlagsHave(0x0F0F) == 0) return;
  auto same = [](const GainEntry& x, const GainEntry& y) {
    return x.bits == y.bits && x.configured == y.configured;
  };
  if (skipWhenEqual != 0 && !gainTableLoaded.empty() && gainTableLoaded.size() == table.size() &&
      std::equal(table.begin(), table.end(), gainTableLoaded.begin(), same))
    return;
  if (table.empty() || !online) {
    GainTableDefault(CtrlBoxType != 0 ? 1 : 0, table);
    gainTableCnf = table;
  }
  gainTableLoaded = std::move(table);
}
