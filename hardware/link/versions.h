// The controller's identity and versions: the control box type, the
// versions of its hardware, common-interface and motor software against the
// ranges this program supports, the negotiation with newer controllers, the
// check at every link start (FirmwareUpdate) and the About texts. Versions
// are integers in thousandths (6256 shows as 6.256).
#pragma once
#include <string>

struct VersionInfo {
  int hardware_min = 0, hardware_max = 0, hardware_use = 0;
  int common_min = 0, common_max = 0, common_use = 0;
  int motor_min = 0, motor_max = 0, motor_use = 0;
  int remote_hardware_min = 0, remote_hardware_max = 0, remote_hardware_use = 0;
  int remote_common_min = 0, remote_common_max = 0, remote_common_use = 0;
  int remote_motor_min = 0, remote_motor_max = 0, remote_motor_use = 0;
  int negotiation_threshold = 0;
  int hardware_need = 0, common_need = 0, motor_need = 0;
  int configuration_code = -1;
  int update_prompts_accepted = 0;
  int updates_done = 0;
};

// The one record of the program.
VersionInfo& VersionInfoGlobal();
// The control-box type the controller reported (-1 before).
extern int CtrlBoxType;

void cnfread(VersionInfo& info, int read_file);
int GCBT(int multichannel_family, int verbose);
const char* CtrlBoxName(int code);
int Command_VERSION_GET(int mode, int* status_out, int* version_out);
int Command_VERSION_NEGOTIATE(int mode, int* status_out, VersionInfo& info);
void VersionNegotiateReply(VersionInfo& info);
int VersionGet();
void VersionKnownRemote(VersionInfo& info, int remote_hardware_version);
void VersionInfoOffline(VersionInfo& info);
int VersionCheck(const VersionInfo& info);
int VersionRemoteBelow(const VersionInfo& info);
void VersionLog(const VersionInfo& info, const char* prefix);
int FirmwareUpdate();
// What the user is told when the version exchange itself fails (VersionGet's
// negative result): which step failed, not a version mismatch.
std::string VersionExchangeFailedText(int result);
std::string VersionMismatchText(const VersionInfo& info, int code);
int VersionPromptUpdate(const VersionInfo& info, int code);
int VersionFailureLocal(const VersionInfo& info, int code);
int VersionFailureAfterUpdate(const VersionInfo& info, int code);
int VersionUnexpectedAfterUpdate(const VersionInfo& info);
int VersionUpdateRequestClear(VersionInfo& info);
// The About texts. The caller appends the TCP/IP link's status text (the
// shell owns it) after text.
void VersionInfoText(std::string& text, std::string& os_text, std::string& path_text);

// What the user is told when the firmware update is not part of the build.
inline constexpr const char* kFirmwareUpdateUnavailable =
    "Firmware update is not available in this version";

// Back to the built-in ranges, counters 0, box type -1 (tests).
void ResetVersions();
