// Style schemes of static graph documents. Every visual attribute (a colour,
// a border style, a symbol, a dash pattern, a line weight, a line length) is
// held in a scheme: a concrete choice from the kind's list, a custom value,
// or a reference to another scheme (an entry of the document's scheme set,
// the set's default curve style, or the same attribute of the enclosing
// element). Editing the scheme set thus restyles every element following it.
//
// Reference codes: -10000 + j a scheme-set entry j; -8999 .. -8994 the
// curve default or the enclosing element's scheme (by kind, below); -1 the
// scheme's default. A chain is followed for at most 50 steps; a longer one
// is circular, reported once and replaced by the kind's fallback.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "graphs/static/key_value.h"
#include "graphs/static/pen_guard.h"
#include "platform/menu.h"

class StaticGraphElement;
class SchemeSet;

// The common part of every scheme.
class StaticGraphScheme : public StaticGraphObject {
 public:
  std::int32_t index = -1;  // >= 0 the kind's own list; -1 default; else a reference
  std::int32_t def = -1;    // the choice used while index is -1
  std::int32_t id = 0;

  // The scheme whose index is the effective one; the scheme itself without
  // a style.
  StaticGraphScheme* Resolve(SchemeSet* style);
  // The scheme set that governs an owner (none for a null owner).
  static SchemeSet* StyleOf(StaticGraphObject* owner);

 protected:
  enum class RefKind { kNone, kTable, kCurve, kElement, kInvalid };
  struct Ref {
    RefKind kind = RefKind::kInvalid;
    StaticGraphScheme* target = nullptr;
  };
  // What a reference code of this kind names.
  virtual Ref Lookup(std::int32_t code, SchemeSet& style, StaticGraphScheme* current) = 0;
  virtual std::int32_t Fallback() const = 0;
  virtual const char* CircularText() const = 0;
  // A line-length chain that meets an invalid code or a missing owner sets
  // the scheme being updated back to its default.
  virtual bool ResetsSelfOnDeadEnd() const { return false; }
  // The enclosing element of a scheme: its owner's owner, as an element.
  static StaticGraphElement* EnclosingElement(StaticGraphScheme* scheme);
  void CommonFields();
};

// A colour: kinds 0 custom (pick), 1..16 the named colours, other the base.
class ColorScheme : public StaticGraphScheme {
 public:
  static constexpr std::uint32_t kBlack = 0x02000000;
  ColorScheme() = default;
  explicit ColorScheme(std::uint32_t colour) : pick(colour), base(colour), value(colour) {}

  std::uint32_t pick = kBlack;
  std::uint32_t base = kBlack;
  std::int32_t resolved = -1;
  std::uint32_t value = kBlack;

  std::uint32_t Update(StaticGraphObject* owner);
  std::uint32_t Update() { return Update(owner); }
  std::uint32_t UpdateWith(SchemeSet* style);
  std::uint32_t SetChoice(std::int32_t index, std::int32_t def);
  // index = default = r, then resolved once.
  void SetRef(std::int32_t r);
  StaticGraphScheme* TableEntry(SchemeSet* style);
  static const char* KindName(std::int32_t kind);
  static std::uint32_t KindColour(std::int32_t kind, std::uint32_t pick, std::uint32_t base);
  std::int32_t BuildMenu(int first_command, HMENU menu);
  int FieldList(int direction, KvText text) override;

 protected:
  Ref Lookup(std::int32_t code, SchemeSet& style, StaticGraphScheme* current) override;
  std::int32_t Fallback() const override { return 0; }
  const char* CircularText() const override { return "Circular color reference scheme detected."; }
};

// A border (background) style: 0 none, 1 outline, 2 fill, 3 both.
class BorderStyleScheme : public StaticGraphScheme {
 public:
  std::int32_t base = 0;
  std::int32_t pick = 0;
  std::int32_t resolved = -1;
  std::int32_t outline = 0;
  std::int32_t fill = 0;

  std::int32_t Update(StaticGraphObject* owner);
  std::int32_t Update() { return Update(owner); }
  std::int32_t UpdateWith(SchemeSet* style);
  // index = default = base = r, then resolved once.
  void SetRef(std::int32_t r);
  StaticGraphScheme* TableEntry(SchemeSet* style);
  static const char* KindName(std::int32_t kind);
  std::int32_t BuildMenu(int first_command, HMENU menu);
  int FieldList(int direction, KvText text) override;

 protected:
  Ref Lookup(std::int32_t code, SchemeSet& style, StaticGraphScheme* current) override;
  std::int32_t Fallback() const override { return 0; }
  const char* CircularText() const override {
    return "Circular border style reference scheme detected.";
  }
};

// A curve symbol number; a resolved -1 is the base symbol.
class SymbolScheme : public StaticGraphScheme {
 public:
  std::int32_t pick = 0;
  std::int32_t base = 0;
  std::int32_t resolved = -1;
  std::int32_t value = 0;

  std::int32_t Update(StaticGraphObject* owner);
  std::int32_t UpdateWith(SchemeSet* style);
  std::int32_t SetChoice(std::int32_t index, std::int32_t def);
  int FieldList(int direction, KvText text) override;

 protected:
  Ref Lookup(std::int32_t code, SchemeSet& style, StaticGraphScheme* current) override;
  std::int32_t Fallback() const override { return 0; }
  const char* CircularText() const override { return "Circular symbol reference scheme detected."; }
};

// A dash pattern: alternating dash and gap lengths ended by the first 0.
class DashScheme : public StaticGraphScheme {
 public:
  using Pattern = std::array<double, 8>;
  DashScheme() {
    index = 2;
    def = 2;
  }
  Pattern pick{};
  Pattern base{};
  Pattern value{};
  std::int32_t resolved = 2;

  const Pattern& Update(StaticGraphObject* owner);
  const Pattern& UpdateWith(SchemeSet* style);
  const Pattern& SetChoice(std::int32_t index, std::int32_t def);
  static Pattern KindPattern(std::int32_t kind, const Pattern& pick, const Pattern& base);
  int FieldList(int direction, KvText text) override;

 protected:
  Ref Lookup(std::int32_t code, SchemeSet& style, StaticGraphScheme* current) override;
  std::int32_t Fallback() const override { return 0; }
  const char* CircularText() const override { return "Circular dash reference scheme detected."; }
};

// The two size schemes (hundredths of a millimetre): absolute kinds (fixed
// steps, 20 custom) and relative ones (1 custom percentage, 2..14 fixed
// percentages of the size at the default choice).
class SizeSchemeBase : public StaticGraphScheme {
 public:
  double pickabs = 1;
  double pickrel = 100;
  double base = 0;
  std::int32_t resolved = -1;
  double value = 1;
  double work_base = 1;
  double work_percent = 100;

  double Update(StaticGraphObject* owner);
  double Update() { return Update(owner); }
  double UpdateWith(SchemeSet* style);
  // index = default = r, then resolved once.
  void SetRef(std::int32_t r);
  // Custom (kind) with size: index, default, pickabs, base and value.
  void SetCustom(std::int32_t kind, double size);
  // The size at the default choice (the menu's "Default [...]").
  double DefaultSize(SchemeSet* style);
  virtual const char* KindName(std::int32_t kind) const = 0;
  int FieldList(int direction, KvText text) override;

 protected:
  double Evaluate(SchemeSet* style, int depth);
  virtual double FixedSize(std::int32_t kind) const = 0;  // < 0: not a fixed kind
  virtual double MinSize() const = 0;
  virtual double MaxSize() const = 0;
  void CheckMenu(int first_command, HMENU menu);
};

class LineWeightScheme : public SizeSchemeBase {
 public:
  LineWeightScheme() = default;
  const char* KindName(std::int32_t kind) const override;
  StaticGraphScheme* TableEntry(SchemeSet* style);
  std::int32_t BuildMenu(int first_command, HMENU menu);

 protected:
  Ref Lookup(std::int32_t code, SchemeSet& style, StaticGraphScheme* current) override;
  std::int32_t Fallback() const override { return 20; }
  const char* CircularText() const override {
    return "Circular line weight reference scheme detected.";
  }
  double FixedSize(std::int32_t kind) const override;
  double MinSize() const override { return 1; }
  double MaxSize() const override { return 1000; }
};

class LineLengthScheme : public SizeSchemeBase {
 public:
  LineLengthScheme() {
    pickabs = 50;
    value = 50;
    work_base = 50;
  }
  const char* KindName(std::int32_t kind) const override;
  std::int32_t BuildMenu(int first_command, HMENU menu);

 protected:
  Ref Lookup(std::int32_t code, SchemeSet& style, StaticGraphScheme* current) override;
  std::int32_t Fallback() const override { return 1; }
  const char* CircularText() const override {
    return "Circular line length reference scheme detected.";
  }
  bool ResetsSelfOnDeadEnd() const override { return true; }
  double FixedSize(std::int32_t kind) const override;
  double MinSize() const override { return 50; }
  double MaxSize() const override { return 5000; }
};

// The style of a data curve, kept as schemes and keys (its drawing belongs
// to the document).
class CurveStyle : public StaticGraphObject {
 public:
  CurveStyle();
  std::int32_t id = 0;
  ColorScheme linecolor;
  SymbolScheme symbol;
  LineLengthScheme symbolsize;
  DashScheme dash;
  LineWeightScheme thickness;
  ColorScheme fillcolor;  // not stored
  int FieldList(int direction, KvText text) override;

  // Drawing with the style (curve_style.cpp). SelectPens selects the pen
  // and brush through tools (symbol mode: a pen of at most a tenth of the
  // symbol size) and restarts the dash walk; LineTo walks the dash pattern,
  // carrying its state from one segment to the next; DrawSymbol draws the
  // symbol centred at (x, y) scaled by (sx, sy).
  void SelectPens(platform::HDC dc, PenBrushSelection* tools, int symbol_mode);
  void MoveTo(platform::HDC dc, double x, double y);
  void LineTo(platform::HDC dc, double x, double y);
  void DrawSymbol(platform::HDC dc, double x, double y, double sx, double sy);

  // The walk's state.
  std::int32_t dash_state = 0;
  std::uint32_t dash_index = 0;
  std::int32_t pen_down = 1;
  double dash_done = 0;
  double current[2] = {0, 0};
  PenBrushSelection* tools = nullptr;

 private:
  // Resolved at SelectPens.
  DashScheme::Pattern pattern_{};
  double thickness_ = 1;
  double symbol_size_ = 0;
  std::int32_t symbol_code_ = 0;
  SchemeSet* GoverningSchemeSet() override { return StaticGraphScheme::StyleOf(owner); }
};

// The document's table of shared style entries and its default curve style.
class SchemeSet : public StaticGraphObject {
 public:
  SchemeSet();
  SchemeSet(const SchemeSet&) = delete;
  SchemeSet& operator=(const SchemeSet&) = delete;

  std::string name;
  double sref = 1000, snow = 1000, sscale = 1;
  std::int32_t ctext = 2, cline = 2, cbkgd = 1, cnote = 5;
  std::int32_t wbase = 22, wnote = 24, wpbox = 24, wleg = 24, wtick = 23;
  std::int32_t lbase[2] = {0, 0};
  std::array<ColorScheme, 30> colors;
  std::array<LineWeightScheme, 13> weights;
  std::array<LineLengthScheme, 10> lengths;
  std::array<BorderStyleScheme, 9> borders;
  CurveStyle curvebase;

  // "Black on White": the base codes.
  void ResetType();
  // Sets every entry from the base codes and its role (construction runs it
  // after ResetType; run it again after changing a base code).
  void ApplyEntries();
  int FieldList(int direction, KvText text) override;
  SchemeSet* GoverningSchemeSet() override { return this; }

  // Entry j (1..) of a table reference -10000 + j, or null.
  ColorScheme* ColorEntry(std::int32_t code);
  LineWeightScheme* WeightEntry(std::int32_t code);
  LineLengthScheme* LengthEntry(std::int32_t code);
  BorderStyleScheme* BorderEntry(std::int32_t code);
};

// The name the scheme set is also known by in the style schemes.
using StaticGraphStyle = SchemeSet;
