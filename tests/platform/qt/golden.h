// Golden images of what the toolkit shows: an image is compared with the
// committed file tests/platform/qt/golden/<name>.png, or written there when
// ZOLTA_REGEN_GOLDENS is set (scripts/regen-view-goldens). At most 0.5 % of
// the pixels may differ by more than 32 levels in a channel; the draw-call
// logs stay the primary assertion.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <string>

#include "tests/support/test_paths.h"

namespace zt {

// Pixels differing by more than 32 levels in a channel, as a fraction.
inline double DifferentFraction(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return 1.0;
  const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
  long long bad = 0;
  for (int j = 0; j < x.height(); ++j) {
    for (int i = 0; i < x.width(); ++i) {
      const QRgb p = x.pixel(i, j), q = y.pixel(i, j);
      if (std::abs(qRed(p) - qRed(q)) > 32 || std::abs(qGreen(p) - qGreen(q)) > 32 || std::abs(qBlue(p) - qBlue(q)) > 32)
        ++bad;
    }
  }
  return static_cast<double>(bad) / (static_cast<double>(x.width()) * x.height());
}

inline void ExpectGoldenImage(const QImage& shown, const std::string& name) {
  const std::string path = SourceDir() + "/tests/platform/qt/golden/" + name + ".png";
  if (std::getenv("ZOLTA_REGEN_GOLDENS") != nullptr) {
    ASSERT_TRUE(shown.save(QString::fromStdString(path), "PNG")) << path;
    return;
  }
  QImage golden;
  ASSERT_TRUE(golden.load(QString::fromStdString(path))) << path << " (scripts/regen-view-goldens makes it)";
  EXPECT_EQ(shown.size(), golden.size()) << name;
  EXPECT_LE(DifferentFraction(shown, golden), 0.005) << name;
}

}  // namespace zt
