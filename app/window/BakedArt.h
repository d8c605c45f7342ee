// The window's artwork, made ready at build time (app/tools/BakeArt.cpp): each SVG of
// app/art as the painter commands that draw it, so that the program needs neither the
// SVG module nor an image reader to show it, and stays sharp at any pixel ratio; and the
// group-box frame of the Fusion style as plain pixels (see GroupFrameStyle).
#pragma once

#include <QImage>
#include <QPicture>
#include <QRectF>
#include <QString>
#include <cstddef>

namespace duomark::app {

struct BakedPicture {
  const char* source;  // the SVG it was baked from, as the controls name it (":/art/close.svg")
  double width;        // the SVG's view box, which the commands fill
  double height;
  const unsigned char* data;  // QPicture data
  std::size_t size;
};

struct BakedImage {
  int width;
  int height;
  int bytesPerLine;
  int format;  // QImage::Format
  const unsigned char* pixels;
};

// What the build generated (BakedArtData.cpp in the build folder).
extern const BakedPicture kBakedPictures[];
extern const std::size_t kBakedPictureCount;
extern const BakedImage kBakedGroupFrame;

// The picture baked from `source`; null when there is none.
const BakedPicture* FindBakedPicture(const QString& source);

// The Fusion style's group-box frame; a null image when the build's Qt had none.
QImage BakedGroupFrame();

}  // namespace duomark::app
