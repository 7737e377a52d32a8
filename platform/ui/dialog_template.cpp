// The dialog template text: a readable subset of the classic resource-script
// syntax. Positions are dialog units.
//
//   // comment
//   #define IDC_NAME 101
//   NAME DIALOG x, y, cx, cy          (DIALOGEX is read the same)
//   STYLE DS_MODALFRAME | WS_POPUP | WS_CAPTION
//   CAPTION "Title"
//   FONT 8, "MS Sans Serif"
//   BEGIN
//     DEFPUSHBUTTON "OK", IDOK, 10, 10, 50, 14
//     EDITTEXT IDC_NAME, 10, 30, 80, 12, ES_AUTOHSCROLL
//     CONTROL "Text", 102, "Button", BS_AUTOCHECKBOX | WS_TABSTOP, 10, 50, 80, 10
//   END
#include <cctype>
#include <map>
#include <mutex>
#include <sstream>

#include "platform/ui/dialog.h"
#include "resources/dialog_resources.h"

namespace platform {

namespace {

// Keywords, built-in names and template names are compared in upper case. The cast is needed
// because std::toupper is undefined for negative values, which a plain char above 127 can be.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

const std::map<std::string, long long>& StyleNames() {
  static const std::map<std::string, long long> names = {
      {"WS_OVERLAPPED", WS_OVERLAPPED}, {"WS_TABSTOP", WS_TABSTOP}, {"WS_GROUP", WS_GROUP},
      {"WS_MAXIMIZEBOX", WS_MAXIMIZEBOX}, {"WS_MINIMIZEBOX", WS_MINIMIZEBOX},
      {"WS_THICKFRAME", WS_THICKFRAME}, {"WS_SYSMENU", WS_SYSMENU}, {"WS_HSCROLL", WS_HSCROLL},
      {"WS_VSCROLL", WS_VSCROLL}, {"WS_DLGFRAME", WS_DLGFRAME}, {"WS_BORDER", WS_BORDER},
      {"WS_CAPTION", WS_CAPTION}, {"WS_CLIPCHILDREN", WS_CLIPCHILDREN},
      {"WS_CLIPSIBLINGS", WS_CLIPSIBLINGS}, {"WS_DISABLED", WS_DISABLED},
      {"WS_VISIBLE", WS_VISIBLE}, {"WS_CHILD", WS_CHILD}, {"WS_POPUP", WS_POPUP},
      {"WS_EX_TOPMOST", WS_EX_TOPMOST}, {"WS_EX_CLIENTEDGE", WS_EX_CLIENTEDGE},
      {"DS_MODALFRAME", DS_MODALFRAME}, {"DS_SETFONT", DS_SETFONT}, {"DS_CENTER", DS_CENTER},
      {"DS_3DLOOK", DS_3DLOOK},
      {"BS_PUSHBUTTON", BS_PUSHBUTTON}, {"BS_DEFPUSHBUTTON", BS_DEFPUSHBUTTON},
      {"BS_CHECKBOX", BS_CHECKBOX}, {"BS_AUTOCHECKBOX", BS_AUTOCHECKBOX},
      {"BS_RADIOBUTTON", BS_RADIOBUTTON}, {"BS_3STATE", BS_3STATE},
      {"BS_AUTO3STATE", BS_AUTO3STATE}, {"BS_GROUPBOX", BS_GROUPBOX},
      {"BS_AUTORADIOBUTTON", BS_AUTORADIOBUTTON}, {"BS_OWNERDRAW", BS_OWNERDRAW},
      {"BS_LEFTTEXT", BS_LEFTTEXT},
      {"SS_LEFT", SS_LEFT}, {"SS_CENTER", SS_CENTER}, {"SS_RIGHT", SS_RIGHT},
      {"SS_BLACKFRAME", SS_BLACKFRAME}, {"SS_NOTIFY", SS_NOTIFY},
      {"ES_LEFT", ES_LEFT}, {"ES_CENTER", ES_CENTER}, {"ES_RIGHT", ES_RIGHT},
      {"ES_MULTILINE", ES_MULTILINE}, {"ES_UPPERCASE", ES_UPPERCASE},
      {"ES_LOWERCASE", ES_LOWERCASE}, {"ES_PASSWORD", ES_PASSWORD},
      {"ES_AUTOVSCROLL", ES_AUTOVSCROLL}, {"ES_AUTOHSCROLL", ES_AUTOHSCROLL},
      {"ES_NOHIDESEL", ES_NOHIDESEL}, {"ES_READONLY", ES_READONLY},
      {"ES_WANTRETURN", ES_WANTRETURN}, {"ES_NUMBER", ES_NUMBER},
      {"LBS_NOTIFY", LBS_NOTIFY}, {"LBS_SORT", LBS_SORT}, {"LBS_MULTIPLESEL", LBS_MULTIPLESEL},
      {"LBS_OWNERDRAWFIXED", LBS_OWNERDRAWFIXED}, {"LBS_HASSTRINGS", LBS_HASSTRINGS},
      {"LBS_OWNERDRAWVARIABLE", LBS_OWNERDRAWVARIABLE},
      {"LBS_USETABSTOPS", LBS_USETABSTOPS}, {"LBS_NOINTEGRALHEIGHT", LBS_NOINTEGRALHEIGHT},
      {"LBS_MULTICOLUMN", LBS_MULTICOLUMN}, {"LBS_WANTKEYBOARDINPUT", LBS_WANTKEYBOARDINPUT},
      {"LBS_EXTENDEDSEL", LBS_EXTENDEDSEL}, {"LBS_STANDARD", LBS_STANDARD},
      {"CBS_SIMPLE", CBS_SIMPLE}, {"CBS_DROPDOWN", CBS_DROPDOWN},
      {"CBS_DROPDOWNLIST", CBS_DROPDOWNLIST}, {"CBS_OWNERDRAWFIXED", CBS_OWNERDRAWFIXED},
      {"CBS_OWNERDRAWVARIABLE", CBS_OWNERDRAWVARIABLE},
      {"CBS_AUTOHSCROLL", CBS_AUTOHSCROLL}, {"CBS_SORT", CBS_SORT},
      {"CBS_HASSTRINGS", CBS_HASSTRINGS},
      {"IDOK", IDOK}, {"IDCANCEL", IDCANCEL}, {"IDABORT", IDABORT}, {"IDRETRY", IDRETRY},
      {"IDIGNORE", IDIGNORE}, {"IDYES", IDYES}, {"IDNO", IDNO}, {"IDC_STATIC", IDC_STATIC},
  };
  return names;
}

// Splits a line into tokens: quoted strings (with "" for a quote), words,
// numbers, and the punctuation , |.
std::vector<std::string> Tokenize(const std::string& line) {
  // No token is ever empty: a quoted string keeps its opening quote as a marker, so an empty
  // string is a token of one character. The parser tells text from words by that first character
  // and takes the text with substr(1). A comma or bar inside quotes stays part of the string.
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') {
      break;
    } else if (c == '"') {
      std::string s = "\"";
      ++i;
      while (i < line.size()) {
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            s += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        if (line[i] == '\\' && i + 1 < line.size()) {
          char e = line[i + 1];
          // An escaped character other than n, t or r stands for itself, so a quote after a
          // backslash does not end the string.
          s += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
          i += 2;
          continue;
        }
        s += line[i++];
      }
      out.push_back(s);
    } else if (c == ',' || c == '|') {
      out.push_back(std::string(1, c));
      ++i;
    } else {
      size_t j = i;
      while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != ',' &&
             line[j] != '|' && line[j] != '"' && line[j] != '\r') {
        ++j;
      }
      out.push_back(line.substr(i, j - i));
      i = j;
    }
  }
  return out;
}

// Evaluates number expressions over a token list. It holds a reference to the caller's define
// table, so a #define read on one line is usable on the next, and the table must outlive the
// parser. Methods return false for bad input; the caller makes the message.
class Parser {
 public:
  explicit Parser(std::map<std::string, long long>& defines) : defines_(defines) {}

  // Reads one value expression: terms joined by '|', "NOT term" clears.
  bool Expr(const std::vector<std::string>& t, size_t& i, long long* value, long long* cleared) {
    // Stops with i at the first token that does not continue the expression, usually a comma.
    // WS_POPUP | NOT WS_BORDER gives value WS_POPUP and cleared WS_BORDER. The cleared bits are
    // kept apart so that the caller can also take them from styles it adds itself.
    long long v = 0;
    bool any = false;
    for (;;) {
      if (i >= t.size()) break;
      bool negate = false;
      if (Upper(t[i]) == "NOT") {
        negate = true;
        ++i;
        if (i >= t.size()) return false;
      }
      long long term = 0;
      if (!Term(t[i], &term)) return false;
      ++i;
      if (negate) {
        if (cleared) *cleared |= term;
      } else {
        v |= term;
      }
      any = true;
      if (i < t.size() && t[i] == "|") {
        ++i;
        continue;
      }
      break;
    }
    *value = v;
    return any;
  }

  // Tries a number, then the text's own defines, then the built-in names. Defines are matched
  // exactly as written and come first, so they can override a built-in name; built-in names match
  // in any case.
  bool Term(const std::string& s, long long* v) {
    if (s.empty()) return false;
    if (std::isdigit(static_cast<unsigned char>(s[0])) || s[0] == '-') {
      char* end = nullptr;
      *v = std::strtoll(s.c_str(), &end, 0);
      // Base 0 lets strtoll read 0x10 as 16 and 010 as 8. One L suffix is accepted, so 10L is 10,
      // while anything else left over, as in 10px, fails the term.
      if (*end == 'L' || *end == 'l') ++end;
      return *end == '\0';
    }
    auto d = defines_.find(s);
    if (d != defines_.end()) {
      *v = d->second;
      return true;
    }
    auto it = StyleNames().find(Upper(s));
    if (it == StyleNames().end()) return false;
    *v = it->second;
    return true;
  }

 private:
  std::map<std::string, long long>& defines_;
};

// What a control keyword stands for: the window class, the style bits it starts with, and whether
// a quoted text comes before the id.
struct Keyword {
  const char* class_name;
  DWORD style;
  bool has_text;
};

const std::map<std::string, Keyword>& Keywords() {
  static const std::map<std::string, Keyword> k = {
      {"PUSHBUTTON", {kButtonClass, BS_PUSHBUTTON | WS_TABSTOP, true}},
      {"DEFPUSHBUTTON", {kButtonClass, BS_DEFPUSHBUTTON | WS_TABSTOP, true}},
      {"CHECKBOX", {kButtonClass, BS_CHECKBOX | WS_TABSTOP, true}},
      {"AUTOCHECKBOX", {kButtonClass, BS_AUTOCHECKBOX | WS_TABSTOP, true}},
      {"STATE3", {kButtonClass, BS_3STATE | WS_TABSTOP, true}},
      {"AUTO3STATE", {kButtonClass, BS_AUTO3STATE | WS_TABSTOP, true}},
      {"RADIOBUTTON", {kButtonClass, BS_RADIOBUTTON, true}},
      {"AUTORADIOBUTTON", {kButtonClass, BS_AUTORADIOBUTTON, true}},
      {"GROUPBOX", {kButtonClass, BS_GROUPBOX, true}},
      {"LTEXT", {kStaticClass, SS_LEFT | WS_GROUP, true}},
      {"RTEXT", {kStaticClass, SS_RIGHT | WS_GROUP, true}},
      {"CTEXT", {kStaticClass, SS_CENTER | WS_GROUP, true}},
      {"EDITTEXT", {kEditClass, ES_LEFT | WS_BORDER | WS_TABSTOP, false}},
      {"LISTBOX", {kListBoxClass, LBS_NOTIFY | WS_BORDER, false}},
      {"COMBOBOX", {kComboBoxClass, CBS_SIMPLE | WS_TABSTOP, false}},
  };
  return k;
}

// Guards Templates(). It is not recursive, so no function may hold it while calling another that
// takes it.
std::mutex g_templates_m;
std::map<std::string, DialogTemplate>& Templates() {
  static std::map<std::string, DialogTemplate> t;
  return t;
}

void RegisterProgramTemplates() {
  static std::once_flag once;
  std::call_once(once, [] { RegisterDialogTemplates(resources::DialogTemplateText()); });
}

}  // namespace

// Reads the text in three states: outside a dialog (cur is null), in its header lines, and in its
// body (in_body). The result is empty on success, else the line number and the problem. Dialogs
// collect in a local list and reach the shared table only after the whole text has parsed, so a
// failed call registers nothing.
std::string RegisterDialogTemplates(const std::string& text) {
  std::map<std::string, long long> defines;
  Parser parser(defines);
  std::istringstream in(text);
  std::string line;
  int line_no = 0;
  std::vector<DialogTemplate> parsed;
  // Points into parsed. That vector grows only while cur is null, so reallocation cannot leave it
  // dangling.
  DialogTemplate* cur = nullptr;
  bool in_body = false;
  auto error = [&](const std::string& what) {
    return "line " + std::to_string(line_no) + ": " + what;
  };
  // Reads "a, b, c, d" into ints starting at t[i].
  auto ints = [&](const std::vector<std::string>& t, size_t& i, int* out, int n) {
    // Each number is a full expression, so a define works as a coordinate. A comma is required
    // between numbers but not read after the last one; callers look at t[i] to see whether an
    // optional part follows.
    for (int k = 0; k < n; ++k) {
      if (k > 0) {
        if (i >= t.size() || t[i] != ",") return false;
        ++i;
      }
      long long v = 0;
      if (!parser.Expr(t, i, &v, nullptr)) return false;
      out[k] = static_cast<int>(v);
    }
    return true;
  };
  while (std::getline(in, line)) {
    ++line_no;
    auto t = Tokenize(line);
    if (t.empty()) continue;
    std::string head = Upper(t[0]);
    // Handled before the states are looked at, so a #define may stand anywhere, even inside a
    // dialog body. It affects the lines after it, and a repeated name takes the new value.
    if (head == "#DEFINE") {
      long long v = 0;
      size_t i = 2;
      if (t.size() < 3 || !parser.Expr(t, i, &v, nullptr)) return error("bad #define");
      defines[t[1]] = v;
      continue;
    }
    if (!cur) {
      if (t.size() < 2 || (Upper(t[1]) != "DIALOG" && Upper(t[1]) != "DIALOGEX")) {
        return error("expected NAME DIALOG x, y, cx, cy");
      }
      parsed.emplace_back();
      cur = &parsed.back();
      cur->name = t[0];
      cur->style = WS_POPUP | WS_BORDER | WS_SYSMENU;
      size_t i = 2;
      int r[4];
      if (!ints(t, i, r, 4)) return error("bad dialog rectangle");
      cur->x = r[0];
      cur->y = r[1];
      cur->cx = r[2];
      cur->cy = r[3];
      in_body = false;
      continue;
    }
    if (!in_body) {
      if (head == "STYLE") {
        size_t i = 1;
        long long v = 0, cleared = 0;
        if (!parser.Expr(t, i, &v, &cleared)) return error("bad STYLE");
        // Replaces the style as a whole, default included, whereas CAPTION below adds its bit to
        // what is there. The result therefore depends on the order of the two lines.
        cur->style = static_cast<DWORD>(v & ~cleared);
      } else if (head == "CAPTION") {
        if (t.size() < 2 || t[1][0] != '"') return error("bad CAPTION");
        cur->caption = t[1].substr(1);
        cur->style |= WS_CAPTION;
      } else if (head == "FONT" || head == "EXSTYLE" || head == "LANGUAGE") {
        // The layer uses one dialog font.
      } else if (head == "BEGIN" || head == "{") {
        in_body = true;
      } else {
        return error("unexpected " + t[0]);
      }
      continue;
    }
    if (head == "END" || head == "}") {
      cur = nullptr;
      in_body = false;
      continue;
    }
    DialogItemTemplate item;
    size_t i = 1;
    long long cleared = 0;
    if (head == "CONTROL") {
      // CONTROL "text", id, "class", style, x, y, cx, cy [, exstyle]
      if (t.size() < 2 || t[1][0] != '"') return error("CONTROL needs its text");
      item.text = t[1].substr(1);
      i = 2;
      long long v = 0;
      if (i >= t.size() || t[i++] != ",") return error("bad CONTROL");
      if (!parser.Expr(t, i, &v, nullptr)) return error("bad control id");
      item.id = static_cast<int>(v);
      // For CONTROL "Text", 102, "Button" the index is 4 here: t[4] is the comma and t[5] the
      // class. The bound i + 1 covers both tokens before either is read.
      if (i + 1 >= t.size() || t[i++] != "," || t[i][0] != '"') return error("CONTROL needs its class");
      item.class_name = t[i++].substr(1);
      if (i >= t.size() || t[i++] != ",") return error("bad CONTROL");
      long long style = 0;
      if (!parser.Expr(t, i, &style, &cleared)) return error("bad control style");
      // The cleared bits are removed last, after WS_CHILD and WS_VISIBLE are added, so NOT
      // WS_VISIBLE in the text gives a hidden control.
      item.style = static_cast<DWORD>((style | WS_CHILD | WS_VISIBLE) & ~cleared);
      if (i >= t.size() || t[i++] != ",") return error("bad CONTROL");
      int r[4];
      if (!ints(t, i, r, 4)) return error("bad control rectangle");
      item.x = r[0];
      item.y = r[1];
      item.cx = r[2];
      item.cy = r[3];
      if (i < t.size() && t[i] == ",") {
        ++i;
        long long ex = 0;
        if (!parser.Expr(t, i, &ex, nullptr)) return error("bad extended style");
        item.ex_style = static_cast<DWORD>(ex);
      }
    } else {
      auto kw = Keywords().find(head);
      if (kw == Keywords().end()) return error("unknown control " + t[0]);
      item.class_name = kw->second.class_name;
      // With a text, t[1] is the text, t[2] the comma and the id starts at t[3]; without one, as
      // for EDITTEXT, i stays 1 and the id starts at t[1].
      if (kw->second.has_text) {
        if (t.size() < 2 || t[1][0] != '"') return error(t[0] + " needs its text");
        item.text = t[1].substr(1);
        i = 2;
        if (i >= t.size() || t[i++] != ",") return error("bad " + t[0]);
      }
      long long v = 0;
      if (!parser.Expr(t, i, &v, nullptr)) return error("bad control id");
      item.id = static_cast<int>(v);
      if (i >= t.size() || t[i++] != ",") return error("bad " + t[0]);
      int r[4];
      if (!ints(t, i, r, 4)) return error("bad control rectangle");
      item.x = r[0];
      item.y = r[1];
      item.cx = r[2];
      item.cy = r[3];
      long long style = 0;
      if (i < t.size() && t[i] == ",") {
        ++i;
        if (!parser.Expr(t, i, &style, &cleared)) return error("bad control style");
      }
      DWORD base = kw->second.style;
      // A type given in the style replaces the keyword's own type.
      if (item.class_name == std::string(kComboBoxClass) && (style & 3)) base &= ~3u;
      item.style = static_cast<DWORD>((base | style | WS_CHILD | WS_VISIBLE) & ~cleared);
      if (i < t.size() && t[i] == ",") {
        ++i;
        long long ex = 0;
        if (!parser.Expr(t, i, &ex, nullptr)) return error("bad extended style");
        item.ex_style = static_cast<DWORD>(ex);
      }
    }
    if (i != t.size()) return error("unexpected " + t[i]);
    cur->items.push_back(item);
  }
  if (cur) return error("missing END");
  std::lock_guard<std::mutex> lock(g_templates_m);
  // Keys are upper case so that lookup ignores case. A name already present, from this text or an
  // earlier call, is replaced.
  for (auto& d : parsed) Templates()[Upper(d.name)] = std::move(d);
  return "";
}

const DialogTemplate* FindDialogTemplate(const std::string& name) {
  // Must run before the lock is taken, because registering takes the same mutex.
  RegisterProgramTemplates();
  std::lock_guard<std::mutex> lock(g_templates_m);
  auto it = Templates().find(Upper(name));
  // The pointer stays valid after the lock is released, since map nodes do not move and nothing
  // here erases them. Registering the same name again writes into the object it points to.
  return it == Templates().end() ? nullptr : &it->second;
}

}  // namespace platform
