#include "controls/artwork.h"

#include <QFile>
#include <QGuiApplication>
#include <QPixmapCache>

#include <cmath>
#include <mutex>

// The resources live in a static library: nothing else would pull them in.
static void InitArtworkResources() { Q_INIT_RESOURCE(artwork); }

namespace zorva {

namespace {

QPixmap LoadFile(const QString& path) {
  QPixmap pixmap;
  if (!QPixmapCache::find(path, &pixmap)) {
    pixmap.load(path);
    QPixmapCache::insert(path, pixmap);
  }
  return pixmap;
}

// The picture `name` for screens at the application's scale: on a screen at
// twice the scale or more, its twin at twice the resolution (NAME@2x),
// marked as such so that it takes the 1x picture's place and size.
QPixmap Load(const char* name, int scale = 0) {
  static std::once_flag once;
  std::call_once(once, InitArtworkResources);
  const QString path = QStringLiteral(":/artwork/") + QLatin1String(name);
  if (scale == 0) scale = ArtworkScale();
  if (scale == 2) {
    const int dot = path.lastIndexOf(u'.');
    const QString twin = path.left(dot) + QStringLiteral("@2x") + path.mid(dot);
    if (QFile::exists(twin)) {
      QPixmap pixmap = LoadFile(twin);
      pixmap.setDevicePixelRatio(2.0);
      return pixmap;
    }
  }
  return LoadFile(path);
}

}  // namespace

int ArtworkScale() {
  const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
  return ratio > 1.0 + 1e-6 ? 2 : 1;
}

QPixmap ToolbarStrip() { return Load("toolbar.png"); }

QPixmap ToolbarImage(int index) {
  if (index < 0 || index >= kToolbarImageCount) return QPixmap();
  const QPixmap strip = ToolbarStrip();
  const int scale = std::lround(strip.devicePixelRatio());
  QPixmap image = strip.copy(index * kToolbarImageWidth * scale, 0, kToolbarImageWidth * scale,
                             kToolbarImageHeight * scale);
  image.setDevicePixelRatio(scale);
  return image;
}

QPixmap LoginBanner() { return Load("login_banner.png"); }
QPixmap ButtonFace() { return Load("button_face.png"); }
QPixmap ButtonFaceHover() { return Load("button_face_hover.png"); }

QIcon ProgramIcon() {
  // 16, 32 and 64 pixels: the 64 is the 32 at twice the resolution, for
  // the window system's use on a screen at twice the scale.
  QIcon icon;
  icon.addPixmap(Load("program_16.png", 1));
  icon.addPixmap(Load("program_32.png", 1));
  QPixmap large = Load("program_32.png", 2);
  large.setDevicePixelRatio(1.0);
  icon.addPixmap(large);
  return icon;
}

QCursor HandCursor() { return QCursor(Load("hand.xpm", 1), 12, 1); }

QIcon IconById(int id) {
  const char* name = nullptr;
  switch (id) {
    case kSignInIconId:
      name = "sign_in.png";
      break;
    case kCancelIconId:
      name = "cancel.png";
      break;
    default:
      return QIcon();
  }
  QIcon icon(Load(name, 1));
  icon.addPixmap(Load(name, 2));
  return icon;
}

}  // namespace zorva
