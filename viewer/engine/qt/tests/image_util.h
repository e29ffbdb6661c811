// Small helpers of the Qt tests: white images and where their ink lies.
#pragma once

#include <QImage>
#include <QRect>
#include <QRgb>
#include <vector>

namespace engine::qt::testing {

inline QImage WhiteImage(int w, int h, QImage::Format format = QImage::Format_RGB32) {
  QImage img(w, h, format);
  img.fill(Qt::white);
  return img;
}

inline bool IsInk(const QImage& img, int x, int y) { return qGray(img.pixel(x, y)) < 128; }

inline int InkCount(const QImage& img) {
  int n = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) n += IsInk(img, x, y);
  return n;
}

// The bounding box of the ink; empty when there is none.
inline QRect InkBox(const QImage& img) {
  QRect box;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (IsInk(img, x, y)) box = box.united(QRect(x, y, 1, 1));
  return box;
}

// Pixels as black (1) or white (0), format-independent.
inline std::vector<int> Bits(const QImage& img) {
  std::vector<int> b;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) b.push_back(IsInk(img, x, y));
  return b;
}

}  // namespace engine::qt::testing
