// A small sorted table of (x, y1, y2) records kept in one key of
// "hardware.cnf", giving y1 and y2 at any x by linear interpolation (in x,
// or in 1/x for XyyTableInvX: quantities smooth in photon energy). x is a
// wavelength in Angstrom in every use. Reading, writing, adding, removing
// and clearing are explicit; adding and removing change the table in memory
// only, and the owner writes it back afterwards.
//
// The key's value is "<count> x y1 y2 x y1 y2 ...", stored (unscaled)
// values; callers see stored values times scale1 and scale2. An empty table
// is written by deleting its key. The reader takes at most 2,999 characters
// of a value (the configuration reader's room), so the writer refuses a
// longer value and logs why: the key keeps what it held and nothing that
// was read is lost.
#pragma once

#include <string>
#include <vector>

struct XyyRecord {
  double x = 0.0;
  double y1 = 0.0;
  double y2 = 0.0;
};

// The interpolated pair.
struct XyyPair {
  double y1 = 0.0;
  double y2 = 0.0;
};

class XyyTable {
 public:
  XyyTable();
  XyyTable(const std::string& section, const std::string& key, const std::string& xFormat,
           const std::string& yFormat, double scale1, double scale2, double tolerance);
  // Copies make a table of the linear kind; an assignment keeps the kind of
  // its target.
  XyyTable(const XyyTable&) = default;
  XyyTable& operator=(const XyyTable&) = default;
  virtual ~XyyTable() = default;

  // (y1, y2) at x, scaled; the one-entry cache makes a repeated x free.
  virtual XyyPair XyyTable_Interpolate(double x);

  void XyyTable_SetDefaults();
  // Replaces the records and the snapshot by the key's value.
  void XyyTable_Read();
  // Writes the records (or deletes the key when there are none); 1 when
  // written or deleted, 0 when refused because the value would be longer
  // than the reader takes.
  int XyyTable_Write();
  // Replaces the record within the tolerance of x, or inserts a new one in
  // x order; y1 and y2 in caller's units.
  void XyyTable_Add(double x, double y1, double y2);
  void XyyTable_Remove(double x);
  // Empties the table; with deleteKey the key's old value is first kept
  // under ";<ctime>_<key>" and the key is deleted.
  void XyyTable_Clear(int deleteKey);
  void XyyTable_SetActive() { active = 1; }
  void XyyTable_SetInactive() { active = 0; }
  void XyyTable_Destroy();

  // The record count a value announces and the records it holds, by the
  // configuration format (a negative count reads as an empty table).
  static std::vector<XyyRecord> ParseValue(const std::string& value);
  // The configuration value of the records ("" when there are none).
  std::string FormatValue() const;

  // Members, in this order.
  std::string key;  // configuration key and log prefix
  std::string section = "Hardware";
  std::string xFormat = "%.0f";
  std::string yFormat = "%.3f";
  double scale1 = 1.0;  // caller's y1 = stored y1 x scale1
  double scale2 = 1.0;
  XyyPair cachedPair;  // already scaled
  double cachedX = -9999.0;
  double tolerance = 11.0;          // x values closer than this are one point
  XyyPair defaultPair;              // an empty table's pair, before scaling
  int active = 1;                   // the owner's on/off mark; not read here
  std::vector<XyyRecord> records;   // ascending x
  std::vector<XyyRecord> snapshot;  // the records as last read

 protected:
  // The scaled pair at x through the cache; inverseX interpolates in 1/x.
  XyyPair Cached(double x, bool inverseX);
  void ResetCache() { XyyTable_Interpolate(-9999.0); }
  void LogRecords() const;
};

class XyyTableInvX : public XyyTable {
 public:
  using XyyTable::XyyTable;
  XyyTableInvX(const XyyTableInvX&) = default;
  XyyTableInvX& operator=(const XyyTableInvX&) = default;
  // Linear in 1/x; linear in x when x or an end of the interval is 0.
  XyyPair XyyTable_Interpolate(double x) override { return Cached(x, true); }
};

// The longest value the configuration reader takes.
constexpr std::size_t kXyyValueRoom = 2999;
