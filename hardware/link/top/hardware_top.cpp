#include "hardware/link/top/hardware_top.h"

#include "hardware/link/top/hardware_status.h"

namespace {

class HardwareTop final : public HardwarePort {
 public:
  // The instrument-class objects have no status routine of their own yet;
  // both families' routines report the same initialisation state.
  void StatusShow() override { HardwareStatusShow(); }
};

}  // namespace

HardwarePort& HardwareTopOwner() {
  static HardwareTop owner;
  return owner;
}
