#include "layers/dispersion/formula_layers.h"

#include <cstring>
#include <string>

namespace {

// One line of any length without its line end (CR and LF only, so a last
// line without a line end keeps all its characters), cut to `limit`
// characters. False at the end of the file.
bool ReadLine(std::FILE* stream, std::string& line, std::size_t limit) {
  line.clear();
  int c = 0;
  bool any = false;
  while ((c = std::fgetc(stream)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (line.size() < limit) line.push_back(static_cast<char>(c));
  }
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return any;
}

}  // namespace

EquationLayerCommon::EquationLayerCommon(int kindCode, const char* variable, const char* display,
                                         const char* keyword)
    : keyword_(keyword) {
  kind = kindCode;
  template_name = "LAYER_USER_DLG";
  ParamEquation_Setup(&first, variable, nullptr, nullptr, display);
  ParamEquation_Setup(&second, variable, nullptr, nullptr, display);
  second.parameters = first.parameters;
}

Complex EquationLayerCommon::FormulaPair(double wvl) {
  const double e = 12400.0 / wvl;
  double x = wvl;
  switch (unit) {
    case 1: x = wvl * 0.1; break;
    case 2: x = wvl * 0.0001; break;
    case 3: x = e; break;
    case 4: x = 1e8 / wvl; break;
    default: break;
  }
  const Complex p = Equation_Evaluate(&first, {x, e});
  const Complex q = Equation_Evaluate(&second, {x, e});
  return {p.re - q.im, p.im + q.re};
}

Complex* EquationLayerCommon::GetEpsilon(Complex* out, double wvl) {
  const Complex r = FormulaPair(wvl);
  *out = mode == 0 ? r : ComplexSquare(r);
  return out;
}

int EquationLayerCommon::CompileBoth() {
  const int ok1 = Equation_Compile(&first, nullptr, nullptr);
  const int ok2 = Equation_Compile(&second, nullptr, nullptr);
  cacheOn = Equation_UsesPointValues(&first) == 0 && Equation_UsesPointValues(&second) == 0 ? 1 : 0;
  return ok1 != 0 && ok2 != 0 ? 1 : 0;
}

int EquationLayerCommon::ReadMaterialBlock(char*, std::FILE* stream) {
  std::string line;
  if (!ReadLine(stream, line, 100)) return 0;
  int u = 0;
  int m = 0;
  if (std::sscanf(line.c_str(), "%d %d", &u, &m) != 2) return 0;
  // A unit or mode outside the known ones would leave the variable without
  // meaning: the block is refused.
  if (u < 0 || u > 4 || (m != 0 && m != 1)) return 0;
  unit = u;
  mode = m;
  std::string text1;
  std::string text2;
  if (!ReadLine(stream, text1, ParamEquation::kTextSize - 1)) return 0;
  ReadLine(stream, text2, ParamEquation::kTextSize - 1);  // may be the file's end
  ParamEquation_SetText(&first, text1.c_str());
  ParamEquation_SetText(&second, text2.c_str());
  while (ReadLine(stream, line, 100)) {
    char name[101] = {};
    double value = 0.0;
    if (std::sscanf(line.c_str(), "%100s %lf", name, &value) == 2) {
      EqnVarList_Set(first.parameters, name, value);
    }
  }
  return CompileBoth();
}

void EquationLayerCommon::WriteMaterialBlock(std::FILE* stream) {
  std::fprintf(stream, "\n%s\n%d %d\n%s\n%s", keyword_, unit, mode, first.text, second.text);
  EqnVarList* list = first.parameters;
  for (int i = 0; i < list->count; ++i) {
    std::fprintf(stream, "\n%s %e", list->names[i], list->values[i]);
  }
}

int EquationLayerCommon::FitParmAddress(int i, double** address, const char** name) {
  EqnVarList* list = first.parameters;
  if (i < 0 || i >= list->count) return 0;
  if (address != nullptr) *address = &list->values[i];
  if (name != nullptr) *name = list->names[i];
  return 1;
}

UserLayer::UserLayer() : EquationLayerCommon(10, "Wvl", "Wavelength", "USER") {
  constantForm = 1;
}

Complex* UserLayer::GetEpsilon(Complex* out, double wvl) {
  const Complex r = FormulaPair(wvl);
  if (mode == 0) {
    *out = r;
  } else {
    cachedN = r;
    *out = ComplexSquare(r);
  }
  return out;
}

Complex* UserLayer::GetN(Complex* out, double wvl) {
  GetEpsilon(out, wvl);
  *out = mode != 0 ? cachedN : ComplexSqrt(*out);
  return out;
}

TimeDependentLayer::TimeDependentLayer()
    : EquationLayerCommon(62, "time", "Time", "timedependent") {
  constantForm = 2;
  parametric = 1;
  convertible = 0;
}
