/*
 * Runs buffers of text commands line by line and joins the replies into one text. For each line
 * ProcessDDE cuts out the argument text, substitutes variables, looks the keyword up in kKeywords
 * and calls its handler, which reads DDE_Args or DDE_ArgsCase and leaves its answer in DDE_Return.
 * The flow-control handlers steer that loop through g_line, by naming the place where the next
 * line starts. Since all this state is global, a buffer is run through CommandLock::Run, which
 * refuses when the interpreter lock is not held; RunCommandBuffer does the locking and the run in
 * one call.
 */
#include "hardware/link/top/counter_set.h"
#include "hardware/link/top/hardware_init.h"
#include "hardware/link/top/hardware_status.h"
#include "hardware/link/top/instrument_commands.h"
#include "hardware/link/top/system_report.h"
#include "shell/process_dde.h"

#include <strings.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/remote_state.h"
#include "core/save_targets.h"
#include "core/stop_request.h"
#include "core/str_utils.h"
#include "core/time_utils.h"
#include "core/version.h"
#include "data/data_commands.h"
#include "data/data_info.h"
#include "analysis/studies/surface_scans.h"
#include "data/data_type_change.h"
#include "data/dynamic_data.h"
#include "data/thz_stats.h"
#include "envgen/env_file_frame.h"
#include "envgen/gen_data.h"
#include "envgen/gen_window.h"
#include "data/range_settings.h"
#include "fit/regression/absorption_report.h"
#include "fit/regression/fit_commands.h"
#include "fit/regression/fit_defaults.h"
#include "fit/regression/fit_parm_commands.h"
#include "graphs/graph_copy.h"
#include "graphs/graph_select.h"
#include "graphs/graph_setup.h"
#include "graphs/graph_text_out.h"
#include "hardware/calibration/cal_reports.h"
#include "hardware/calibration/das_eq/drux_background.h"
#include "hardware/calibration/drux_calib.h"
#include "hardware/link/bit_commands.h"
#include "hardware/measurement/align/align_commands.h"
#include "hardware/measurement/procedures/drux_scan.h"
#include "hardware/measurement/procedures/monitoring.h"
#include "hardware/measurement/signal/signal_display.h"
#include "hardware/multichannel/align/tqq_align.h"
#include "hardware/multichannel/align/tqq_loadlock.h"
#include "hardware/link/link_setup.h"
#include "hardware/link/digital_io.h"
#include "hardware/link/remote_check.h"
#include "hardware/link/service/card_tests.h"
#include "hardware/link/service/file_transfer.h"
#include "hardware/link/service/firmware_update.h"
#include "hardware/link/service/port_dump.h"
#include "hardware/link/service/service_commands.h"
#include "hardware/mono/cal/mono_cal.h"
#include "hardware/mono/mono_remote.h"
#include "hardware/mono/move_mono.h"
#include "hardware/mono/shutter_wheel.h"
#include "hardware/multichannel/diagnostics/tqq_noise_test.h"
#include "hardware/multichannel/diagnostics/tqq_scan_data.h"
#include "hardware/motion/item_moves.h"
#include "hardware/motion/loadlock/load_lock.h"
#include "hardware/motion/loadlock/sample_load.h"
#include "hardware/motion/stages/hemishell.h"
#include "hardware/motion/stages/stage_moves.h"
#include "hardware/motion/stages/zstage.h"
#include "hardware/motion/translator/joystick.h"
#include "hardware/motion/translator/kbmove.h"
#include "hardware/motion/translator/sample_tilt.h"
#include "hardware/motion/translator/translator_command.h"
#include "hardware/psg/psg_config.h"
#include "hardware/psg/psg_polarizer.h"
#include "hardware/psg/psg_retarder_command.h"
#include "hardware/psg/psg_stokes.h"
#include "layers/optsys/bounce_path.h"
#include "layers/optsys/ir_path.h"
#include "model/filedlg.h"
#include "model/model_commands.h"
#include "platform/message_pump.h"
#include "platform/paths.h"
#include "platform/sync.h"
#include "remote/dde_args.h"
#include "remote/dde_vars.h"
#include "shell/defaults_command.h"
#include "shell/inline_commands.h"
#include "shell/rtf_commands.h"
#include "shell/window_commands.h"

// The buffer being run. Line ends and jump targets are indexes into it, so a handler that changed
// it during a run would shift them.
std::string DDE_Command;
// The joined reply of the last buffer; ProcessDDE empties it at the start, so a caller must take
// its copy before the next run.
std::string AllDDE_Return;

namespace {
// Room of the joined reply, terminator included.
constexpr std::size_t kJoinedReplyLimit = 40000;

// The alignment commands go to the multichannel family's own routines
// while that family is in use; the spectroscopic ones otherwise.
void HardAlignByFamily() {
  // The keyword table is constant, so the choice of routine has to be made here, at each call,
  // from the family in use at that moment.
  if (InstrumentFamily.load() == 1)
    HardAlignCommand();
  else
    DDE_HardAlign();
}
void LoadLockLoadByFamily() {
  // The family alone is not enough here: family 1 with its load lock not enabled still takes
  // DDE_LoadLockLoad.
  if (InstrumentFamily.load() == 1 && TqqLoadLock.enabled != 0)
    DDE_TqqLoadLockLoad();
  else
    DDE_LoadLockLoad();
}
// Uses the same test as the load, so a sample goes out through the same set of routines that took
// it in, as long as neither value changes in between. Change both tests together.
void LoadLockUnloadByFamily() {
  if (InstrumentFamily.load() == 1 && TqqLoadLock.enabled != 0)
    DDE_TqqLoadLockUnload();
  else
    DDE_LoadLockUnload();
}
void HardZAlignByFamily() {
  if (InstrumentFamily.load() == 1)
    TqqHardZAlignCommand();
  else
    DDE_HardZAlign();
}
}  // namespace

namespace {

// What the flow-control keywords need of the line being run.
struct LineState {
  // Null until a keyword matches, and null for the whole line when substitution fails. Handlers
  // called from ProcessDDE can rely on it, because they are reached through the matched entry.
  const DdeKeyword* keyword = nullptr;
  std::size_t line_end = 0;  // where the line's terminator stands in DDE_Command
  // Cleared before each line, so a jump holds for one step only.
  bool jump_set = false;
  std::size_t jump = 0;  // where the next line starts when jump_set
  // Not cleared between lines; ProcessDDE gathers it into a local flag and resets it with the rest
  // of g_line when a buffer starts.
  bool exit_ran = false;
};
LineState g_line;

// Null until SetDdeExitHandler is called; "exit" answers with an error until then.
void (*g_exit_handler)() = nullptr;

// Only records the target. ProcessDDE moves there after it has joined this line's reply, and skips
// blanks first, so the index may point at a line feed.
void JumpTo(std::size_t at) {
  g_line.jump_set = true;
  g_line.jump = at;
}

// When the condition holds, no jump is needed: the lines below run until "#Else", whose own
// handler skips to the end of the block. When it fails, the next line is taken from behind "#Else"
// or, without one, at "#EndIf". In "#If(a)\nlet(b)\n#Else\nlet(c)\n#EndIf" a false condition ends
// its line at 6, finds "#Else" at 14 and jumps to 19; the line feed there is skipped and "let(c)"
// at 20 runs.
void FlowIf() {
  bool holds = false;
  if (!DDE_IfCondition(DDE_Args, holds)) return;  // reported; the next line runs
  if (holds) {
    DDE_Return = "#If(" + DDE_ArgsCase + ") is TRUE";
    return;
  }
  DDE_Return = "#If(" + DDE_ArgsCase + ") is FALSE";
  const std::size_t from = g_line.line_end + 1;
  if (from < DDE_Command.size()) {
    std::size_t at = DDE_Command.find("#Else", from);
    if (at != std::string::npos) {
      // The 5 is the length of "#Else". Landing on the word itself would run FlowElse, which would
      // skip the very lines wanted here.
      JumpTo(at + 5);
      return;
    }
    at = DDE_Command.find("#EndIf", from);
    if (at != std::string::npos) {
      // No offset is needed here: "#EndIf" runs FlowEmpty, which adds nothing to the reply.
      JumpTo(at);
      return;
    }
  }
  // No jump is set on this path, so the buffer goes on with the next line.
  ShowErrorBoxS("#If statement without matching #EndIf");
}

// Reached by running down from a true "#If", since a false one jumps past the word "#Else". In the
// example at FlowIf the line ends at 19, "#EndIf" is found at 27 and the jump goes to 33, just
// behind its 6 characters.
void FlowElse() {
  // The reply was preset to "OK"; emptied, it adds no line to the joined text.
  DDE_Return.clear();
  std::size_t at = DDE_Command.find("#EndIf", g_line.line_end + 1);
  if (at == std::string::npos) {
    ShowErrorBoxS("#Else statement without matching #EndIf");
    return;
  }
  JumpTo(at + 6);
}

// Serves the words that only mark a place, such as "label" and "#endif": they must be known
// keywords, or they would be answered as unknown commands, but have nothing to reply.
void FlowEmpty() { DDE_Return.clear(); }

void FlowGoto() {
  const std::string label = "Label(" + DDE_Args + ")";
  // The search starts at the top of the buffer, so the label may stand before the "goto" and form
  // a loop. Each round adds a "Goto: " reply, so even an endless loop reaches the reply limit in
  // ProcessDDE and stops.
  std::size_t at = DDE_Command.find(label);
  if (at == std::string::npos) {
    ShowErrorBoxS(label + " not found");
    return;
  }
  JumpTo(at);
  DDE_Return = "Goto: " + DDE_Args;
}

// Echoes the marker and the lower-cased text between the parentheses, not the whole line: "; note
// (Abc)" replies "; abc".
void FlowComment() { DDE_Return = std::string(g_line.keyword->name) + " " + DDE_Args; }

// Replies with the text in its original case, after variables have been put in; this lets a script
// report a value to its client.
void FlowMessage() { DDE_Return = DDE_ArgsCase; }

void FlowDelay() {
  // An empty or non-numeric argument makes atoi give 0.
  WaitWithMessages(std::atoi(DDE_Args.c_str()));
  // The wait ends early when the program is asked to stop.
  if (ProgramStopRequested.load() != 0)
    ShowErrorBoxS(StrPrintf("%s; the delay was cut short", kProgramStoppingText));
}

// Does not end the buffer by itself: later lines still run unless a stop has been requested. The
// flag is set after the handler returns and tells ProcessDDE to leave DDE_mode at 1.
void FlowExit() {
  if (g_exit_handler == nullptr) {
    ShowErrorBoxS("exit is not available yet");
    return;
  }
  g_exit_handler();
  g_line.exit_ran = true;
}

void GetVersionCmd() {
  char buf[64];
  if (DDE_GetFlag("query", 0) != 0 || DDE_GetFlag("info", 0) != 0) {
    // atof reads the leading number, so a version text "4.1" is shown as "4.100"; the second field
    // gives the text unchanged. snprintf cuts the reply at 63 characters.
    std::snprintf(buf, sizeof buf, "%5.3f, zoltaversion=%s", std::atof(ProgramVersion), ProgramVersion);
  } else {
    std::snprintf(buf, sizeof buf, "%5.3f", std::atof(ProgramVersion));
  }
  DDE_Return = buf;
}

// Leaves DDE_Return at the "OK" that ProcessDDE set, so the keyword is accepted and answered.
void NoEffectCmd() {}

// "currentdir": the folder is made when missing and becomes the folder that
// relative file names of later commands are taken from, and the folder the
// file dialogs start in. The process's own working folder never changes.
void CurrentDirCmd() {
  // Taken from the case-keeping form of the arguments, because folder names can depend on case.
  std::string folder = DDE_ArgsCase;
  TrimSpaces(folder);
  // The folder is made when missing: a write like any other.
  std::string refused;
  // Must come before SetCurrentFolder, which may create the folder. An empty name passes this test
  // and is turned down by the next one.
  if (!folder.empty() && !RemoteWriteAllowed(platform::InCurrentFolder(folder), refused)) {
    ShowErrorBoxS(refused);
    return;
  }
  if (folder.empty() || !platform::SetCurrentFolder(folder)) {
    ShowErrorBoxS("Could not change directory");
    return;
  }
  DataDir = platform::CurrentFolder();
  // Takes the folder text to end in a separator and drops it; a single character, such as the root
  // "/", is kept.
  if (DataDir.size() > 1) DataDir.pop_back();
}

// Prefix matching takes the first entry that matches, so a keyword always
// stands before any shorter keyword that begins it.
const DdeKeyword kKeywords[] = {
    {"#if", 3, FlowIf},
    {"dynoscan", 8, DDE_DynoScanAny},
    {"message", 7, FlowMessage},
    {"#endif", 5, FlowEmpty},
    {"#else", 4, FlowElse},
    {"goto", 4, FlowGoto},
    {"label", 5, FlowEmpty},
    {"expscale", 8, DDE_ExpScale},
    {"expadd", 6, DDE_ExpAdd},
    {"expopen", 7, DDE_ExpOpen},
    {"expangles", 9, DDE_ExpAngles},
    {"expsaveselectedlog", 18, DDE_ExpSaveSelectedLog},
    {"expsaveselected", 15, DDE_ExpSaveSelected},
    {"expsavelog", 10, DDE_ExpSaveLog},
    {"expsave", 7, DDE_ExpSave},
    {"graphsetupsave", 14, DDE_GraphSetupSave},
    {"graphsetupapply", 15, DDE_GraphSetupApply},
    {"graphsetupflags", 15, DDE_GraphSetupFlags},
    {"gensave", 7, DDE_GenSave},
    {"genpoint", 8, DDE_GenPoint},
    {"gendata", 7, DDE_GenData},
    {"gencopytoexp", 12, DDE_CopyGenToExp},
    {"copygentoexp", 12, DDE_CopyGenToExp},
    {"rangeset", 8, DDE_RangeSet},
    {"setvars", 7, DDE_SetVars},
    {"showvars", 8, DDE_ShowVars},
    {"let", 3, DDE_Let},
    {"expmerge", 8, DDE_ExpMerge},
    {"genmerge", 8, DDE_GenMerge},
    {"thzsttr_stats1", 14, THzSTTR_Stats1},
    {"converttostats", 14, DDE_ConvertToStats},
    {"createdifference", 16, DDE_CreateDifference},
    {"converttodynamic", 16, DDE_ConvertToDynamic},
    {"interchangedataanderrorbars", 27, DDE_InterchangeDataAndErrorBars},
    {"timemark", 8, DDE_TimeMark},
    {"expappend", 9, DDE_ExpAppend},
    {"genappend", 9, DDE_GenAppend},
    {"expcomment", 10, DDE_ExpComment},
    {"gencomment", 10, DDE_GenComment},
    {"logfile", 7, DDE_LogFile},
    {"dlogfile", 8, DDE_DLogFile},
    {"spy3file", 8, DDE_Spy3File},
    {"addlayerbelow", 13, DDE_AddLayerBelow},
    {"addlayer", 8, DDE_AddLayer},
    {"deletelayer", 11, DDE_DeleteLayer},
    {"layeroptconst", 13, DDE_LayerOptConst},
    {"layerthick", 10, DDE_LayerThick},
    {"layername", 9, DDE_LayerName},
    {"editlayer", 9, EditLayerCmd},
    {"editoptions", 11, EditOptionsCmd},
    {"fitparms", 8, FitParmsCmd},
    {"msesurface", 10, DDE_MseSurface},
    {"tickget", 7, DDE_TickGet},
    {"calcmse", 7, CalcMseCmd},
    {"modeldelete", 11, DDE_ModelDelete},
    {"modelopen", 9, DDE_ModelOpen},
    {"modelsave", 9, DDE_ModelSave},
    {"expdelete", 9, DDE_ExpDelete},
    {"gendelete", 9, DDE_GenDelete},
    {"genopen", 7, DDE_GenOpen},
    {"movepol", 7, DDE_MovePolAny},
    {"movefilter", 10, FilterHomeMap},
    {"movemonosource", 14, MoveMonoSource},
    {"movedualbeam", 12, MoveDualBeam},
    {"movebeamsplitter", 16, MoveDualBeam},
    {"flowcontrolset", 14, DDE_FlowControlSet},
    {"movemono", 8, DDE_MoveMono},
    {"moveaoi", 7, DDE_MoveAOI},
    {"movetranslator", 14, DDE_MoveTranslator},
    {"movetrans", 9, DDE_MoveTranslator},
    {"movequadmotor", 13, MoveQuadMotor},
    {"movequad", 8, MoveQuadMotor},
    {"movezstage", 10, DDE_MoveZStage},
    {"movetilter", 10, DDE_MoveTilter},
    {"joystickmove", 12, DDE_JoystickMove},
    {"moveretarder", 12, DDE_MoveRetarderAny},
    {"movecomp", 8, DDE_MoveRetarderAny},
    {"systemstatesave", 15, DDE_SystemStateSave},
    {"systemstaterestore", 15, DDE_SystemStateRestore},
    {"stokesvectorset", 15, DDE_StokesVectorSet},
    {"simulationsettings", 18, nullptr},
    {"moveshutter", 11, DDE_MoveShutter},
    {"ScanListXYZ", 11, nullptr},
    {"translatorscan", 14, DDE_TranslatorScan},
    {"spectroscan", 11, DDE_SpectroScanAny},
    {"r&tscan", 7, DDE_RTScanAny},
    {"hardsignal", 10, DDE_HardSignal},
    {"druxbackground", 14, DDE_DruxBackground},
    {"hardinit", 8, DDE_HardInit},
    {"loadenv", 7, DDE_EnvLoad},
    {"envopen", 7, DDE_EnvLoad},
    {"forceloadenv", 12, DDE_EnvForceLoad},
    {"saveenv", 7, DDE_EnvSave},
    {"envsave", 7, DDE_EnvSave},
    {"currentlayer", 12, DDE_CurrentLayer},
    {"currentmodel", 12, DDE_CurrentModel},
    {"fitnormal", 9, FitNormalCmd},
    {"fitextended", 11, FitExtendedCmd},
    {"fitxform", 8, FitExtendedCmd},
    {"graphcopy", 9, DDE_GraphCopy},
    {"graphasciiclip", 14, DDE_GraphAsciiClip},
    {"graphzerosclip", 14, DDE_GraphZerosClip},
    {"graphstatscopy", 14, DDE_GraphStatsCopy},
    {"graphtitle", 10, DDE_GraphTitle},
    {"graphxlabel", 11, DDE_GraphXLabel},
    {"graphylabel", 11, DDE_GraphY1Label},
    {"graphy1label", 12, DDE_GraphY1Label},
    {"graphy2label", 12, DDE_GraphY2Label},
    {"graphxaxistitle", 15, DDE_GraphXLabel},
    {"graphyaxistitle", 15, DDE_GraphY1Label},
    {"graphy2axistitle", 16, DDE_GraphY2Label},
    {"fitcopy", 7, FitCopyCmd},
    {"modelcopy", 9, DDE_ModelCopy},
    {"matcopy", 7, DDE_MatCopy},
    {"graphdata", 9, DDE_GraphData},
    {"graphtype", 9, DDE_GraphType},
    {"graphstyle", 10, DDE_GraphStyle},
    {"graphformat", 10, DDE_GraphFormat},
    {"exptype", 6, DDE_ExpType},
    {"expchangetype", 12, DDE_ExpChangeType},
    {"fitptbypt", 9, FitPtByPtCmd},
    {"fitglobal", 9, FitGlobalCmd},
    {"fitlastpoint", 12, FitLastPointCmd},
    {"hardalign", 9, HardAlignByFamily},
    {"hardzalign", 10, HardZAlignByFamily},
    {"loadlockload", 12, LoadLockLoadByFamily},
    {"loadlockunload", 14, LoadLockUnloadByFamily},
    {"hardcal", 7, DDE_HardCalAny},
    {"glowbar", 7, DDE_Glowbar},
    {"fitgetlog", 9, FitGetLogCmd},
    {"fitget", 6, FitGetCmd},
    {"correlationmatrix", 17, CorrelationMatrixCmd},
    {"currentdir", 10, CurrentDirCmd},
    {"slitwidth", 9, DDE_SlitWidth},
    {"window", 6, DDE_Window},
    {"gethardhwnd", 11, nullptr},
    {"defaults", 8, DDE_Defaults},
    {"listparms", 9, ListParmsCmd},
    {"setparmbounds", 13, SetParmBoundsCmd},
    {"setparmvalues", 13, SetParmValuesCmd},
    {"exprange", 8, DDE_ExpRange},
    {"genselectrange", 14, DDE_GenSelectRange},
    {"optconstsave", 12, DDE_OptConstSave},
    {"layersave", 9, DDE_LayerSave},
    {"fitdefaults", 11, FitDefaultsCmd},
    {"getversion", 10, GetVersionCmd},
    {"hardinfo", 8, DDE_HardInfo},
    {"hardstatus", 10, DDE_HardStatus},
    {"status", 6, nullptr},
    {"menudisable", 11, DDE_MenuDisable},
    {"menuenable", 10, DDE_MenuEnable},
    {"absorptionreport", 16, AbsorptionReportCmd},
    {"psginfo", 7, DDE_PsgInfo},
    {"compinfo", 8, DDE_CompInfo},
    {"usersetget", 10, DDE_UserSetGet},
    {"shiftwvlang", 11, DDE_ShiftWvlAng},
    {"deloffsets", 10, nullptr},
    {"wineffects", 10, nullptr},
    {"monoinfo", 8, DDE_MonoInfo},
    {"mononame", 8, DDE_MonoName},
    {"wvlcalibratedde", 15, DDE_WvlCalibrate},
    {"slitcalibratedde", 16, DDE_SlitCalibrate},
    {"monocalinfo", 11, DDE_MonoCalInfo},
    {"monocal", 7, DDE_MonoCal},
    {"movewvldde", 10, DDE_MoveWvl},
    {"moveturretdde", 13, DDE_MoveTurret},
    {"moveslitdde", 11, DDE_MoveSlit},
    {"memdump", 7, DDE_MemDump},
    {"memwrite", 8, DDE_MemWrite},
    {"sensormap", 9, DDE_SensorMap},
    {"dmalist", 7, DDE_DmaList},
    {"firmwareupdate", 14, DDE_FirmwareUpdate},
    {"exeupdate", 9, DDE_ExeUpdate},
    {"portdump2", 9, DDE_PortDump2},
    {"portdump", 8, DDE_PortDump},
    {"setbitvalue", 11, DDE_SetBit},
    {"setbit", 6, DDE_SetBit},
    {"bitset", 6, DDE_SetBit},
    {"getbitvalue", 11, DDE_GetBit},
    {"getbit", 6, DDE_GetBit},
    {"bitget", 6, DDE_GetBit},
    {"byteset", 7, DDE_ByteSet},
    {"setbyte", 7, DDE_ByteSet},
    {"byteget", 7, DDE_ByteGet},
    {"getbyte", 7, DDE_ByteGet},
    {"io_cardtest", 11, DDE_IoCardTest},
    {"ad_cardtest", 11, DDE_AdCardTest},
    {"filesend", 8, DDE_FileSend},
    {"sendfile", 8, DDE_FileSend},
    {"fileget", 7, DDE_FileGet},
    {"getfile", 7, DDE_FileGet},
    {"multipackettest", 15, DDE_MultiPacketTest},
    {"scriptrecord", 12, DDE_ScriptRecord},
    {"remotedelay", 11, DDE_RemoteDelay},
    {"remotequit", 10, DDE_RemoteQuit},
    {"lcd_print", 9, DDE_LcdPrint},
    {"calccomputerspeed", 17, DDE_CalcComputerSpeed},
    {"cmostime", 8, DDE_CmosTime},
    {"ccdscan", 7, nullptr},
    {"acquirescandata", 15, DDE_AcquireScanData},
    {"sendscandata", 12, DDE_SendScanData},
    {"delay", 5, FlowDelay},
    {"doddle", 6, FlowDelay},
    {"gpftest", 7, NoEffectCmd},
    {"killzolta", 9, DDE_KillZolta},
    {"counterset", 10, HardCounterSet},
    {"msgbox", 6, DDE_MsgBox},
    {"kbmovecodes", 11, DDE_KBMoveCodes},
    {"getdebugstuff", 13, DDE_GetDebugStuff},
    {"loghardwarecnf", 14, DDE_LogHardwareCnf},
    {"input", 5, DDE_Input},
    {";", 1, FlowComment},
    {"'", 1, FlowComment},
    {"//", 2, FlowComment},
    {"exit", 4, FlowExit},
    {"rtfddeoff", 9, DDE_RtfDdeOff},
    {"rtfcreate", 9, DDE_RtfCreate},
    {"rtfrelease", 10, DDE_RtfRelease},
    {"rtfclose", 8, DDE_RtfClose},
    {"rtfpick", 7, DDE_RtfPick},
    {"rtfsave", 7, DDE_RtfSave},
    {"rtfclear", 8, DDE_RtfClear},
    {"rtfhide", 7, DDE_RtfHide},
    {"rtfmaximize", 11, DDE_RtfMaximize},
    {"rtfshow", 7, DDE_RtfShow},
    {"rtftablewidth", 13, DDE_RtfTableWidth},
    {"rtfnewtable", 11, DDE_RtfNewTable},
    {"rtftable1", 9, DDE_RtfTable1},
    {"rtftable2", 9, DDE_RtfTable2},
    {"rtftable3", 9, DDE_RtfTable3},
    {"rtftable4", 9, DDE_RtfTable4},
    {"rtftable5", 9, DDE_RtfTable5},
    {"rtftable", 8, DDE_RtfTable},
    {"rtfmargins", 10, DDE_RtfMargins},
    {"rtfappendmode", 13, DDE_RtfAppendMode},
    {"rtfinsertmode", 13, DDE_RtfInsertMode},
    {"rtfend", 6, DDE_RtfEnd},
    {"rtftop", 6, DDE_RtfTop},
    {"rtftextnl", 9, DDE_RtfTextNl},
    {"rtftext", 7, DDE_RtfText},
    {"rtfnl", 5, DDE_RtfNl},
    {"rtftab", 6, DDE_RtfTab},
    {"rtftime", 7, DDE_RtfTime},
    {"rtfpage", 7, DDE_RtfPage},
    {"rtfgraph", 8, DDE_RtfGraph},
    {"rtfmod", 6, DDE_RtfMod},
    {"rtffont", 7, DDE_RtfFont},
    {"rtfnormal", 9, DDE_RtfNormal},
    {"rtfbold", 7, DDE_RtfBold},
    {"rtfitalic", 9, DDE_RtfItalic},
    {"rtfunderline", 12, DDE_RtfUnderline},
    {"rtfsuper", 8, DDE_RtfSuper},
    {"rtfsub", 6, DDE_RtfSub},
    {"rtfleft", 7, DDE_RtfLeft},
    {"rtfright", 8, DDE_RtfRight},
    {"rtfcenter", 9, DDE_RtfCenter},
    {"rtffit", 6, DDE_RtfFit},
    {"bounce", 6, BounceCommand},
    {"irpath", 6, IrPathCommand},
    {"hemishellmove", 13, DDE_HemiShellMove},
    {"tqqmultirevtest", 15, DDE_TqqMultiRevTest},
};

// Shortens a thread id to 16 bits to fit the four hex digits of the trace. Two threads can share a
// number, so use it for reading logs and not for comparing threads.
unsigned ThreadNumber(std::thread::id id) {
  return static_cast<unsigned>(std::hash<std::thread::id>()(id) & 0xFFFF);
}

void Trace(const std::string& text) {
  // The traced text comes from the client: escaped, it cannot forge lines.
  if (dl_dde.load() != 0) LogDiagnoseS(LogSafeText(text));
}

// The same characters as isspace in the "C" locale, but independent of the locale and defined for
// negative char values, which isspace is not.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Returns the first entry whose leading compare_length characters match, ignoring case, or null.
// What follows them in the line is not looked at, and compare_length may be shorter than the name:
// "#endif" is compared over 5 characters. "ExpSaveLog(x)" reaches "expsavelog" because that entry
// stands before "expsave", which would match as well. start must not exceed the line's length, or
// the subtraction for room would wrap to a huge number.
const DdeKeyword* MatchKeyword(const std::string& line, std::size_t start) {
  const std::size_t room = line.size() - start;
  for (const DdeKeyword& k : kKeywords) {
    if (room >= k.compare_length &&
        strncasecmp(line.c_str() + start, k.name, k.compare_length) == 0) {
      return &k;
    }
  }
  return nullptr;
}

}  // namespace

// Hands out the table itself, not a copy; it lives as long as the program and is not to be freed.
// count may be null when the caller does not need the length.
const DdeKeyword* DdeKeywordTable(std::size_t* count) {
  if (count != nullptr) *count = sizeof kKeywords / sizeof kKeywords[0];
  return kKeywords;
}

// Takes its input from DDE_Command and leaves the result in AllDDE_Return. The caller must hold
// the interpreter lock for the whole call, as CommandLock::Run does, since the handlers share
// these globals.
void ProcessDDE() {
  if (dl_dde.load() != 0) {
    char text[160];
    const unsigned ui = ThreadNumber(platform::UiThreadId());
    std::snprintf(text, sizeof text,
                  "DDE::ProcessDDE::start  [GetCurrentThreadId()=0x%04x, ThreadIDMenu=0x%04x, "
                  "ThreadIDMain=0x%04x]",
                  ThreadNumber(platform::CurrentThreadId()), ui, ui);
    // The menu and main thread fields both show the user-interface thread, so a differing first
    // number means that the buffer runs on another thread.
    Trace(text);
    Trace(DDE_Command);
  }
  // Gives the last line the same terminator as the others, so a buffer sent without a final line
  // feed is cut up the same way.
  DDE_Command += '\n';
  AllDDE_Return.clear();
  // Variables live for one buffer: a value set by one call is not seen by the next.
  DDE_ClearVars();
  DDE_Args.clear();
  DDE_ArgsCase.clear();
  // Also drops an exit_ran left over from an earlier buffer.
  g_line = LineState();
  bool exit_ran = false;
  std::size_t pos = 0;
  for (;;) {
    while (pos < DDE_Command.size() && IsBlank(DDE_Command[pos])) ++pos;
    if (pos >= DDE_Command.size()) break;
    // Tested between lines, so a command that is already running finishes and its reply is kept in
    // front of the error text.
    if (ProgramStopRequested.load() != 0) {
      // The program closes: the lines left are not run.
      if (!AllDDE_Return.empty()) AllDDE_Return += "\r\n";
      AllDDE_Return +=
          StrPrintf("Error: %s; the rest of the commands not run", kProgramStoppingText);
      break;
    }

    // The line ends at the first line feed; without one, at the first ")".
    std::size_t end = DDE_Command.find('\n', pos);
    if (end == std::string::npos) end = DDE_Command.find(')', pos);
    if (end == std::string::npos) end = DDE_Command.size();
    // A copy, so the text stays the same while the handler works.
    const std::string line = DDE_Command.substr(pos, end - pos);

    // The argument text: after the first "(" up to the last ")", so that
    // parentheses inside survive and a missing ")" is tolerated.
    DDE_ArgsCase.clear();
    std::size_t open = line.find('(');
    // In "expopen(a(1).dat)" the first "(" is at 7; the rest is "a(1).dat)", whose last ")" is at
    // 8, so the argument becomes "a(1).dat". Without any "(" the argument stays empty.
    if (open != std::string::npos) {
      DDE_ArgsCase = line.substr(open + 1);
      std::size_t close = DDE_ArgsCase.rfind(')');
      if (close != std::string::npos) DDE_ArgsCase.resize(close);
    }

    // Marks a remote command as running for the code the handler calls. It is a count, lowered
    // again below, so each way through this part of the loop must reach the decrement.
    ++DDE_mode;
    // The answer of any handler that writes none of its own.
    DDE_Return = "OK";
    // Must come before the lower-casing, so that both forms of the arguments contain the
    // substituted values. If it returns false no handler runs, and DDE_Return goes out as it
    // stands after the call.
    const bool substituted = DDE_SubstituteVars(DDE_ArgsCase);
    DDE_Args = StrLower(DDE_ArgsCase);
    std::size_t start = 0;
    // A leading "%" sends the reply into variables as well as to the client; the keyword then
    // starts at index 1. The test for an empty line protects the access to its first character.
    const bool to_vars = !line.empty() && line[0] == '%';
    if (to_vars) start = 1;

    // Set afresh for each line, so that FlowIf and FlowElse search from behind this line and an
    // earlier jump is not repeated.
    g_line.keyword = nullptr;
    g_line.line_end = end;
    g_line.jump_set = false;
    if (substituted) {
      const DdeKeyword* k = MatchKeyword(line, start);
      g_line.keyword = k;
      if (k == nullptr) {
        DDE_Return = "Error: Unknown ZOLTA Command, " + DDE_Args;
      } else if (k->handler == nullptr) {
        // Entries without a handler stay in the table so that their names get this answer and not
        // the one for unknown words.
        DDE_Return = std::string("Error: ") + k->name + " is not available yet";
      } else {
        k->handler();
      }
    }
    // Once set, the local flag stays set to the end of the buffer, whatever later lines do to
    // g_line.
    exit_ran = exit_ran || g_line.exit_ran;
    Trace("DDE::ProcessDDE(" + DDE_ArgsCase + ")::done");
    Trace("DDE_mode=" + std::to_string(DDE_mode.load()) + ", DDE_Return=<" + DDE_Return + ">");

    if (to_vars) {
      // DDE_ResultToVars has no parameters, so the reply is put where arguments normally stand.
      // DDE_Return itself is left for the joined text below.
      DDE_Args = DDE_Return;
      DDE_ArgsCase = DDE_Return;
      DDE_ResultToVars();
    }
    // Lowered only after the variables are stored, so that this step too counts as part of the
    // remote command.
    --DDE_mode;
    // The separator goes in only between two texts that are not empty: the replies "OK", "" and
    // "OK" join to "OK\r\nOK", without a blank line.
    if (!AllDDE_Return.empty() && !DDE_Return.empty()) AllDDE_Return += "\r\n";
    AllDDE_Return += DDE_Return;
    // The joined reply has the room of the reply buffer clients expect; a
    // buffer that would pass it (a backward "goto" loop, say) is stopped
    // there instead of growing until memory runs out.
    if (AllDDE_Return.size() >= kJoinedReplyLimit) {
      // The number in this text repeats kJoinedReplyLimit; change the two together.
      static const std::string kStopped =
          "\r\nError: Reply longer than 40000 bytes, command buffer stopped";
      // Makes room for the message and a terminator: the message has 62 characters, so the text is
      // cut to 39937 and ends at 39999. The message must stay shorter than the limit, or the
      // subtraction would wrap.
      AllDDE_Return.resize(kJoinedReplyLimit - 1 - kStopped.size());
      AllDDE_Return += kStopped;
      break;
    }

    // Without a jump the next line starts behind this line's terminator. An index at or past the
    // end of the buffer is fine, as the test at the top of the loop ends the run.
    pos = g_line.jump_set ? g_line.jump : end + 1;
  }
  // Reached when the buffer was blank or every line left an empty reply, so the client gets some
  // text in each case.
  if (AllDDE_Return.empty()) AllDDE_Return = "Error: Invalid ZOLTA Command, " + DDE_Args;
  // The close that "exit" asked for runs after the buffer; it must find a
  // remote command running so that it asks no questions.
  if (exit_ran) DDE_mode = 1;
  Trace("DDE::ProcessDDE::done");
  Trace("DDE_mode=" + std::to_string(DDE_mode.load()) + ", AllDDE_Return=<" + AllDDE_Return + ">");
}

// The result may still be without the lock, as the name of the called function says: long work
// makes it give up. for_dialog keeps the reason, from which Run picks its refusal text.
CommandLock CommandLock::Wait() {
  bool for_dialog = false;
  const bool held = LockInterpreterUnlessLongWork(&for_dialog);
  return CommandLock(held, for_dialog);
}

// Returns an object whether or not the lock was got, as the other makers do, so the caller has to
// test it before touching shared state.
CommandLock CommandLock::Try() { return CommandLock(TryLockInterpreter()); }

// Meant for work that only reads; the model window paints under it.
CommandLock CommandLock::TryToRead() { return CommandLock(TryLockInterpreterToRead()); }

CommandLock CommandLock::TryForUser() { return CommandLock(TryLockInterpreterForUser()); }

// Takes over the other object's duty to unlock, so that one lock is released once. Assigning an
// object to itself must do nothing, because Release would give up the lock it is meant to keep.
CommandLock& CommandLock::operator=(CommandLock&& other) noexcept {
  if (this != &other) {
    // Lets go of a lock this object already holds; overwriting held_ first would leave that lock
    // taken for good.
    Release();
    held_ = other.held_;
    for_dialog_ = other.for_dialog_;
    // From here on the other object's Release does nothing.
    other.held_ = false;
  }
  return *this;
}

// Without the lock it returns a refusal and leaves the interpreter's globals alone, since another
// holder may be using them. With it, the reply is returned by value, so it stays valid after the
// lock is released and another buffer runs. The object keeps the lock afterwards, and Run can be
// called again.
std::string CommandLock::Run(const std::string& text) {
  if (!held_) return for_dialog_ ? kDdeDialogOpenReply : kDdeBusyReply;
  // The lock may have been taken on another thread for this one.
  CommandLockService serve(CurrentCommandLockToken());
  // Copied because ProcessDDE appends to the buffer; the caller's text stays as it was.
  DDE_Command = text;
  ProcessDDE();
  return AllDDE_Return;
}

// Can be called more than once: held_ is cleared first, so a second call finds nothing to unlock.
void CommandLock::Release() {
  if (!held_) return;
  held_ = false;
  UnlockInterpreter();
}

// The temporary lock lives to the end of the statement, so it covers the whole run and the copying
// of the reply. When the lock is not got, the refusal text is returned in place of a reply.
std::string RunCommandBuffer(const std::string& text) { return CommandLock::Wait().Run(text); }

// Replaces an earlier handler; passing null makes "exit" report itself as not available again.
void SetDdeExitHandler(void (*fn)()) { g_exit_handler = fn; }

// Brings the state that outlives a buffer back to its beginning, the exit handler included, so
// "exit" needs a new SetDdeExitHandler call afterwards. The argument texts and g_line are not
// touched here; ProcessDDE resets them at each start. Do not call it while a buffer runs, as it
// empties the text that the loop is reading.
void ResetInterpreter() {
  DDE_Command.clear();
  AllDDE_Return.clear();
  DDE_ClearVars();
  platform::ResetCurrentFolderForTests();
  g_exit_handler = nullptr;
  CommandLock_ResetForTests();
}
