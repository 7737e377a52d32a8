// The prompt that a command script's "input" line shows the user.
#pragma once
#include <string>

// Shows the prompt with answer as the default answer; OK leaves the user's
// answer in answer, Cancel leaves the default. Both texts are held to 199
// characters. False when the dialog cannot be shown.
bool ShowInputDialog(const std::string& prompt, std::string& answer);
