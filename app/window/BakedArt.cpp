#include "app/window/BakedArt.h"

namespace duomark::app {

const BakedPicture* FindBakedPicture(const QString& source) {
  for (std::size_t i = 0; i < kBakedPictureCount; ++i) {
    if (source == QLatin1String(kBakedPictures[i].source)) return &kBakedPictures[i];
  }
  return nullptr;
}

QImage BakedGroupFrame() {
  const BakedImage& frame = kBakedGroupFrame;
  if (frame.pixels == nullptr) return QImage();
  // The pixels stay where the program keeps them; nothing is decoded or copied.
  return QImage(frame.pixels, frame.width, frame.height, frame.bytesPerLine, static_cast<QImage::Format>(frame.format));
}

}  // namespace duomark::app
