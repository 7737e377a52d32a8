// The program's dialog templates (resources/dialogs/*.dlg), compiled into
// the program as one text.
#pragma once

namespace resources {

// Every template file, joined; parsed by the window layer on first use.
const char* DialogTemplateText();

}  // namespace resources
