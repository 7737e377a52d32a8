// The firmware update and the controller-program update (development
// mode): the image for the control box chosen, copied to the controller,
// the controller told to reprogram or restart itself, the network wait
// until it answers again, then the link opened again or the whole hardware
// initialisation run. The remote commands "firmwareupdate" and
// "exeupdate".
//
// Images come only from the program's "update/" folder and only when its
// manifest "update/MANIFEST.sha256" (lines "<sha256>  <name>", shipped with
// the program) lists them with the hash their bytes have; what is sent is
// the bytes that were checked. A client never names an image: "filename="
// and "overridectrlbox=filemode" are refused, and the update is always
// confirmed at this computer ("overridemsg" does not skip the question).
// The connect time-out is off only while the controller reprograms or
// restarts and is back on every way out.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* kUpdateFolder = "update/";
inline constexpr const char* kUpdateManifest = "update/MANIFEST.sha256";

// The bytes of update/<name>, checked against the manifest; false with why
// set when the name is not a plain file name, the manifest does not list
// it, the file cannot be read or its hash differs.
bool UpdateImageLoad(const std::string& name, std::vector<std::uint8_t>* bytes, std::string* why);

// Family 0 spectroscopic, 1 multichannel.
struct FirmwareContext {
  int family = 0;
};
// 0, -1 (version query failed), -2 (bad "hardtype="), -4 (unrecognised
// type), -8 (a client named an image). image_out and exe_out get the plain
// names of type 7 ([firmware] overrideimage and overrideexe).
int FirmwareUpdateCtrlType(FirmwareContext& context, int* type_out, std::string* image_out,
                           std::string* exe_out);
int FirmwareUpdateRun(int initialise_after);
int ZipFirmWareUpDate(int initialise_after, int family, int box_type,
                      const std::string& override_image);
int FirmWareUpDate(int initialise_after, int family);
int RemoteExeUpdate(int no_initialise);
// local_exe: a name in update/ listed in the manifest.
int RemoteExecute(const std::string& local_exe, const std::string& remote_name, int no_initialise);
// FirmwareUpdateRun as a hardware action "Updating FIRMWARE ... ".
int FirmwareUpdateAction(int initialise_after, int unused);

void DDE_FirmwareUpdate();
void DDE_ExeUpdate();

// The hardware port's owner with the firmware update and the delta offsets
// as system settings added.
class HardwarePort;
HardwarePort& HardwareServiceOwner();
