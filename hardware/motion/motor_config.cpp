// The defaults and the configuration keys of a motor's own section.
#include <cmath>
#include <cstdio>
#include <string>
#include <tuple>

#include "core/profile_files.h"
#include "hardware/motion/motor.h"

namespace {

// An empty section or key gives an empty text, which MotorConfigScan takes as a missing key. A
// motor without an alias can therefore be looked up like the others and changes nothing.
std::string Key(const std::string& section, const std::string& key) {
  if (section.empty() || key.empty()) return "";
  return HardwareCnfGetS(section, key, "");
}

// sscanf into the given pointers; the count of values read (0 for a missing key).
template <typename... T>
int MotorConfigScan(const std::string& text, const char* format, T*... out) {
  // An output is written only when its value was read, so a short or missing line leaves the
  // remaining targets at the defaults or at what an earlier key gave them. The EOF that sscanf
  // returns for blank text is turned into 0, so callers can compare counts directly.
  if (text.empty()) return 0;
  const int n = std::sscanf(text.c_str(), format, out...);
  return n < 0 ? 0 : n;
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

// Motor_Class_Config overwrites only what the configuration supplies, so this has to run before
// it; a field left out here would keep its value from an earlier configuration.
void Motor_Class::Motor_Class_Reset() {
  startdelay = 0.002;
  rampfactor = 2.0;
  rampsize = 3000;
  backlash = backlash2 = lashalways = 0;
  stopswitch1 = stopswitch2 = 0x33000000;
  scountnow = scountlim = scounthomc = scounthomf = 3;
  homecoarsebit1 = homecoarsebit2 = homefinebit1 = homefinebit2 = -1;
  homecoarsebit1cnf = homecoarsebit2cnf = homefinebit1cnf = homefinebit2cnf = -1;
  limlower1 = limupper1 = limlower2 = limupper2 = -1;
  limstate = limback = limstatecnf = limbackcnf = 0;
  homestate = homestatecoarse = homestatefine = homestatecoarsecnf = homestatefinecnf = 0;
  homeback = homebackcoarse = homebackfine = homebackcoarsecnf = homebackfinecnf = 0;
  PulsePer1 = PulsePer2 = 200.0;
  homedir1 = homedir2 = -1.0;
  dirbit1 = 0, movbit1 = 1, dir1 = 1;
  dirbit2 = 2, movbit2 = 3, dir2 = 1;
  validatebit1 = validatebit2 = -1;
  validatestate1 = validatestate2 = 1;
  overridebit1 = overridebit2 = -1;
  overridestate1 = overridestate2 = 1;
  overridemessage.clear();
  present = -1;
  // The array names decay to row pointers, so one loop clears both axes' tables of three groups
  // with four pairs each.
  for (auto* groups : {stopAxis1, stopAxis2}) {
    for (int g = 0; g < 3; ++g) {
      for (int p = 0; p < 4; ++p) groups[g][p] = StopPair{};
    }
  }
  stopForce1 = stopForce2 = 0;
  firstStopFull = 0;
  for (int& v : firstStop) v = 0;
  localpos1 = localpos2 = locallash1 = locallash2 = 0;
  HomeMode = 0;
  fullstepbit1 = fullstepbit2 = -1;
  fullstepact1 = fullstepact2 = 0;
  wstep1 = wstep2 = 0;
  allstopflag = 0;
  switchSet.IoBitSetClear();
}

// Later reads win over earlier ones, so the order of the lines below is the order of precedence. A
// motor without a name has no section and is left as it was.
void Motor_Class::Motor_Class_Config() {
  if (name.empty()) return;
  const std::string& s = name;
  // 1. Own override.
  MotorConfigScan(Key(s, "override"), "%d %d %d %d", &overridebit1, &overridestate1, &overridebit2,
                  &overridestate2);
  // The text is cut to 199 characters; an absent key keeps the message already held.
  if (const std::string m = Key(s, "overridemessage"); !m.empty())
    overridemessage = m.substr(0, 199);
  // 2. Switch set.
  for (const char* k : {"SwitchConfig", "PresentConfig", "VerifyConfig"})
    switchSet.IoBitSetConfig(0, s.c_str(), k);
  // 3. Validate inputs.
  MotorConfigScan(Key(s, "ValidateConfig"), "%d %d %d %d", &validatebit1, &validatestate1,
                  &validatebit2, &validatestate2);
  // 4. Stop conditions: three groups of four (bit, state) pairs.
  for (auto [key, groups] :
       {std::pair{"StopAxis1", stopAxis1}, std::pair{"StopAxis2", stopAxis2}}) {
    const std::string text = Key(s, key);
    if (text.empty()) continue;
    const char* p = text.c_str();
    for (int i = 0; i < 24; ++i) {
      int v = 0, used = 0;
      // The %n count moves p past the number just read. Value 13, for example, lands in group 13 /
      // 8 = 1, pair (13 % 8) / 2 = 2, and being odd it is the state. A list that ends early leaves
      // the remaining values alone.
      if (std::sscanf(p, "%d%n", &v, &used) != 1) break;
      p += used;
      StopPair& pair = groups[i / 8][(i % 8) / 2];
      (i % 2 == 0 ? pair.bit : pair.state) = v;
    }
  }
  // 5. The motor line, each place overriding the one before.
  auto motorLine = [&](const std::string& text, double* spu) {
    // Only the steps per unit differ by axis. The start delay, ramp and backlash fields are
    // shared, so an axis 2 line read later also replaces what axis 1 set there.
    MotorConfigScan(text, "%lf %lf %lf %d %d %d %d", spu, &startdelay, &rampfactor, &rampsize,
                    &backlash, &lashalways, &backlash2);
  };
  const std::string& a = alias;
  // Without the test for an empty alias, the suffix alone would become the key "1" in the Motors
  // section.
  for (const std::string& t : {Key("Motors", a), Key("Motors", a.empty() ? "" : a + "1"),
                               Key("Motors", s), Key("Motors", s + "1"), Key(s, "motors"),
                               Key(s, "motor"), Key(s, "motors1"), Key(s, "motor1")})
    motorLine(t, &PulsePer1);
  // Axis 2 starts from the final axis 1 value, so this copy must stay between the two loops.
  PulsePer2 = PulsePer1;
  for (const std::string& t : {Key("Motors", a.empty() ? "" : a + "2"), Key("Motors", s + "2"),
                               Key(s, "motors2"), Key(s, "motor2")})
    motorLine(t, &PulsePer2);
  // Clamped once after the last motor line, since each of those lines may have replaced it.
  rampsize = Clamp(rampsize, 1, 5000);
  // 6. Limits.
  MotorConfigScan(Key(s, "limits"), "%d %d %d", &limlower1, &limupper1, &limstate);
  MotorConfigScan(Key(s, "limits1"), "%d %d %d", &limlower1, &limupper1, &limstate);
  MotorConfigScan(Key(s, "limits2"), "%d %d %d", &limlower2, &limupper2, &limstate);
  limstatecnf = limstate;
  // 7. Homing directions and the default coarse home bits.
  MotorConfigScan(Key(s, "HomeMode"), "%d", &HomeMode);
  MotorConfigScan(Key(s, "HomingDir"), "%lf %lf", &homedir1, &homedir2);
  MotorConfigScan(Key(s, "HomeDir"), "%lf %lf", &homedir1, &homedir2);
  // Only the sign of the direction is kept; 0 counts as -1.
  homedir1 = homedir1 > 0 ? 1.0 : -1.0;
  homedir2 = homedir2 > 0 ? 1.0 : -1.0;
  // Homing towards a limit uses that limit's switch as the coarse sensor by default. This needs
  // the limit bits and directions already read, and must precede the home keys that may override
  // it.
  homecoarsebit1 = homedir1 > 0 ? limupper1 : limlower1;
  homecoarsebit2 = homedir2 > 0 ? limupper2 : limlower2;
  homestatecoarse = limstate;
  // 8. Coarse home sensors.
  MotorConfigScan(Key(s, "homes"), "%d %d %d", &homecoarsebit1, &homecoarsebit2, &homestatecoarse);
  MotorConfigScan(Key(s, "home1"), "%d %d", &homecoarsebit1, &homestatecoarse);
  MotorConfigScan(Key(s, "home2"), "%d %d", &homecoarsebit2, &homestatecoarse);
  homestate = homestatecoarsecnf = homestatecoarse;
  homecoarsebit1cnf = homecoarsebit1;
  homecoarsebit2cnf = homecoarsebit2;
  // 9. Fine home sensors, under both spellings.
  for (auto [ks, k1, k2] : {std::tuple{"finehomes", "finehome1", "finehome2"},
                            std::tuple{"homesfine", "homefine1", "homefine2"}}) {
    // The second spelling is read over the first, so it wins where both are present.
    MotorConfigScan(Key(s, ks), "%d %d %d", &homefinebit1, &homefinebit2, &homestatefine);
    MotorConfigScan(Key(s, k1), "%d %d", &homefinebit1, &homestatefine);
    MotorConfigScan(Key(s, k2), "%d %d", &homefinebit2, &homestatefine);
  }
  homestatefinecnf = homestatefine;
  homefinebit1cnf = homefinebit1;
  homefinebit2cnf = homefinebit2;
  // 10, 11, 12.
  MotorConfigScan(Key(s, "allstopflag"), "%d", &allstopflag);
  {
    // Unlike the other keys, a missing one is read as 0 here, which sets wstep1 back to 0 before
    // the axis keys are tried.
    std::string w = Key(s, "wholestep");
    MotorConfigScan(w.empty() ? std::string("0") : w, "%lf", &wstep1);
  }
  MotorConfigScan(Key(s, "wholestep1"), "%lf", &wstep1);
  wstep2 = wstep1;
  MotorConfigScan(Key(s, "wholestep2"), "%lf", &wstep2);
  MotorConfigScan(Key(s, "wholesteps"), "%lf %lf", &wstep1, &wstep2);
  MotorConfigScan(Key(s, "fullstep1"), "%d", &fullstepbit1);
  MotorConfigScan(Key(s, "fullstep2"), "%d", &fullstepbit2);
  MotorConfigScan(Key(s, "fullsteps"), "%d %d", &fullstepbit1, &fullstepbit2);
  MotorConfigScan(Key(s, "fullstepact1"), "%d", &fullstepact1);
  MotorConfigScan(Key(s, "fullstepact2"), "%d", &fullstepact2);
  MotorConfigScan(Key(s, "fullstepacts"), "%d %d", &fullstepact1, &fullstepact2);
  // 13. Limit back-off, in units, to one step count for both axes.
  {
    // The back-off is the optional fourth value of the limit lines already read above, so the
    // first three go to throwaway variables and only a full count of 4 is accepted.
    double l1 = defaultLimitBackoff, l2 = defaultLimitBackoff, t = 0;
    int i1 = 0, i2 = 0, i3 = 0;
    if (MotorConfigScan(Key(s, "limits"), "%d %d %d %lf", &i1, &i2, &i3, &t) == 4) l1 = t;
    if (MotorConfigScan(Key(s, "limits1"), "%d %d %d %lf", &i1, &i2, &i3, &t) == 4) l1 = t;
    if (MotorConfigScan(Key(s, "limits2"), "%d %d %d %lf", &i1, &i2, &i3, &t) == 4) l2 = t;
    bool given = false;
    if (MotorConfigScan(Key(s, "backoff"), "%lf", &t) >= 1) l1 = t, given = true;
    if (MotorConfigScan(Key(s, "limbackoff"), "%lf", &t) >= 1) l1 = t, given = true;
    // A back-off given by its own key is converted so that both axes run the same steps. With 200
    // and 400 steps per unit, 0.5 on axis 1 is 100 steps, hence 0.25 on axis 2.
    if (given && PulsePer2 != 0) l2 = StepRound(std::fabs(PulsePer1 * l1)) / PulsePer2;
    limitBackoffUnits1 = l1;
    limitBackoffUnits2 = l2;
    const int s1 = StepRound(std::fabs(PulsePer1 * l1)), s2 = StepRound(std::fabs(PulsePer2 * l2));
    // One count serves both axes, so the larger is taken: 100 and 40 steps give 100.
    limback = limbackcnf = s1 > s2 ? s1 : s2;
  }
  // 14. Home back-off: one common step count.
  {
    const double d = defaultHomeBackoff;
    double c1 = d, c2 = d, f1 = d, f2 = d, v[3] = {0, 0, 0};
    int i1 = 0, i2 = 0;
    bool gotC1 = false, gotC2 = false, gotF1 = false;
    if (MotorConfigScan(Key(s, "home"), "%d %d %lf", &i1, &i2, &v[0]) == 3) c1 = v[0], gotC1 = true;
    if (MotorConfigScan(Key(s, "home1"), "%d %d %lf", &i1, &i2, &v[0]) == 3)
      c1 = v[0], gotC1 = true;
    if (MotorConfigScan(Key(s, "home2"), "%d %d %lf", &i1, &i2, &v[0]) == 3)
      c2 = v[0], gotC2 = true;
    // The first value here is the limit back-off handled above; the second and third are the
    // coarse and fine home back-offs. The later keys can still replace them.
    const int nb = MotorConfigScan(Key(s, "backoff"), "%lf %lf %lf", &v[0], &v[1], &v[2]);
    if (nb >= 2) c1 = v[1], gotC1 = true;
    if (nb >= 3) f1 = v[2], gotF1 = true;
    const int nh = MotorConfigScan(Key(s, "homebackoff"), "%lf %lf", &v[0], &v[1]);
    if (nh >= 1) c1 = v[0], gotC1 = true;
    if (nh >= 2) f1 = v[1], gotF1 = true;
    if (MotorConfigScan(Key(s, "coarsebackoff"), "%lf", &v[0]) == 1) c1 = v[0], gotC1 = true;
    if (MotorConfigScan(Key(s, "finebackoff"), "%lf", &v[0]) == 1) f1 = v[0], gotF1 = true;
    int h = 0;
    // The first source present sets the common count: coarse axis 1, coarse axis 2, fine axis 1,
    // then the larger default. A fine value given beside a coarse one does not change h.
    if (gotC1) {
      h = StepRound(std::fabs(PulsePer1 * c1));
      if (PulsePer2 != 0) c2 = h / PulsePer2;
    } else if (gotC2) {
      h = StepRound(std::fabs(PulsePer2 * c2));
      if (PulsePer1 != 0) c1 = h / PulsePer1;
    } else if (gotF1) {
      h = StepRound(std::fabs(PulsePer1 * f1));
      if (PulsePer2 != 0) f2 = h / PulsePer2;
    } else {
      const int h1 = StepRound(std::fabs(PulsePer1 * d)), h2 = StepRound(std::fabs(PulsePer2 * d));
      h = h1 > h2 ? h1 : h2;
    }
    coarseBackoffUnits1 = c1, coarseBackoffUnits2 = c2;
    fineBackoffUnits1 = f1, fineBackoffUnits2 = f2;
    homeback = homebackcoarse = homebackfine = homebackcoarsecnf = homebackfinecnf = h;
  }
  // 15. Ports.
  MotorConfigScan(Key(s, "motports"), "%d %d %d", &dirbit1, &movbit1, &dir1);
  MotorConfigScan(Key(s, "motports1"), "%d %d %d", &dirbit1, &movbit1, &dir1);
  MotorConfigScan(Key(s, "motports2"), "%d %d %d", &dirbit2, &movbit2, &dir2);
  dir1 = dir1 == -1 ? 16 : 1;
  dir2 = dir2 == -1 ? 16 : 1;
  // 16. Switch counts.
  const std::string sc = Key(s, "switchcount");
  // "4" sets all four counts to 4. "3 5 7" first sets them all to 3, then the block below gives
  // limit 3, coarse home 5 and fine home 7. Two values count as one.
  if (MotorConfigScan(sc, "%d", &scountnow) == 1) scountlim = scounthomc = scounthomf = scountnow;
  {
    int c[3] = {0, 0, 0};
    if (MotorConfigScan(sc, "%d %d %d", &c[0], &c[1], &c[2]) == 3) {
      scountlim = c[0], scounthomc = c[1], scounthomf = c[2];
    }
  }
}
