// Joins the environment file, data generation and the Generated Data window
// to the shell: the environment commands of the main window and the command
// line, Ctrl+G, and the window's menu, commands and procedure.
#pragma once

void RegisterEnvGenServices();
