// The signal display's dump files without an instrument: buffers of a large
// level with small noise (fixtures/scope_dump_buffers.txt) go through the
// display's statistics and spectrum; the per-measurement file holds each
// buffer, the average files the means and deviations numpy gives
// (fixtures/scope_dump_ref.py); a "scope" that is a file is told once and
// the display goes on; two openings in one second keep apart.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/log.h"
#include "hardware/link/hardware_window.h"
#include "hardware/measurement/signal/signal_display.h"
#include "hardware/psg/psg_current.h"
#include "tests/support/test_home.h"
#include "tests/support/test_paths.h"

namespace {

std::vector<std::string> ScopeDumpLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

std::vector<std::string> ScopeDumpFields(const std::string& line) {
  std::vector<std::string> f;
  std::stringstream ss(line);
  for (std::string x; std::getline(ss, x, '\t');) f.push_back(x);
  return f;
}

class SignalDumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SignalDisplay_ResetForTests();
    ResetCurrentPsg();
  }
  void TearDown() override {
    SignalDisplay_ResetForTests();
    ResetCurrentPsg();
  }
  // The fixture's buffers through the display: statistics, spectrum (8
  // harmonics, normalised to the third) and the per-measurement lines; then
  // the run's averages.
  std::vector<std::vector<double>> RunFixture() {
    std::vector<std::vector<double>> bufs;
    std::ifstream in(zt::SourceDir() +
                     "/tests/hardware/measurement/signal/fixtures/scope_dump_buffers.txt");
    for (std::string l; std::getline(in, l);) {
      std::stringstream ss(l);
      std::vector<double> b;
      for (double v; ss >> v;) b.push_back(v);
      bufs.push_back(b);
    }
    SignalDisplay_Class& s = SignalDisplay;
    ScopeDlg.fmax = 8;
    ScopeDlg.fnorm = 3;
    ScopeDlg.extract_fc = 1;
    ScopeDlg.dump_buf_t = ScopeDlg.dump_buf_avestd = 1;
    ScopeDlg.dump_spec_t = ScopeDlg.dump_spec_avestd = 1;
    s.RunReset();
    for (const auto& b : bufs) {
      if (s.n_meas == 0) s.OpenDumpFiles(1, 0);
      s.buf = b;
      s.BufferStats();
      s.ExtractSpectrum();
      ++s.n_meas;
      s.DumpLines();
    }
    s.OpenDumpFiles(0, 1);
    s.DumpAveStd();
    s.CloseDumpFiles(1, 1);
    return bufs;
  }
  zt::TestHome home_;
};

// Each buffer's E0 lines are its samples to the file's nine digits; the
// average file's mean and deviation per sample, and per harmonic of the raw
// spectrum, are numpy's two-pass values within 1e-7 relative (the form
// sqrt(|<x^2> - <x>^2|) is off by about 2.5e-7 here).
TEST_F(SignalDumpTest, TheDumpsHoldEachBufferAndTheRunsAveragesAsNumpyGivesThem) {
  const auto bufs = RunFixture();
  ASSERT_EQ(bufs.size(), 40u);
  const SignalDisplay_Class& s = SignalDisplay;
  // The per-measurement buffer file: its head, then E and E0 lines.
  const auto t = ScopeDumpLines(s.name_buf_t);
  ASSERT_GT(t.size(), 5u) << s.name_buf_t;
  EXPECT_EQ(t[1].rfind("DRUXmethod[EllipsometerType=4, nrevs=", 0), 0u);
  EXPECT_EQ(t[3], "DRUX-dynamic");
  EXPECT_EQ(t[4], "Angstroms");
  std::vector<double> e0;
  std::size_t eLines = 0;
  for (std::size_t i = 5; i < t.size(); ++i) {
    const auto f = ScopeDumpFields(t[i]);
    if (f[0] == "E0") e0.push_back(std::stod(f[3]));
    if (f[0] == "E") ++eLines;
  }
  ASSERT_EQ(e0.size(), 40u * 60u);
  EXPECT_EQ(eLines, 40u * 60u);
  for (std::size_t b = 0; b < 40; ++b)
    for (std::size_t i = 0; i < 60; ++i)
      ASSERT_NEAR(e0[b * 60 + i], bufs[b][i], 1e4 * 1e-8) << b << " " << i;

  std::map<int, std::vector<double>> refBuf, refFc;
  std::ifstream in(zt::SourceDir() +
                   "/tests/hardware/measurement/signal/fixtures/scope_dump_ref.txt");
  for (std::string l; std::getline(in, l);) {
    std::stringstream ss(l);
    std::string kind;
    int i = 0;
    ss >> kind >> i;
    std::vector<double> v;
    for (double x; ss >> x;) v.push_back(x);
    (kind == "buf" ? refBuf : refFc)[i] = v;
  }
  ASSERT_EQ(refBuf.size(), 60u);
  ASSERT_EQ(refFc.size(), 7u);
  auto close = [](double got, double want) {
    return std::abs(got - want) <= 1e-7 * std::abs(want) + 1e-12;
  };
  const auto ave = ScopeDumpLines(s.name_buf_avestd);
  ASSERT_EQ(ave.size(), 4u + 60u) << s.name_buf_avestd;
  EXPECT_EQ(ave[0], ", psi=ave(preGain+ADunits)+DCzeroed, del=std");
  EXPECT_NE(ave[1].find("coadds=40,"), std::string::npos) << ave[1];
  for (std::size_t l = 4; l < ave.size(); ++l) {
    const auto f = ScopeDumpFields(ave[l]);
    ASSERT_EQ(f.size(), 7u) << ave[l];
    const int i = std::stoi(f[1]);
    EXPECT_TRUE(close(std::stod(f[3]), refBuf[i][0])) << ave[l] << " mean " << refBuf[i][0];
    EXPECT_TRUE(close(std::stod(f[4]), refBuf[i][1])) << ave[l] << " sd " << refBuf[i][1];
  }
  // The raw spectrum's averages: E (magnitude), Aps (cosine) and Asp
  // (sine) with angle 0 carry mean and deviation over the run.
  const auto spec = ScopeDumpLines(s.name_spec_unnormed_avestd);
  ASSERT_EQ(spec.size(), 4u + 7u * 7u) << s.name_spec_unnormed_avestd;
  int checked = 0;
  for (std::size_t l = 4; l < spec.size(); ++l) {
    const auto f = ScopeDumpFields(spec[l]);
    if (f[2] != "0") continue;
    const int m = std::stoi(f[1]);
    const int at = f[0] == "Aps" ? 0 : f[0] == "Asp" ? 2 : 4;
    EXPECT_TRUE(close(std::stod(f[3]), refFc[m][at])) << spec[l] << " mean " << refFc[m][at];
    EXPECT_TRUE(close(std::stod(f[4]), refFc[m][at + 1])) << spec[l] << " sd " << refFc[m][at + 1];
    ++checked;
  }
  EXPECT_EQ(checked, 21);
  // The normalised average file: ten groups of seven harmonics.
  EXPECT_EQ(ScopeDumpLines(s.name_spec_normed_avestd).size(), 4u + 10u * 7u);
  // The per-measurement spectrum files: three groups per measurement.
  EXPECT_EQ(ScopeDumpLines(s.name_spec_unnormed_t).size(), 5u + 40u * 3u * 7u);
  EXPECT_EQ(ScopeDumpLines(s.name_spec_normed_t).size(), 5u + 40u * 3u * 7u);
}

// A "scope" that is a file: the display is told once, in the status text
// and the log, and goes on; nothing is written and nothing crashes.
TEST_F(SignalDumpTest, AScopeNameThatIsAFileIsToldOnceAndTheDisplayGoesOn) {
  { std::ofstream(home_.file("scope")) << "not a folder\n"; }
  SignalDisplay_Class& s = SignalDisplay;
  ScopeDlg.dump_buf_t = ScopeDlg.dump_buf_avestd = 1;
  HardwareStatusText("");
  s.OpenDumpFiles(1, 1);
  EXPECT_EQ(s.file_buf_t, nullptr);
  EXPECT_EQ(s.file_buf_avestd, nullptr);
  const std::string told = HardwareStatusTextGet();
  EXPECT_NE(told.find("Scope dump: the folder"), std::string::npos) << told;
  HardwareStatusText("");
  s.buf = {1, 2, 3};
  s.BufferStats();
  s.DumpLines();
  s.OpenDumpFiles(1, 1);
  s.DumpAveStd();
  EXPECT_EQ(HardwareStatusTextGet(), "");  // once per display
  std::ifstream f(home_.file("scope"));
  std::string first;
  std::getline(f, first);
  EXPECT_EQ(first, "not a folder");
}

// Two openings within one second do not write into each other's files: the
// second gets its own name and the first keeps its lines.
TEST_F(SignalDumpTest, TwoOpeningsInOneSecondKeepApart) {
  SignalDisplay_Class& s = SignalDisplay;
  ScopeDlg.dump_buf_t = 1;
  s.buf = {1, 2, 3, 4};
  s.BufferStats();
  s.OpenDumpFiles(1, 0);
  s.DumpLines();
  const std::string first = s.name_buf_t;
  s.OpenDumpFiles(1, 0);
  const std::string second = s.name_buf_t;
  s.CloseDumpFiles(1, 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(ScopeDumpLines(first).size(), 5u + 2u * 4u);
  EXPECT_EQ(ScopeDumpLines(second).size(), 5u);
}

}  // namespace
