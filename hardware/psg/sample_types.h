#pragma once

// The measured sample types' names ("Isotropic Sample", ...), as the
// generator's messages, the method files and the scan summaries show them;
// "?" outside the table.
const char* SampleTypeName(int type);
