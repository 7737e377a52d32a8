// One member of every record of a record vector as a column: the fit
// studies take the values of one parameter, or one text of the settings'
// entries, out of their records this way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Codes of the extraction.
inline constexpr int kColumnDone = 0;
inline constexpr int kColumnNoRoom = -1;  // the output cannot be sized (left as the resize left it)
inline constexpr int kColumnNoRecords = -2;  // no whole record (output emptied)
inline constexpr int kColumnOutside = -3;    // the member lies outside the records (output emptied)
inline constexpr int kColumnNoStorage = -4;  // the output has no storage after sizing (emptied)

// out[k] = the member at `member` (an address within a record) of every
// record from the one that holds it to the last.
template <typename T, typename Record>
int ColumnExtract(std::vector<T>& out, const std::vector<Record>& records, const T* member) {
  if (records.empty()) {
    out.clear();
    return kColumnNoRecords;
  }
  const auto* start = reinterpret_cast<const unsigned char*>(records.data());
  const auto* end = start + records.size() * sizeof(Record);
  const auto* at = reinterpret_cast<const unsigned char*>(member);
  if (at < start || at >= end) {
    out.clear();
    return kColumnOutside;
  }
  const std::size_t first = static_cast<std::size_t>(at - start) / sizeof(Record);
  const std::size_t offset = static_cast<std::size_t>(at - start) % sizeof(Record);
  try {
    out.resize(records.size());
  } catch (...) {
    return kColumnNoRoom;
  }
  if (out.empty()) return kColumnNoStorage;
  for (std::size_t k = first; k < records.size(); ++k)
    out[k - first] =
        *reinterpret_cast<const T*>(reinterpret_cast<const unsigned char*>(&records[k]) + offset);
  return kColumnDone;
}

template <typename Record>
int ColumnExtractInt(std::vector<std::int32_t>& out, const std::vector<Record>& records,
                     const std::int32_t* member) {
  return ColumnExtract(out, records, member);
}
template <typename Record>
int ColumnExtractDouble(std::vector<double>& out, const std::vector<Record>& records,
                        const double* member) {
  return ColumnExtract(out, records, member);
}
template <typename Record>
int ColumnExtractString(std::vector<std::string>& out, const std::vector<Record>& records,
                        const std::string* member) {
  return ColumnExtract(out, records, member);
}
