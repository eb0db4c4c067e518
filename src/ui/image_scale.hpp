// Image resampling with a Lanczos filter (Qt's own scaling offers only nearest and bilinear).
#pragma once

#include <QImage>

namespace orvanta::ui {

// The image resampled to width × height with a three-lobe Lanczos filter, as ARGB32.
QImage scaled_lanczos(const QImage& source, int width, int height);

}  // namespace orvanta::ui
