// The program version as it appears in replies, logs and the About box.
#pragma once

inline constexpr const char* ProgramVersion = "3.698";
