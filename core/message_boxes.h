// The program-wide error and information boxes. While a remote command runs
// (DDE_mode non-zero) an error becomes the command's reply "Error: <text>"
// and no box is shown unless it is urgent (and even then not when the
// command's arguments hold "nodialog"); information boxes are dropped unless
// urgent. Boxes are owned by the current dialog window when a dialog is open,
// else by the main window; the default title is "ZOLTA Message". Each returns
// the button pressed, or 0 when no box was shown.
#pragma once
#include <string>

// The rule itself, for every box the program shows (these functions and the
// dialogs' own boxes): while a remote command runs, an error's reply_text
// becomes the reply "Error: <reply_text>", and only an urgent box without
// "nodialog" in the arguments is shown. True: show the box.
bool BoxShownUnderRemoteRule(bool error, const char* reply_text, int urgent);

int ErrorBoxEx(const char* text, int urgent, const char* title);
// The same rule for an error told in two wordings: a shown box says
// box_text, a remote command's reply is "Error: <reply_text>". Callers that
// have a longer text for the user hand both here rather than asking whether
// a remote command runs.
int ErrorBoxTwoTexts(const char* box_text, const char* reply_text, int urgent, const char* title);
int ShowErrorBoxTwoTextsS(const std::string& box_text, const std::string& reply_text);
int InfoBoxEx(const char* text, int urgent, const char* title);
// LogMessage with the text, then ErrorBoxEx.
int ErrorBoxLogged(const char* text, int urgent, const char* title);

int ShowErrorBox(const char* text);
int ShowErrorBoxFlag(const char* text, int urgent);
int ShowErrorBoxLogged(const char* text);
int ShowErrorBoxLoggedFlag(const char* text, int urgent);
int ShowInfoBox(const char* text);
int ShowInfoBoxFlag(const char* text, int urgent);

int ShowErrorBoxS(const std::string& text);
int ShowErrorBoxFlagS(const std::string& text, int urgent);
int ShowErrorBoxLoggedS(const std::string& text);
int ShowErrorBoxLoggedFlagS(const std::string& text, int urgent);
int ShowInfoBoxS(const std::string& text);
int ShowInfoBoxTitledS(const std::string& text, int urgent, const std::string& title);

// The default title of every box.
inline constexpr const char* kDefaultBoxTitle = "ZOLTA Message";
