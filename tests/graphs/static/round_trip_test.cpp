// Every kind of stored object round-trips through its key=value text: a
// changed object written, read into a fresh one and written again gives the
// same text (values within "%g"'s six digits), and the text differs from a
// fresh object's, so no key is left unread.
#include <gtest/gtest.h>

#include <functional>

#include "graphs/static/arrow.h"
#include "graphs/static/label.h"
#include "static_graph_env.h"

namespace zt {
namespace {

// Fills objects with chosen values, writes them with FileRW(0, ...), reads the text into a new
// object with FileRW(1, ...) and compares the two texts rather than the fields. MutateScheme sets
// the fields common to schemes and then, by dynamic_cast, those of the concrete kind; its k shifts
// the values so that sibling schemes differ and a mixed-up key would show. MutateElement does the
// same for elements and calls it for their seven nested schemes. The scheme set's test compares
// single fields instead, because one of its values doesn't come back as written.
void MutateScheme(StaticGraphScheme& s, int k) {
  s.id = 40 + k;
  // Indices just above -10000 name an entry of the scheme set's table: k = 2 gives -9998, entry 2.
  // Nothing here calls Update(), so the reference needs no document behind it.
  s.index = -10000 + k;
  s.def = 3 + k;
  if (auto* c = dynamic_cast<ColorScheme*>(&s)) {
    c->pick = 0x02123456u + k;
    c->base = 0x02654321u;
  } else if (auto* b = dynamic_cast<BorderStyleScheme*>(&s)) {
    b->pick = 2;
    b->base = -9990;
  } else if (auto* y = dynamic_cast<SymbolScheme*>(&s)) {
    y->pick = 7;
    y->base = 9;
  } else if (auto* d = dynamic_cast<DashScheme*>(&s)) {
    d->pick = {120, 35.5, 10};
    d->base = {1, 2, 3, 4, 5, 6, 7, 8};
  } else if (auto* z = dynamic_cast<SizeSchemeBase*>(&s)) {
    // One branch serves both line weights and line lengths, which share this base class.
    z->pickabs = 123.25;
    z->pickrel = 87.5;
    z->base = 333;
  }
}

void MutateElement(StaticGraphElement& e) {
  e.style = 3;
  e.visible = 0;
  e.enabled = 0;
  e.user = 1;
  e.width = 1234.5;
  e.height = 678.25;
  e.alpha = 12.5;
  e.anchor = 5;
  e.anchorx = 11.5;
  e.anchory = -7.25;
  e.refpt = -2;
  e.refx = 0.125;
  e.refy = 0.875;
  e.candrag = 1;
  e.canselect = 0;
  e.canpop = 0;
  e.canprint = 0;
  e.canopen = 1;
  // The owner is given as a bare id; no owner object is attached with SetOwner.
  e.loaded_owner_id = 0xabc;
  int k = 1;
  // The list holds addresses, so the element's own members are changed. With k from 1 to 7 they
  // get the ids 41 to 47 and the indices -9999 to -9993.
  for (StaticGraphScheme* s : std::initializer_list<StaticGraphScheme*>{
           &e.foreground, &e.background, &e.outline_color, &e.text_color, &e.border, &e.weight,
           &e.text_height})
    MutateScheme(*s, k++);
  if (auto* l = dynamic_cast<StaticGraphLabel*>(&e)) {
    l->justifyh = 2;
    l->justifyv = 1;
    l->frameh = 1;
    l->framev = 2;
    // A line break and a backslash inside the value have to survive the text form too.
    l->label = "two\nlines \\sD";
  }
  if (auto* a = dynamic_cast<StaticGraphArrow*>(&e)) {
    for (StaticGraphArrowHead* h : {&a->tail, &a->tip}) {
      h->refpt = -2;
      h->refx = 0.25;
      h->refy = 0.75;
      h->style = 1;
      h->toboundary = 1;
      h->width = h->height = 321;
      h->loaded_owner_id = 0x77;
    }
  }
}

struct Kind {
  const char* name;
  std::function<std::unique_ptr<StaticGraphObject>()> make;
};

template <class T>
Kind K(const char* name) {
  return {name, [] { return std::make_unique<T>(); }};
}

TEST(RoundTrip, EveryKindReadsBackEveryKeyItWrites) {
  const Kind kinds[] = {
      K<StaticGraphElement>("element"),
      K<StaticGraphLabel>("label"),
      K<StaticGraphTitle>("title"),
      K<StaticGraphAxisTitle>("axis title"),
      K<StaticGraphTickLabel>("tick label"),
      K<StaticGraphMarginBox>("margin box"),
      K<StaticGraphPlotBox>("plot box"),
      K<StaticGraphNote>("note"),
      K<StaticGraphScaleBox>("scale box"),
      K<StaticGraphButton>("button"),
      K<StaticGraphBar>("bar"),
      K<StaticGraphSchemeBox>("scheme box"),
      K<StaticGraphArrowHead>("arrow head"),
      K<StaticGraphArrow>("arrow"),
      K<StaticGraphRuler>("ruler"),
      K<ColorScheme>("colour"),
      K<BorderStyleScheme>("border style"),
      K<SymbolScheme>("symbol"),
      K<DashScheme>("dash"),
      K<LineWeightScheme>("line weight"),
      K<LineLengthScheme>("line length"),
      K<CurveStyle>("curve style"),
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    auto changed = kind.make();
    auto fresh = kind.make();
    // The casts sort the kinds at run time. A kind that none of them changed would write the same
    // text as a fresh object and fail the last check.
    if (auto* e = dynamic_cast<StaticGraphElement*>(changed.get())) MutateElement(*e);
    if (auto* s = dynamic_cast<StaticGraphScheme*>(changed.get())) MutateScheme(*s, 2);
    if (auto* c = dynamic_cast<CurveStyle*>(changed.get())) {
      c->id = 12;
      int k = 1;
      for (StaticGraphScheme* s : std::initializer_list<StaticGraphScheme*>{
               &c->linecolor, &c->symbol, &c->symbolsize, &c->thickness, &c->dash})
        MutateScheme(*s, k++);
    }
    std::string first, again, untouched;
    ASSERT_EQ(changed->FileRW(0, "obj=", first), 0);
    fresh->FileRW(0, "obj=", untouched);
    // Reading into a third, new object matters: a key that is written but not read leaves the
    // default here, and the second text then differs from the first.
    auto back = kind.make();
    ASSERT_EQ(back->FileRW(1, "obj=", first), 0);
    back->FileRW(0, "obj=", again);
    EXPECT_EQ(again, first);
    EXPECT_NE(untouched, first);
  }
}

TEST(RoundTrip, TheSchemeSetsTwoLengthKindsShareTheirFirstKey) {
  SchemeSet set;
  set.sref = 250.5;
  set.cbkgd = 4;
  set.wtick = 26;
  // Two different values, so that reading back shows which of the two equal keys each entry took.
  set.lbase[0] = 3;
  set.lbase[1] = 4;
  set.curvebase.thickness.index = 28;
  std::string text;
  set.FileRW(0, nullptr, text);
  EXPECT_NE(text.find("\nlbase=3, lbase=4, \ncurvebase={"), std::string::npos) << text;
  SchemeSet back;
  ASSERT_EQ(back.FileRW(1, nullptr, text), 0);
  EXPECT_EQ(back.sref, 250.5);
  EXPECT_EQ(back.cbkgd, 4);
  EXPECT_EQ(back.wtick, 26);
  EXPECT_EQ(back.lbase[0], 3);
  EXPECT_EQ(back.lbase[1], 3);  // both read the first "lbase="
  EXPECT_EQ(back.curvebase.thickness.index, 28);
}

}  // namespace
}  // namespace zt
