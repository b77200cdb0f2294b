// Paints the program's artwork (res/artwork/) at a scale: 1 gives the files
// the program carries, 2 their twins at twice the resolution (NAME@2x.png)
// for screens at twice the scale. The pictures are drawn, not scaled, so
// the @2x files are as sharp as the 1x ones. (The hand cursor, hand.xpm,
// has no twin: the window system shows cursors at its own size.)
//
// usage: paint_artwork OUTPUT_DIR [SCALE]   (SCALE 1 or 2, default 2)
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

int g_scale = 2;

QImage Canvas(int width, int height, bool opaque = false) {
  QImage image(width * g_scale, height * g_scale,
               opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
  image.fill(opaque ? Qt::white : Qt::transparent);
  return image;
}

// A painter on image that takes the 1x coordinates.
void Begin(QPainter& p, QImage& image) {
  p.begin(&image);
  p.scale(g_scale, g_scale);
}

struct Stop {
  double row;
  QColor colour;
};

// Colour at row y (fractional at higher scales) of a vertical gradient
// through the stops; rows beyond the last stop keep its colour.
QColor RowColour(double y, const std::vector<Stop>& stops) {
  if (y <= stops.front().row) return stops.front().colour;
  for (size_t i = 1; i < stops.size(); ++i) {
    const Stop& a = stops[i - 1];
    const Stop& b = stops[i];
    if (y > b.row) continue;
    const double t = (y - a.row) / (b.row - a.row);
    const auto mix = [t](int from, int to) { return int(from + (to - from) * t + 0.5); };
    return QColor(mix(a.colour.red(), b.colour.red()), mix(a.colour.green(), b.colour.green()),
                  mix(a.colour.blue(), b.colour.blue()));
  }
  return stops.back().colour;
}

QImage RowGradient(int width, int height, const std::vector<Stop>& stops) {
  QImage image = Canvas(width, height, true);
  for (int y = 0; y < image.height(); ++y) {
    const QRgb rgb = RowColour(double(y) / g_scale, stops).rgb();
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, rgb);
  }
  return image;
}

// The owner-drawn button's face: white at the top, light blue at
// mid-height, a deeper blue below, closed by a two-row darker band.
QImage NormalFace() {
  return RowGradient(126, 20,
                     {{0, QColor(255, 255, 255)},
                      {9, QColor(189, 227, 255)},
                      {17, QColor(165, 215, 255)},
                      {18, QColor(123, 186, 239)}});
}

// The face under the mouse: a paler gradient.
QImage HoverFace() {
  return RowGradient(77, 19, {{0, QColor(255, 255, 255)}, {18, QColor(214, 239, 255)}});
}

QImage Banner() {
  QImage image = Canvas(340, 61, true);
  QPainter p;
  Begin(p, image);
  QLinearGradient sky(0, 0, 0, 61);
  sky.setColorAt(0, QColor(255, 255, 255));
  sky.setColorAt(1, QColor(189, 227, 255));
  p.fillRect(QRect(0, 0, 340, 61), sky);
  p.setRenderHint(QPainter::Antialiasing);
  // The mark: a blue disc with a white Z.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(40, 110, 200));
  p.drawEllipse(QRectF(14, 10, 40, 40));
  QFont mark;
  mark.setPixelSize(28);
  mark.setBold(true);
  p.setFont(mark);
  p.setPen(Qt::white);
  p.drawText(QRectF(14, 10, 40, 40), Qt::AlignCenter, QStringLiteral("Z"));
  QFont title;
  title.setPixelSize(22);
  title.setBold(true);
  p.setFont(title);
  p.setPen(QColor(30, 80, 160));
  p.drawText(QRectF(64, 0, 270, 61), Qt::AlignVCenter | Qt::AlignLeft,
             QStringLiteral("Zorva学习娱乐空间"));
  p.setPen(QColor(123, 186, 239));
  p.drawLine(0, 60, 339, 60);
  return image;
}

// The buttons' icons at the standard icon size (32 x 32), the glyph in the
// upper left 16 x 16 so that it shows whole inside a 22-pixel button.
QImage ButtonIcon(bool signIn) {
  QImage image = Canvas(32, 32);
  QPainter p;
  Begin(p, image);
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(3, 0);
  if (signIn) {
    // An arrow going into a door.
    p.setPen(QPen(QColor(40, 90, 160), 1.5));
    p.setBrush(QColor(220, 235, 255));
    p.drawRect(QRectF(8.5, 1.5, 6, 13));
    QPainterPath arrow;
    arrow.moveTo(1, 6);
    arrow.lineTo(6, 6);
    arrow.lineTo(6, 3);
    arrow.lineTo(11, 8);
    arrow.lineTo(6, 13);
    arrow.lineTo(6, 10);
    arrow.lineTo(1, 10);
    arrow.closeSubpath();
    p.setPen(QPen(QColor(20, 110, 30), 1));
    p.setBrush(QColor(60, 180, 70));
    p.drawPath(arrow);
  } else {
    // A red cross.
    p.setPen(QPen(QColor(200, 30, 30), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(3, 3), QPointF(13, 13));
    p.drawLine(QPointF(13, 3), QPointF(3, 13));
  }
  return image;
}

QImage ProgramIcon(int size) {
  QImage image = Canvas(size, size);
  QPainter p;
  Begin(p, image);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;
  QLinearGradient fill(0, 0, 0, s);
  fill.setColorAt(0, QColor(120, 190, 255));
  fill.setColorAt(1, QColor(30, 90, 190));
  p.setPen(QPen(QColor(20, 60, 130), 1));
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(0.5, 0.5, s - 1, s - 1), s / 5, s / 5);
  QPainterPath z;
  z.moveTo(s * 0.25, s * 0.25);
  z.lineTo(s * 0.75, s * 0.25);
  z.lineTo(s * 0.25, s * 0.75);
  z.lineTo(s * 0.75, s * 0.75);
  p.setPen(QPen(Qt::white, s / 8, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(z);
  return image;
}

// One 16 x 15 toolbar image: 0 learning (a book), 1 help, 2 suggestion (a
// letter), 3 exit, 4-10 the lesson controls.
void PaintToolbarImage(QPainter& p, int index) {
  const QColor ink(30, 70, 140);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(ink, 1));
  switch (index) {
    case 0:
      p.setBrush(QColor(250, 220, 120));
      p.drawRect(QRectF(1.5, 2.5, 6, 10));
      p.drawRect(QRectF(8.5, 2.5, 6, 10));
      break;
    case 1: {
      p.setBrush(QColor(60, 130, 220));
      p.drawEllipse(QRectF(0.5, 0.5, 14, 14));
      QFont f;
      f.setPixelSize(12);
      f.setBold(true);
      p.setFont(f);
      p.setPen(Qt::white);
      p.drawText(QRectF(0, 0, 15, 15), Qt::AlignCenter, QStringLiteral("?"));
      break;
    }
    case 2:
      p.setBrush(Qt::white);
      p.drawRect(QRectF(0.5, 3.5, 14, 9));
      p.drawLine(QPointF(0.5, 3.5), QPointF(7.5, 8.5));
      p.drawLine(QPointF(14.5, 3.5), QPointF(7.5, 8.5));
      break;
    case 3:
      p.setBrush(QColor(170, 110, 60));
      p.drawRect(QRectF(2.5, 1.5, 8, 12));
      p.setPen(QPen(QColor(200, 30, 30), 2));
      p.drawLine(QPointF(8, 7.5), QPointF(15, 7.5));
      break;
    case 4: {  // play
      QPainterPath t;
      t.moveTo(4, 2);
      t.lineTo(13, 7.5);
      t.lineTo(4, 13);
      t.closeSubpath();
      p.setBrush(QColor(60, 170, 70));
      p.drawPath(t);
      break;
    }
    case 5:  // pause
      p.setBrush(ink);
      p.drawRect(QRectF(3.5, 2.5, 3, 10));
      p.drawRect(QRectF(9.5, 2.5, 3, 10));
      break;
    case 6:  // stop
      p.setBrush(QColor(200, 40, 40));
      p.drawRect(QRectF(3.5, 3.5, 9, 9));
      break;
    case 7:    // previous page
    case 8: {  // next page
      QPainterPath t;
      const bool next = index == 8;
      t.moveTo(next ? 4 : 12, 2);
      t.lineTo(next ? 12 : 4, 7.5);
      t.lineTo(next ? 4 : 12, 13);
      t.closeSubpath();
      p.setBrush(ink);
      p.drawPath(t);
      break;
    }
    case 9: {  // volume
      QPainterPath s;
      s.moveTo(2, 5.5);
      s.lineTo(5, 5.5);
      s.lineTo(9, 2);
      s.lineTo(9, 13);
      s.lineTo(5, 9.5);
      s.lineTo(2, 9.5);
      s.closeSubpath();
      p.setBrush(ink);
      p.drawPath(s);
      p.setBrush(Qt::NoBrush);
      p.drawArc(QRectF(7, 3, 7, 9), -60 * 16, 120 * 16);
      break;
    }
    default:  // refresh
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(QColor(60, 170, 70), 2));
      p.drawArc(QRectF(2.5, 2.5, 10, 10), 30 * 16, 300 * 16);
      break;
  }
}

QImage ToolbarStrip() {
  constexpr int kWidth = 16, kHeight = 15, kCount = 11;
  QImage image = Canvas(kWidth * kCount, kHeight);
  QPainter p;
  Begin(p, image);
  for (int i = 0; i < kCount; ++i) {
    p.save();
    p.translate(i * kWidth, 0);
    p.setClipRect(0, 0, kWidth, kHeight);
    PaintToolbarImage(p, i);
    p.restore();
  }
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fputs("usage: paint_artwork OUTPUT_DIR [SCALE]\n", stderr);
    return 2;
  }
  if (argc == 3) g_scale = std::atoi(argv[2]);
  if (g_scale != 1 && g_scale != 2) {
    std::fputs("paint_artwork: SCALE is 1 or 2\n", stderr);
    return 2;
  }
  QGuiApplication app(argc, argv);
  const QString dir = QString::fromLocal8Bit(argv[1]);
  const QString suffix = g_scale == 1 ? QString() : QStringLiteral("@%1x").arg(g_scale);
  const std::vector<std::pair<const char*, std::function<QImage()>>> pieces = {
      {"toolbar", ToolbarStrip},
      {"login_banner", Banner},
      {"button_face", NormalFace},
      {"button_face_hover", HoverFace},
      {"program_16", [] { return ProgramIcon(16); }},
      {"program_32", [] { return ProgramIcon(32); }},
      {"sign_in", [] { return ButtonIcon(true); }},
      {"cancel", [] { return ButtonIcon(false); }},
  };
  int failures = 0;
  for (const auto& [name, paint] : pieces) {
    const QString path = QStringLiteral("%1/%2%3.png").arg(dir, QLatin1String(name), suffix);
    if (!paint().save(path)) {
      std::fprintf(stderr, "paint_artwork: cannot write %s\n", qPrintable(path));
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
