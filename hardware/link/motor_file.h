// The motor position file ("motor_s.cnf", "motor_i.cnf" for the multichannel
// family, in the program folder): the positions of the motors the
// controller cannot measure, the operator's name and parts of the
// generator's calibration, at fixed byte offsets, little-endian. Each owner
// registers its record's writer and reader under a key; the whole-file save
// and load go through the table in offset order.
//
// The record map: 0 polarizer record (44 bytes; the multichannel family's
// 4, its operator name then at 12), 52 operator name (40),
// 200 monochromator (4), 204/212 MonoSource A/D, 228/236 MonoSource2 A/D,
// 252 DualBeam A, 330/360/390/420 motor B records, 450 monochromator model
// record, 480 program version (double), 500/850 Z stage, 524/572 tilt stage,
// 548/556 QuadMotor A/D, 600-632 angle bases, 700-772 translators, 800
// automatic retarder. "motor_i.cnf" holds the current angle base's record at
// 52 with an instrument class in use, else no base record but the angle of
// incidence (a double, preset to 75 before reading) at 632; its tilt stage
// record follows the Z stage's at 500 (524 with the 24-byte Z record).
#pragma once
#include <atomic>
#include <cstdio>
#include <functional>
#include <string>

inline constexpr double kMotorFileVersion = 3.698;

// 0 at start; 1 once the file was read (DruxGetCal) or rebuilt: until then
// a save writes nothing, so a run that never read the file cannot
// overwrite it.
extern std::atomic<int> MotorFileSaveAllowed;

std::string MotorCnfPath();
// "r+b"; with create, "wb" when that fails. 0 with a file, -1 without.
int MotorCnfOpen(std::FILE** out, int create);
int MotorCnfOpenRead(std::FILE** out);

// A record's bytes (length of them) out of and back into its owner.
using MotorRecordWriter = std::function<void(unsigned char* bytes)>;
using MotorRecordReader = std::function<void(const unsigned char* bytes)>;
// motor: a stored-position motor record, left out of a save without "all".
// Registering a key again replaces it.
void MotorFileRegister(const std::string& key, int offset, int length, bool motor,
                       MotorRecordWriter writer, MotorRecordReader reader);
void MotorFileUnregister(const std::string& key);

// Writes every record (all = 0: the stored-position motor records stay as
// they are in the file) through a temporary copy renamed over the file,
// so a failure mid-save loses nothing; a failure is reported once per run
// of failures. 0, -1 when nothing could be written.
int DruxSaveCal(int all);
// type 0: every record; 1: only the monochromator's records (200 to 275).
// A record the file holds only in part keeps its value.
int DruxGetCal(int type);
// The whole-file save of the spectroscopic family (motor records left out).
int SaveCal();
// Rebuilds a missing, unreadable or too old file: saves are allowed from
// now, the file is created when missing and written whole; a file that
// cannot be created is reported. The angle base homes (or, set by hand,
// asks for its positions). The result of the final save.
int MotorCnfCheck(int flag);

// Back to the start (tests).
void ResetMotorFile();
