#include "hardware/link/motor_file.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "core/hardware_state.h"
#include "core/log.h"
#include "core/message_boxes.h"
#include "core/str_utils.h"
#include "hardware/link/angle_base.h"
#include "hardware/link/hardware_window.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "platform/program_folder.h"

std::atomic<int> MotorFileSaveAllowed{0};

namespace {

// The operator's name: at 52 in "motor_s.cnf"; "motor_i.cnf" keeps it at
// 12, after its 4-byte polarizer record, as the multichannel family's
// files always have.
constexpr int kNameOffset = 52, kNameOffsetMultichannel = 12, kNameLength = 40,
              kVersionOffset = 480;
// The monochromator's part of the file (its block and the source records).
constexpr int kMonoFirst = 200, kMonoEnd = 276;
// The angle bases' places in "motor_s.cnf". "motor_i.cnf" holds the
// current base's record at 52 when an instrument class is in use; without
// one no base record, but the angle of incidence at 632, preset to 75
// degrees before reading so that a file too short for it gives 75.
constexpr int kAngleBasesFirst = 600, kAngleBasesEnd = 640;
constexpr int kBaseOffsetClass = 52, kIncidenceOffset = 632;
constexpr double kIncidencePreset = 75.0;
// "motor_i.cnf" keeps the Z stage's record at 500 and the tilt stage's
// record right after it, wherever the Z record ends; with the 24-byte Z
// record that is 524, the place "motor_s.cnf" gives it.
constexpr int kZStageOffset = 500, kTiltOffset = 524;

void PutDouble(unsigned char* b, double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, 8);
  for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(bits >> (8 * i));
}

double GetDouble(const unsigned char* b) {
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(b[i]) << (8 * i);
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

struct Record {
  int offset = 0;
  int length = 0;
  bool motor = false;
  MotorRecordWriter write;
  MotorRecordReader read;
};

using RecordList = std::vector<Record>;

struct Table {
  std::mutex m;
  std::map<std::string, Record> records;
  bool failureReported = false;
  // The records in offset order as last put together, with what that order
  // depended on: every motor move saves, and rebuilding it (a map and a copy
  // of every record's two callbacks) each time cost more than the save's
  // own work outside the disk.
  std::uint64_t generation = 1;  // counts the changes of records
  std::shared_ptr<const RecordList> ordered;
  std::uint64_t orderedGeneration = 0;
  bool orderedMultichannel = false, orderedClassInUse = false;
  int orderedBase = 0;
};
Table& T() {
  static Table t;
  return t;
}

// This module's own records: the operator's name and the version that
// wrote the file.
void RegisterOwn(Table& t) {
  if (t.records.count("username") != 0) return;
  ++t.generation;
  t.records["username"] = {kNameOffset, kNameLength, false,
                           [](unsigned char* b) {
                             const std::string name = HardwareUserNameGet();
                             std::memset(b, 0, kNameLength);
                             std::memcpy(b, name.data(), std::min<std::size_t>(name.size(), 39));
                           },
                           [](const unsigned char* b) {
                             char name[kNameLength];
                             std::memcpy(name, b, kNameLength);
                             name[kNameLength - 1] = 0;
                             HardwareUserNameSet(name);
                           }};
  t.records["version"] = {kVersionOffset, 8, false,
                          [](unsigned char* b) {
                            std::uint64_t bits;
                            std::memcpy(&bits, &kMotorFileVersion, 8);
                            for (int i = 0; i < 8; ++i)
                              b[i] = static_cast<unsigned char>(bits >> (8 * i));
                          },
                          nullptr};
}

// The records in offset order (shared and never changed once made: owners'
// callbacks run unlocked, and a registration meanwhile makes a new list).
std::shared_ptr<const RecordList> Ordered() {
  std::lock_guard<std::mutex> g(T().m);
  RegisterOwn(T());
  const int nameOffset = InstrumentFamily.load() != 0 ? kNameOffsetMultichannel : kNameOffset;
  if (T().records["username"].offset != nameOffset) {
    T().records["username"].offset = nameOffset;
    ++T().generation;
  }
  const bool multichannel = InstrumentFamily.load() != 0;
  const bool classInUse = InstrumentClassInUse.load() != 0;
  const AngleBase_Class* base = CurrentAngleBase();
  const int ownBase = base != nullptr ? base->recordOffset : -1;
  Table& t = T();
  if (t.ordered && t.orderedGeneration == t.generation && t.orderedMultichannel == multichannel &&
      t.orderedClassInUse == classInUse && t.orderedBase == ownBase)
    return t.ordered;
  int tiltPlace = kTiltOffset;
  if (multichannel) {
    for (const auto& [key, r] : T().records)
      if (r.offset == kZStageOffset) tiltPlace = kZStageOffset + r.length;
  }
  std::multimap<int, Record> byOffset;
  for (const auto& [key, r] : T().records) {
    if (multichannel && r.offset >= kAngleBasesFirst && r.offset < kAngleBasesEnd) {
      if (!classInUse || r.offset != ownBase) continue;
      Record moved = r;
      moved.offset = kBaseOffsetClass;
      byOffset.emplace(moved.offset, moved);
      continue;
    }
    if (multichannel && r.offset == kTiltOffset) {
      Record moved = r;
      moved.offset = tiltPlace;
      byOffset.emplace(moved.offset, moved);
      continue;
    }
    byOffset.emplace(r.offset, r);
  }
  if (multichannel && !classInUse) {
    byOffset.emplace(kIncidenceOffset,
                     Record{kIncidenceOffset, 8, false,
                            [](unsigned char* b) { PutDouble(b, LastRequestedAngle); },
                            [](const unsigned char* b) {
                              const double v = GetDouble(b);
                              if (std::isfinite(v)) LastRequestedAngle = v;
                            }});
  }
  auto out = std::make_shared<RecordList>();
  out->reserve(byOffset.size());
  for (const auto& [offset, r] : byOffset) out->push_back(r);
  t.ordered = std::move(out);
  t.orderedGeneration = t.generation;
  t.orderedMultichannel = multichannel;
  t.orderedClassInUse = classInUse;
  t.orderedBase = ownBase;
  return t.ordered;
}

std::vector<unsigned char> ReadAll(std::FILE* f) {
  // Straight into the bytes: the file is read whole at every save, and a
  // stream buffer of its own was a fresh block each time.
  std::setvbuf(f, nullptr, _IONBF, 0);
  std::vector<unsigned char> bytes;
  unsigned char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;)
    bytes.insert(bytes.end(), buffer, buffer + n);
  return bytes;
}

void ReportSaveFailure(const std::string& why) {
  {
    std::lock_guard<std::mutex> g(T().m);
    if (T().failureReported) return;
    T().failureReported = true;
  }
  LogMessageS("The motor position file " + MotorCnfPath() +
              " could not be saved; the previous file is kept: " + why);
}

}  // namespace

std::string MotorCnfPath() {
  return platform::ProgramFolder() + (InstrumentFamily.load() != 0 ? "motor_i.cnf" : "motor_s.cnf");
}

int MotorCnfOpen(std::FILE** out, int create) {
  *out = platform::OpenFile(MotorCnfPath(), "r+b");
  if (*out == nullptr && create != 0) *out = platform::OpenFile(MotorCnfPath(), "wb");
  return *out != nullptr ? 0 : -1;
}

int MotorCnfOpenRead(std::FILE** out) {
  *out = platform::OpenFile(MotorCnfPath(), "rb");
  return *out != nullptr ? 0 : -1;
}

void MotorFileRegister(const std::string& key, int offset, int length, bool motor,
                       MotorRecordWriter writer, MotorRecordReader reader) {
  std::lock_guard<std::mutex> g(T().m);
  T().records[key] = {offset, length, motor, std::move(writer), std::move(reader)};
  ++T().generation;
}

void MotorFileUnregister(const std::string& key) {
  std::lock_guard<std::mutex> g(T().m);
  if (T().records.erase(key) != 0) ++T().generation;
}

// The file is read whole, the records overlaid and the result written
// through a temporary copy: the bytes no record owns, and the motor
// records a save without "all" leaves, stay as they were.
int DruxSaveCal(int all) {
  if (MotorFileSaveAllowed.load() == 0) return 0;
  std::FILE* f = nullptr;
  if (MotorCnfOpen(&f, 0) != 0) return -1;  // never created here
  std::vector<unsigned char> bytes = ReadAll(f);
  const bool readFailed = std::ferror(f) != 0;
  std::fclose(f);
  if (readFailed) {
    ReportSaveFailure("it could not be read");
    return -1;
  }
  const std::vector<unsigned char> stored = bytes;
  for (const Record& r : *Ordered()) {
    if ((r.motor && all == 0) || !r.write) continue;
    if (bytes.size() < static_cast<std::size_t>(r.offset + r.length))
      bytes.resize(static_cast<std::size_t>(r.offset + r.length), 0);
    r.write(bytes.data() + r.offset);
  }
  // The file already holds every byte: nothing to write (a move to the
  // wavelength or the angle the file has saves on every step of a sweep,
  // and each write is synced to the disk).
  if (bytes == stored) {
    std::lock_guard<std::mutex> g(T().m);
    T().failureReported = false;
    return 0;
  }
  std::string error;
  auto out = platform::AtomicFile::Create(MotorCnfPath(), "wb",
                                          platform::AtomicFile::Links::kFollow, error);
  if (out == nullptr) {
    ReportSaveFailure(error);
    return -1;
  }
  if (std::fwrite(bytes.data(), 1, bytes.size(), out->stream()) != bytes.size() ||
      !out->Commit(error)) {
    ReportSaveFailure(error.empty() ? "a write failed" : error);
    return -1;
  }
  std::lock_guard<std::mutex> g(T().m);
  T().failureReported = false;
  return 0;
}

int DruxGetCal(int type) {
  MotorFileSaveAllowed = 1;
  if (type != 0 && type != 1) return 0;
  std::FILE* f = nullptr;
  if (MotorCnfOpenRead(&f) != 0) return -1;
  if (type == 0 && InstrumentFamily.load() != 0 && InstrumentClassInUse.load() == 0)
    LastRequestedAngle = kIncidencePreset;
  const std::vector<unsigned char> bytes = ReadAll(f);
  std::fclose(f);
  for (const Record& r : *Ordered()) {
    if (!r.read) continue;
    if (type == 1 && (r.offset < kMonoFirst || r.offset + r.length > kMonoEnd)) continue;
    if (bytes.size() < static_cast<std::size_t>(r.offset + r.length)) continue;
    r.read(bytes.data() + r.offset);
  }
  return 0;
}

int SaveCal() { return DruxSaveCal(0); }

int MotorCnfCheck(int) {
  const int family = InstrumentFamily.load() != 0 ? 1 : 0;
  std::string message, title;
  if (MotorFileState[family].load() == 2) {
    message = StrPrintf(
        "'Motor_s.cnf' file version (%.3f) is not compatible with current ZOLTA32 version (%.3f)",
        MotorFileVersion[family].load(), kMotorFileVersion);
    title = "Incompatible version for current 'Motor_s.cnf' file";
  } else {
    message = title = "Could not find the file 'Motor_s.cnf'";
  }
  HardwareWindowErase();
  MotorFileSaveAllowed = 1;
  std::FILE* f = nullptr;
  if (MotorCnfOpen(&f, 1) == 0) {
    std::fclose(f);
    DruxSaveCal(1);
  } else {
    ErrorBoxLogged(
        "Unable to create file 'Motor_s.cnf'.\nSome calibration and motor position "
        "information\n will be lost the next time ZOLTA32 is shut down.",
        0, nullptr);
  }
  // The translator, polarizer, stages and monochromator home through their
  // own records' owners; the angle base is reached here.
  AngleBase_Class* base = CurrentAngleBase();
  if (base->homeAvailable != 0) {
    HardwareWindowErase();
    HardwareStatusText("Homing Angle of Incidence Motors ...");
    base->BaseHome();
  } else if (base->manualPosition != 0) {
    ShowInfoBoxTitledS(message +
                           "\nThis file contains needed calibration and motor position "
                           "information.\nPlease enter the current Goniometer positions in the "
                           "following dialog box.",
                       0, title);
  }
  HardwareWindowErase();
  return DruxSaveCal(1);
}

void ResetMotorFile() {
  MotorFileSaveAllowed = 0;
  std::lock_guard<std::mutex> g(T().m);
  T().records.clear();
  ++T().generation;
  T().failureReported = false;
}
