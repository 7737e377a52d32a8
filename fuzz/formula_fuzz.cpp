// Feeds arbitrary formula texts to the tokenizer and the compiler, and runs
// whatever compiles once on the stack machine; the undefined-name scan of
// the formula dialogs reads every text too. The first byte chooses the
// variable's name and how many named parameters the list holds, so that
// names, keywords and numbers compete for the same characters.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/float_error.h"
#include "fuzz/fuzz_home.h"
#include "layers/dispersion/formula_equation.h"
#include "model/optics/calc_context.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const char* const kVariables[] = {"x", "Wvl", "time", "e"};
  static const char* const kNames[] = {"A", "A1", "A12", "e1", "sin", "x2", "Eg", "n"};
  (void)fuzz::Home();
  if (size == 0) return 0;
  static auto eq = std::make_unique<Equation>();
  static EqnVarList list;
  Equation_Init(eq.get());
  EqnVarList_Clear(&list);
  const int choice = data[0];
  for (int i = 0; i < (choice >> 2) % 9; ++i) EqnVarList_Set(&list, kNames[i], 1.0 + i);
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  eq->variableName = kVariables[choice & 3];
  eq->text = text.c_str();  // stops at an embedded NUL, as a C text would
  eq->parameters = &list;
  FloatErrorReset();
  std::vector<std::string> names;
  Equation_UndefinedNames(eq.get(), &names);
  if (Equation_Compile(eq.get(), nullptr, nullptr) == 1) {
    Equation_Evaluate(CalcCx(), eq.get(), {1.5, 2.5});
  }
  return 0;
}
