/*
 * Holds the colour, border, symbol, dash and size choices of static graphs and turns each into a
 * concrete value. A choice is an integer: -1 means the default, values from 0 up are kinds, and
 * lower ones refer to a table entry, the curve base style or the enclosing element. Update finds
 * the owner's SchemeSet and hands it to UpdateWith, where the shared Resolve follows references
 * through the type's own Lookup and the scheme it ends at supplies the value. SchemeSet owns the
 * tables and the curve base style, which ApplyEntries fills and resolves.
 */
#include "graphs/static/schemes.h"

#include <algorithm>
#include <cstdio>

#include "graphs/static/element.h"

namespace {

constexpr int kMaxSteps = 50;
constexpr std::int32_t kTableBase = -10000;

struct NamedColour {
  const char* name;
  unsigned r, g, b;
};
// Kinds 1..16.
constexpr NamedColour kColours[16] = {
    {"White", 255, 255, 255},       {"Black", 0, 0, 0},
    {"Gray, Dk.", 140, 140, 140},   {"Gray, Lt.", 210, 210, 210},
    {"Red, Dk.", 190, 20, 20},      {"Red, Lt", 255, 140, 140},
    {"Green, Dk.", 20, 150, 20},    {"Green, Lt.", 140, 255, 140},
    {"Blue, Dk.", 20, 20, 170},     {"Blue, Lt.", 140, 140, 255},
    {"Yellow, Dk.", 170, 170, 20},  {"Yellow, Lt.", 220, 220, 120},
    {"Cyan, Dk.", 20, 190, 190},    {"Cyan, Lt.", 140, 220, 220},
    {"Magenta, Dk.", 190, 20, 190}, {"Magenta, Lt.", 220, 140, 220},
};
// The colour menu's order of kinds after "Custom >>>".
constexpr int kColourMenuOrder[16] = {2, 5, 6, 7, 8, 9, 10, 15, 16, 13, 14, 11, 12, 3, 4, 1};

const char* const kBorderNames[4] = {"None", "Outline Only", "Fill Only", "Outline+Fill"};

const char* const kPercentNames[13] = {"25%",  "50%",  "75%",  "90%",  "100%", "110%", "125%",
                                       "150%", "200%", "250%", "300%", "350%", "400%"};
// Kinds 2 to 14 of both size schemes index this list and kPercentNames by kind - 2, so the two
// must keep the same order and length. Kind 7 is 110%.
constexpr double kPercents[13] = {25, 50, 75, 90, 100, 110, 125, 150, 200, 250, 300, 350, 400};

const char* const kWeightNames[12] = {"Hairline", "0.1 mm", "0.25 mm", "0.5 mm", "0.75 mm", "1 mm",
                                      "1.5 mm",   "2 mm",   "2.5 mm",  "3 mm",   "4 mm",    "5 mm"};
// In hundredths of a millimetre, parallel to kWeightNames and indexed by kind - 21: kind 23 is 25,
// shown as 0.25 mm.
constexpr double kWeights[12] = {0, 10, 25, 50, 75, 100, 150, 200, 250, 300, 400, 500};
const char* const kLengthNames[20] = {
    "0.5 mm", "1 mm", "1.5 mm", "2 mm",  "2.5 mm",  "3 mm",  "3.5 mm",  "4 mm",  "5 mm",  "6 mm",
    "7 mm",   "8 mm", "9 mm",   "10 mm", "12.5 mm", "15 mm", "17.5 mm", "20 mm", "25 mm", "30 mm"};
// Same unit and offset as the weights, parallel to kLengthNames: kind 25 is 250, shown as 2.5 mm.
constexpr double kLengths[20] = {50,  100, 150, 200,  250,  300,  350,  400,  500,  600,
                                 700, 800, 900, 1000, 1250, 1500, 1750, 2000, 2500, 3000};

// Turns a table code into an entry by its distance from kTableBase: -9999 is element 1 and -9988
// is element 12. Element 0 is never handed out. Codes outside 1 to last give null, on which the
// Lookup methods go on to their other codes. last must stay below N.
template <class T, std::size_t N>
T* Entry(std::array<T, N>& table, std::int32_t code, int last) {
  const int j = code - kTableBase;
  return j >= 1 && j <= last ? &table[static_cast<std::size_t>(j)] : nullptr;
}

void Check(HMENU menu, int command) {
  platform::CheckMenuItem(menu, static_cast<UINT>(command), platform::MF_CHECKED);
}
void Item(HMENU menu, int command, const std::string& text) {
  platform::AppendMenu(menu, platform::MF_STRING, static_cast<std::uintptr_t>(command), text);
}

}  // namespace

// ---------------------------------------------------------------- common

SchemeSet* StaticGraphScheme::StyleOf(StaticGraphObject* owner) {
  return owner ? owner->GoverningSchemeSet() : nullptr;
}

// Finds the element around the one that owns the scheme. The result is null when the owner is not
// an element, and a reference to the enclosing element is then a dead end.
StaticGraphElement* StaticGraphScheme::EnclosingElement(StaticGraphScheme* scheme) {
  if (scheme == nullptr || scheme->owner == nullptr) return nullptr;
  auto* element = dynamic_cast<StaticGraphElement*>(scheme->owner);
  return element ? element->owner_element() : nullptr;
}

// Follows references until a scheme holds a kind and returns that scheme, so callers read its pick
// and base and not their own. On a normal walk this scheme keeps its reference code and so follows
// later changes of the target. With the initial entries, -9987 leads to entry 13, whose -9998
// leads to entry 2, whose kind 2 is black. Without a style nothing is followed.
StaticGraphScheme* StaticGraphScheme::Resolve(SchemeSet* style) {
  // A stored -1 is replaced by the default for good, so index no longer tells that the default was
  // asked for.
  if (index == -1) index = def;
  if (style == nullptr) return this;
  StaticGraphScheme* current = this;
  std::int32_t code = current->index;
  for (int step = 0; step < kMaxSteps; ++step) {
    if (code >= -1) return current;
    const Ref ref = Lookup(code, *style, current);
    if (ref.kind == RefKind::kInvalid || ref.target == nullptr) {
      // The type decides whether the starting scheme or the one holding the bad code goes back to
      // its default. That default is not followed in this call, so the returned scheme may still
      // hold a reference; colours, dashes and sizes then take its base field.
      StaticGraphScheme* reset = ResetsSelfOnDeadEnd() ? this : current;
      reset->index = reset->def;
      return current;
    }
    StaticGraphScheme* next = ref.target;
    // A curve base scheme whose code names itself, such as -8999 in curvebase.linecolor, would
    // loop, so it drops to its default. This writes to the shared target, not to a copy.
    if (next->index == -1 || (ref.kind == RefKind::kCurve && next->index == code))
      next->index = next->def;
    current = next;
    code = current->index;
  }
  // Reached when kMaxSteps references led to no kind, as happens when two entries name each other.
  // The starting scheme gives up its reference.
  index = Fallback();
  ShowError(CircularText(), 0, nullptr);
  return this;
}

void StaticGraphScheme::CommonFields() {
  read_i("id=", &id);
  read_i("index=", &index);
  read_i("default=", &def);
}

// ---------------------------------------------------------------- colour

const char* ColorScheme::KindName(std::int32_t kind) {
  if (kind == 0) return "Custom";
  if (kind >= 1 && kind <= 16) return kColours[kind - 1].name;
  return "Default";
}

std::uint32_t ColorScheme::KindColour(std::int32_t kind, std::uint32_t pick, std::uint32_t base) {
  if (kind == 0) return pick;
  if (kind >= 1 && kind <= 16) {
    const NamedColour& c = kColours[kind - 1];
    // Red sits in the low byte, as in a Windows COLORREF, and the top byte is 2: kind 5 (190, 20,
    // 20) becomes 0x021414BE. Picked and base colours are returned as stored, without that byte
    // being added.
    return 0x02000000u | c.r | (c.g << 8) | (c.b << 16);
  }
  return base;
}

StaticGraphScheme::Ref ColorScheme::Lookup(std::int32_t code, SchemeSet& style,
                                           StaticGraphScheme* current) {
  if (ColorScheme* e = style.ColorEntry(code)) return {RefKind::kTable, e};
  if (code == -8999) return {RefKind::kCurve, &style.curvebase.linecolor};
  if (code >= -8998 && code <= -8994) {
    // The search starts from the scheme that holds the code, not from the one first asked, so a
    // parent's foreground that is itself -8998 leads on to the grandparent.
    StaticGraphElement* enclosing = EnclosingElement(current);
    if (enclosing == nullptr) return {RefKind::kInvalid, nullptr};
    ColorScheme* roles[5] = {&enclosing->foreground, &enclosing->alternate, &enclosing->background,
                             &enclosing->text_color, &enclosing->outline_color};
    // The order of roles fixes what each code means: -8996 gives index 2, the background.
    return {RefKind::kElement, roles[code + 8998]};
  }
  return {RefKind::kInvalid, nullptr};
}

std::uint32_t ColorScheme::UpdateWith(SchemeSet* style) {
  if (index == -1) index = def;
  auto* r = static_cast<ColorScheme*>(Resolve(style));
  // Pick and base come from the scheme at the end of the chain, so a custom colour set there shows
  // through the references to it.
  value = KindColour(r->index, r->pick, r->base);
  resolved = r->index;
  return value;
}

std::uint32_t ColorScheme::Update(StaticGraphObject* o) { return UpdateWith(StyleOf(o)); }

// Sets a choice without following references; a reference code takes the present base colour. Pick
// and base then both become the result: after SetChoice(-1, 5) index is 5 and value, pick and base
// are all dark red.
std::uint32_t ColorScheme::SetChoice(std::int32_t i, std::int32_t d) {
  index = i == -1 ? d : i;
  def = d;
  value = KindColour(index, pick, base);
  resolved = index;
  pick = base = value;
  return value;
}

void ColorScheme::SetRef(std::int32_t r) {
  index = def = r;
  Update();
}

// Goes one step only: it returns the entry that index names, even if that entry is itself a
// reference, or this scheme when index is no table code.
StaticGraphScheme* ColorScheme::TableEntry(SchemeSet* style) {
  Update();
  if (style == nullptr) return this;
  if (ColorScheme* e = style->ColorEntry(index)) return e;
  return this;
}

// Command ids are offsets from c: c - 1 is the default, c the custom colour and c + kind a named
// one, so with c = 200 "Red, Dk." is 205. The ids from c - 1 to c + 16 must therefore be free for
// this menu.
std::int32_t ColorScheme::BuildMenu(int c, HMENU menu) {
  // The name of the colour the default resolves to.
  ColorScheme probe = *this;
  // The change of index is made on the copy, so naming the default does not disturb the current
  // choice.
  probe.index = def;
  probe.Update(owner);
  Item(menu, c - 1, std::string("Default [") + KindName(probe.resolved) + "]");
  Item(menu, c, "Custom >>>");
  for (int kind : kColourMenuOrder) Item(menu, c + kind, KindName(kind));
  Update();
  // References are negative and have no item of their own, so they are marked as the default.
  Check(menu, index < 0 ? c - 1 : c + index);
  return resolved;
}

int ColorScheme::FieldList(int direction, KvText text) {
  KvBegin(direction, text);
  CommonFields();
  read_c("pick=", &pick);
  read_c("base=", &base);
  return 0;
}

// ---------------------------------------------------------------- border style

const char* BorderStyleScheme::KindName(std::int32_t kind) {
  return kind >= 0 && kind <= 3 ? kBorderNames[kind] : "Default";
}

StaticGraphScheme::Ref BorderStyleScheme::Lookup(std::int32_t code, SchemeSet& style,
                                                 StaticGraphScheme* current) {
  if (BorderStyleScheme* e = style.BorderEntry(code)) return {RefKind::kTable, e};
  // For borders -8999 means the enclosing element, whereas for colours, symbols and dashes it
  // means the curve base style.
  if (code == -8999) {
    StaticGraphElement* enclosing = EnclosingElement(current);
    if (enclosing == nullptr) return {RefKind::kInvalid, nullptr};
    return {RefKind::kElement, &enclosing->border};
  }
  return {RefKind::kInvalid, nullptr};
}

std::int32_t BorderStyleScheme::UpdateWith(SchemeSet* style) {
  if (index == -1) index = def;
  const std::int32_t k = Resolve(style)->index;
  resolved = k;
  // Kind 3 combines outline (1) and fill (2). Kind 0 and a code left unresolved switch both off.
  outline = (k == 1 || k == 3) ? 1 : 0;
  fill = (k == 2 || k == 3) ? 1 : 0;
  return k;
}

std::int32_t BorderStyleScheme::Update(StaticGraphObject* o) { return UpdateWith(StyleOf(o)); }

void BorderStyleScheme::SetRef(std::int32_t r) {
  index = def = base = r;
  Update();
}

StaticGraphScheme* BorderStyleScheme::TableEntry(SchemeSet* style) {
  Update();
  if (style == nullptr) return this;
  if (BorderStyleScheme* e = style->BorderEntry(index)) return e;
  return this;
}

std::int32_t BorderStyleScheme::BuildMenu(int c, HMENU menu) {
  BorderStyleScheme probe = *this;
  probe.index = def;
  probe.Update(owner);
  Item(menu, c - 1, std::string("Default [") + KindName(probe.resolved) + "]");
  // Command c itself is "None" here, since borders have no custom item.
  for (int k = 0; k < 4; ++k) Item(menu, c + k, kBorderNames[k]);
  Update();
  Check(menu, index < 0 ? c - 1 : c + index);
  return resolved;
}

int BorderStyleScheme::FieldList(int direction, KvText text) {
  KvBegin(direction, text);
  CommonFields();
  read_i("pick=", &pick);
  read_i("base=", &base);
  return 0;
}

// ---------------------------------------------------------------- symbol

StaticGraphScheme::Ref SymbolScheme::Lookup(std::int32_t code, SchemeSet& style,
                                            StaticGraphScheme*) {
  if (code == -8999) return {RefKind::kCurve, &style.curvebase.symbol};
  return {RefKind::kInvalid, nullptr};
}

std::int32_t SymbolScheme::UpdateWith(SchemeSet* style) {
  if (index == -1) index = def;
  auto* r = static_cast<SymbolScheme*>(Resolve(style));
  resolved = r->index;
  // Only -1 falls back to base; kind 0 and all others pass through unchanged as the value.
  value = r->index == -1 ? r->base : r->index;
  return value;
}

std::int32_t SymbolScheme::Update(StaticGraphObject* o) { return UpdateWith(StyleOf(o)); }

// As with colours, nothing is followed here, and pick and base take over the resulting value.
std::int32_t SymbolScheme::SetChoice(std::int32_t i, std::int32_t d) {
  index = i == -1 ? d : i;
  def = d;
  resolved = index;
  value = index == -1 ? base : index;
  pick = base = value;
  return value;
}

int SymbolScheme::FieldList(int direction, KvText text) {
  KvBegin(direction, text);
  CommonFields();
  read_i("pick=", &pick);
  read_i("base=", &base);
  return 0;
}

// ---------------------------------------------------------------- dash

DashScheme::Pattern DashScheme::KindPattern(std::int32_t kind, const Pattern& pick,
                                            const Pattern& base) {
  // Slots not listed are zero, and the first zero ends a pattern: kind 7 uses four slots and kind
  // 2 none. Kinds without a case here, including codes left unresolved, take the base pattern.
  switch (kind) {
    case 0: return pick;
    case 1: return {-1};
    case 2: return {};
    case 3: return {100, 100};
    case 4: return {200, 200};
    case 5: return {350, 350};
    case 6: return {550, 100};
    case 7: return {350, 100, 100, 100};
    case 8: return {300, 100, 100, 100, 100, 100};
    case 9: return {550, 550};
    default: return base;
  }
}

StaticGraphScheme::Ref DashScheme::Lookup(std::int32_t code, SchemeSet& style, StaticGraphScheme*) {
  if (code == -8999) return {RefKind::kCurve, &style.curvebase.dash};
  return {RefKind::kInvalid, nullptr};
}

const DashScheme::Pattern& DashScheme::UpdateWith(SchemeSet* style) {
  if (index == -1) index = def;
  auto* r = static_cast<DashScheme*>(Resolve(style));
  resolved = r->index;
  value = KindPattern(r->index, r->pick, r->base);
  return value;
}

const DashScheme::Pattern& DashScheme::Update(StaticGraphObject* o) {
  return UpdateWith(StyleOf(o));
}

// Unlike a colour or symbol choice, this leaves pick and base as they were.
const DashScheme::Pattern& DashScheme::SetChoice(std::int32_t i, std::int32_t d) {
  index = i == -1 ? d : i;
  def = d;
  resolved = index;
  value = KindPattern(index, pick, base);
  return value;
}

int DashScheme::FieldList(int direction, KvText text) {
  KvBegin(direction, text);
  CommonFields();
  for (Pattern* p : {&pick, &base}) {
    const char* stem = p == &pick ? "pick" : "base";
    // Cleared first because the loop below stops at the first zero and would otherwise leave old
    // values in the slots after it.
    if (direction != 0) p->fill(0);
    for (int i = 0; i < 8; ++i) {
      char key[16];
      std::snprintf(key, sizeof key, "%s%d=", stem, i);
      // The ending zero is passed through as well: {350, 100, 100, 100} uses pick0 to pick4.
      read_g(key, &(*p)[static_cast<std::size_t>(i)]);
      if ((*p)[static_cast<std::size_t>(i)] == 0) break;  // the pattern ends at its first zero
    }
  }
  return 0;
}

// ---------------------------------------------------------------- sizes

double SizeSchemeBase::Evaluate(SchemeSet* style, int depth) {
  if (index == -1) index = def;
  auto* r = static_cast<SizeSchemeBase*>(Resolve(style));
  const std::int32_t k = r->index;
  resolved = k;
  // Starting point for kinds that set neither part below: the resolved scheme's base at 100%.
  work_base = r->base;
  work_percent = 100;
  if (k >= 2 && k <= 14) {
    // A percentage of the size at the default choice; a default that is
    // itself a percentage has no absolute size and takes the base field.
    const std::int32_t saved = r->index;
    // The scheme is switched to its default for a moment and evaluated in place. It may be this
    // very scheme or a shared one, so its index and results are saved before and put back after.
    r->index = r->def;
    SizeSchemeBase* probe = r;
    const double saved_value = probe->value, saved_wb = probe->work_base,
                 saved_wp = probe->work_percent;
    const std::int32_t saved_resolved = probe->resolved;
    double at_default = r->base;
    // Only the outer call recurses. Without this limit a default that is itself a percentage would
    // evaluate itself without end.
    if (depth == 0) {
      at_default = probe->Evaluate(style, depth + 1);
      if (probe->resolved >= 2 && probe->resolved <= 14) at_default = r->base;
    }
    probe->value = saved_value;
    probe->work_base = saved_wb;
    probe->work_percent = saved_wp;
    probe->resolved = saved_resolved;
    r->index = saved;
    // Set only after the restore above, which would overwrite these results when r is this scheme.
    resolved = k;
    work_base = at_default;
    work_percent = kPercents[k - 2];
  } else if (k == 1) {
    // Kind 1 applies its own percentage to the base field and does not evaluate the default.
    work_percent = r->pickrel;
  } else if (k == 20) {
    work_base = r->pickabs;
  } else if (const double fixed = FixedSize(k); fixed >= 0) {
    // FixedSize returns -1 for kinds without a fixed size. The test admits 0 because the hairline
    // weight is a real size of 0.
    work_base = fixed;
  }
  value = std::clamp(work_base * work_percent * 0.01, MinSize(), MaxSize());
  return value;
}

double SizeSchemeBase::UpdateWith(SchemeSet* style) { return Evaluate(style, 0); }

double SizeSchemeBase::Update(StaticGraphObject* o) { return UpdateWith(StyleOf(o)); }

void SizeSchemeBase::SetRef(std::int32_t r) {
  index = def = r;
  Update();
}

// Stores the size as given, with no clamping or resolving. Kind 20 finds it again in pickabs at
// the next evaluation.
void SizeSchemeBase::SetCustom(std::int32_t kind, double size) {
  index = def = kind;
  pickabs = base = value = size;
}

// Evaluates the scheme as if its default were chosen, then puts back its index and results, so a
// menu can show the default size without changing the choice.
double SizeSchemeBase::DefaultSize(SchemeSet* style) {
  const std::int32_t saved_index = index, saved_resolved = resolved;
  const double saved_value = value, wb = work_base, wp = work_percent;
  index = def;
  const double size = UpdateWith(style);
  index = saved_index;
  resolved = saved_resolved;
  value = saved_value;
  work_base = wb;
  work_percent = wp;
  return size;
}

void SizeSchemeBase::CheckMenu(int c, HMENU menu) {
  Update();
  // Index 0 marks nothing, because the size menus have no item at c itself.
  if (index < 0)
    Check(menu, c - 1);
  else if (index > 0)
    Check(menu, c + index);
}

int SizeSchemeBase::FieldList(int direction, KvText text) {
  KvBegin(direction, text);
  CommonFields();
  read_g("pickabs=", &pickabs);
  read_g("pickrel=", &pickrel);
  read_g("base=", &base);
  return 0;
}

const char* LineWeightScheme::KindName(std::int32_t k) const {
  if (k == 1) return "Custom (%)";
  if (k >= 2 && k <= 14) return kPercentNames[k - 2];
  if (k == 20) return "Custom (mm)";
  if (k >= 21 && k <= 32) return kWeightNames[k - 21];
  return "Default";
}

double LineWeightScheme::FixedSize(std::int32_t k) const {
  return k >= 21 && k <= 32 ? kWeights[k - 21] : -1;
}

StaticGraphScheme::Ref LineWeightScheme::Lookup(std::int32_t code, SchemeSet& style,
                                                StaticGraphScheme* current) {
  if (LineWeightScheme* e = style.WeightEntry(code)) return {RefKind::kTable, e};
  // Size schemes use -8998 for the curve base style and -8999 for the enclosing element; colours
  // give both codes other meanings.
  if (code == -8998) return {RefKind::kCurve, &style.curvebase.thickness};
  if (code == -8999) {
    StaticGraphElement* enclosing = EnclosingElement(current);
    if (enclosing == nullptr) return {RefKind::kInvalid, nullptr};
    return {RefKind::kElement, &enclosing->weight};
  }
  return {RefKind::kInvalid, nullptr};
}

StaticGraphScheme* LineWeightScheme::TableEntry(SchemeSet* style) {
  Update();
  if (style == nullptr) return this;
  if (LineWeightScheme* e = style->WeightEntry(index)) return e;
  return this;
}

std::int32_t LineWeightScheme::BuildMenu(int c, HMENU menu) {
  char text[64];
  // Sizes are kept in hundredths of a millimetre, so 25 is shown as 0.25 mm.
  std::snprintf(text, sizeof text, "Default [%.2f mm]", DefaultSize(StyleOf(owner)) * 0.01);
  Item(menu, c - 1, text);
  std::snprintf(text, sizeof text, "Custom [%.2f mm] >>", pickabs * 0.01);
  Item(menu, c + 20, text);
  for (int k = 21; k <= 32; ++k) Item(menu, c + k, KindName(k));
  std::snprintf(text, sizeof text, "Custom [%.1f%% default] >>", pickrel);
  Item(menu, c + 1, text);
  // Kind 6 (100%) would equal the default and is left out, as are kinds 11 to 14. A scheme set to
  // one of these shows no mark.
  for (int k : {2, 3, 4, 5, 7, 8, 9, 10}) Item(menu, c + k, KindName(k));
  CheckMenu(c, menu);
  return resolved;
}

const char* LineLengthScheme::KindName(std::int32_t k) const {
  if (k == 1) return "Custom (%)";
  if (k >= 2 && k <= 14) return kPercentNames[k - 2];
  if (k == 20) return "Custom (mm)";
  if (k >= 21 && k <= 40) return kLengthNames[k - 21];
  return "Default";
}

double LineLengthScheme::FixedSize(std::int32_t k) const {
  return k >= 21 && k <= 40 ? kLengths[k - 21] : -1;
}

StaticGraphScheme::Ref LineLengthScheme::Lookup(std::int32_t code, SchemeSet& style,
                                                StaticGraphScheme* current) {
  if (LineLengthScheme* e = style.LengthEntry(code)) return {RefKind::kTable, e};
  if (code == -8998) return {RefKind::kCurve, &style.curvebase.symbolsize};
  if (code == -8999) {
    StaticGraphElement* enclosing = EnclosingElement(current);
    if (enclosing == nullptr) return {RefKind::kInvalid, nullptr};
    // A length taken from the enclosing element is its text height.
    return {RefKind::kElement, &enclosing->text_height};
  }
  return {RefKind::kInvalid, nullptr};
}

std::int32_t LineLengthScheme::BuildMenu(int c, HMENU menu) {
  char text[64];
  std::snprintf(text, sizeof text, "Default [%.2f mm]", DefaultSize(StyleOf(owner)) * 0.01);
  Item(menu, c - 1, text);
  std::snprintf(text, sizeof text, "Custom [%.2f mm] >>", pickabs * 0.01);
  Item(menu, c + 20, text);
  // Offers a selection of the fixed lengths, from kind 24 (2 mm) to kind 38 (20 mm). Kinds not
  // listed still evaluate and have names, but get no mark in the menu.
  for (int k : {24, 26, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38}) Item(menu, c + k, KindName(k));
  std::snprintf(text, sizeof text, "Custom [%.1f%% default] >>", pickrel);
  Item(menu, c + 1, text);
  for (int k : {3, 4, 5, 7, 8, 9, 10}) Item(menu, c + k, KindName(k));
  CheckMenu(c, menu);
  return resolved;
}

// ---------------------------------------------------------------- curve style

CurveStyle::CurveStyle() {
  // Looking up the governing style and the enclosing element starts from the owner, so each member
  // scheme must point back to this style.
  for (StaticGraphScheme* s : std::initializer_list<StaticGraphScheme*>{
           &linecolor, &symbol, &symbolsize, &dash, &thickness, &fillcolor})
    s->owner = this;
  fillcolor.index = fillcolor.def = 18;  // the base colour: hollow symbols
}

int CurveStyle::FieldList(int direction, KvText text) {
  KvBegin(direction, text);
  read_i("id=", &id);
  linecolor.FileRW(direction, "linecolor=", text);
  symbol.FileRW(direction, "symbol=", text);
  symbolsize.FileRW(direction, "symbolsize=", text);
  thickness.FileRW(direction, "thickness=", text);
  dash.FileRW(direction, "dash=", text);
  return 0;
}

// ---------------------------------------------------------------- scheme set

SchemeSet::SchemeSet() {
  // The schemes in the tables get the set as their owner, and the codes from ResetType have to be
  // in place before ApplyEntries copies them into the entries.
  for (auto& s : colors) s.owner = this;
  for (auto& s : weights) s.owner = this;
  for (auto& s : lengths) s.owner = this;
  for (auto& s : borders) s.owner = this;
  curvebase.owner = this;
  ResetType();
  ApplyEntries();
}

// Sets only the basic colour and weight codes. The tables keep their old contents until
// ApplyEntries runs.
void SchemeSet::ResetType() {
  name = "Black on White";
  ctext = 2;
  cline = 2;
  cbkgd = 1;
  cnote = 5;
  wbase = 22;
  wnote = 24;
  wpbox = 24;
  wleg = 24;
  wtick = 23;
}

// The last argument bounds the codes of each table: colours reach -9971, weights -9988, lengths
// -9991 and borders -9992.
ColorScheme* SchemeSet::ColorEntry(std::int32_t code) { return Entry(colors, code, 29); }
LineWeightScheme* SchemeSet::WeightEntry(std::int32_t code) { return Entry(weights, code, 12); }
LineLengthScheme* SchemeSet::LengthEntry(std::int32_t code) { return Entry(lengths, code, 9); }
BorderStyleScheme* SchemeSet::BorderEntry(std::int32_t code) { return Entry(borders, code, 8); }

// Rebuilds the colour, weight and border tables from the basic codes, then resolves them and the
// curve base style. All codes are assigned before any is resolved, because entries refer to ones
// further down the table: -9991 leads to -9988, then to -9999, which holds ctext.
void SchemeSet::ApplyEntries() {
  // Starting kinds for entries that have no row below, such as colours -9996 and -9995, which stay
  // dark gray.
  for (auto& s : colors) s.index = s.def = 3;
  for (auto& s : weights) s.index = s.def = 22;
  for (auto& s : borders) s.index = s.def = 0;
  // Colours: index and default (a code with a default, or a reference).
  struct Setting {
    std::int32_t entry, index, def;
  };
  // Index and default may differ: -9985 starts as cnote, but its default is -9988, which leads to
  // the text colour. With the values of ResetType that is dark red with a black default.
  const Setting colour_settings[] = {
      {-9999, ctext, ctext}, {-9998, cline, cline}, {-9997, cbkgd, cbkgd}, {-9994, -9988, -9988},
      {-9993, -9987, -9987}, {-9992, -9986, -9986}, {-9991, -9988, -9988}, {-9990, -9987, -9987},
      {-9989, -9986, -9986}, {-9988, -9999, -9999}, {-9987, -9998, -9998}, {-9986, -9997, -9997},
      {-9985, cnote, -9988}, {-9984, cnote, -9987}, {-9983, -9986, -9986}, {-9982, -9994, -9994},
      {-9981, -9993, -9993}, {-9980, -9992, -9992}, {-9979, -9976, -9976}, {-9978, -9976, -9976},
      {-9977, -9986, -9986}, {-9976, -9987, -9987}, {-9975, -9976, -9976}, {-9974, -9976, -9976},
      {-9973, -9988, -9988}, {-9972, -9987, -9987}, {-9971, -9986, -9986},
  };
  const Setting weight_settings[] = {
      {-9999, wbase, wbase}, {-9998, -9999, -9999}, {-9997, -9999, -9999}, {-9996, wpbox, -9999},
      {-9995, wnote, -9999}, {-9994, wleg, -9999},  {-9993, -9999, -9999}, {-9992, -9999, -9999},
      {-9990, wtick, -9996}, {-9989, -9990, -9990}, {-9988, -9990, -9990},
  };
  const Setting border_settings[] = {{-9997, 2, 2}, {-9996, 3, 3}, {-9995, 2, 2}, {-9992, 3, 3}};
  for (const Setting& s : colour_settings) {
    // The result is used without a null test, so each row's entry code must lie within its table's
    // range. The weight and border loops depend on the same rule.
    ColorScheme* e = ColorEntry(s.entry);
    e->index = s.index;
    e->def = s.def;
  }
  for (const Setting& s : weight_settings) {
    LineWeightScheme* e = WeightEntry(s.entry);
    e->index = s.index;
    e->def = s.def;
  }
  for (const Setting& s : border_settings) {
    BorderStyleScheme* e = BorderEntry(s.entry);
    // The default is taken from s.index too, so a border row with a different def would have no
    // effect.
    e->index = e->def = e->base = s.index;
  }
  // Each entry resolved once: its value, pick and base hold the result.
  for (std::size_t j = 1; j < colors.size(); ++j) {
    ColorScheme& e = colors[j];
    // Resolving can overwrite index at a dead end or after too many steps; putting it back keeps
    // the entry's reference.
    const std::int32_t keep = e.index;
    e.UpdateWith(this);
    e.index = keep;
    // A later switch to the custom kind thus starts from the colour the entry shows now.
    e.pick = e.base = e.value;
  }
  for (std::size_t j = 1; j < weights.size(); ++j) weights[j].UpdateWith(this);
  for (std::size_t j = 1; j < borders.size(); ++j) borders[j].UpdateWith(this);
  // The default curve style.
  curvebase.linecolor.index = curvebase.linecolor.def = -9987;
  // Follows the table loops because -9987 is looked up in the colour table. The thickness becomes
  // 25 (0.25 mm), the symbol size 250 (2.5 mm) and the dash an empty pattern. Calling ApplyEntries
  // again replaces these choices in curvebase, including ones read from a file.
  curvebase.linecolor.UpdateWith(this);
  curvebase.fillcolor.index = curvebase.fillcolor.def = 18;
  curvebase.fillcolor.UpdateWith(this);
  curvebase.thickness.index = curvebase.thickness.def = 23;
  curvebase.thickness.UpdateWith(this);
  curvebase.symbolsize.index = curvebase.symbolsize.def = 25;
  curvebase.symbolsize.UpdateWith(this);
  curvebase.dash.index = curvebase.dash.def = 2;
  curvebase.dash.UpdateWith(this);
}

// Carries the basic codes and the curve base style but not the entry tables, which ApplyEntries
// derives from those codes.
int SchemeSet::FieldList(int direction, KvText text) {
  KvBegin(direction, text);
  kv_newline();
  read_g("sref=", &sref);
  read_g("snow=", &snow);
  read_g("sscale=", &sscale);
  kv_newline();
  read_i("ctext=", &ctext);
  read_i("cline=", &cline);
  read_i("cbkgd=", &cbkgd);
  read_i("cnote=", &cnote);
  kv_newline();
  read_i("wbase=", &wbase);
  read_i("wnote=", &wnote);
  read_i("wpbox=", &wpbox);
  read_i("wleg=", &wleg);
  read_i("wtick=", &wtick);
  kv_newline();
  // Both length kinds share one key: a reader takes its first occurrence.
  read_i("lbase=", &lbase[0]);
  read_i("lbase=", &lbase[1]);
  kv_newline();
  curvebase.FileRW(direction, "curvebase=", text);
  return 0;
}
