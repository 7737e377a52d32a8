// The texts by which the generator's calibration is shown and recorded: the
// reports of the remote "psginfo" and "compinfo", and the tab-separated
// calibration table appended to "cal%s.log" after a calibration.
#pragma once
#include <string>

class PSG_Class;
class PSGRCAE_Class;

// The table records the revolutions, points and span (degrees) of the
// calibration settings (CalSettings).

// The "psginfo" report (replaces the text): Ps and the polarizer terms, the
// analyser pairs of detectors 0 and 1, the equalisation pair and the
// divergence at the monochromator's wavelength, then the window effects.
void PsgInfoText(PSG_Class& psg, std::string& text);
// The "compinfo" report (replaces the text): the retarder's constants.
void CompInfoText(const PSG_Class& psg, std::string& text);
// The value and header columns of the table, appended in step.
void CalTableColumns(const PSG_Class& psg, std::string& values, std::string& header);
void CalTable_AppendParmColumns(const PSG_Class& psg, std::string& values, std::string& header);
// Appends one entry (values, then their headers) to "cal<part>.log".
void CalTableLog(const PSG_Class& psg, const char* part);

// The same for the rotating-compensator generator, its own columns between
// the generator's and the parameters'.
void CalTableLog_RCAE(PSGRCAE_Class& psg, const char* name);
// The table of whichever generator it is: the rotating-compensator one's
// with its columns, any other's without.
void CalTableLogOf(PSG_Class& psg, const char* part);

// The remote keywords "psginfo" and "compinfo": the report of the current
// generator appended to the reply.
void DDE_PsgInfo();
void DDE_CompInfo();
