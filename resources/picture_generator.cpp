// Renders the program's pictures from the SVG drawings beside it into PNG files under the names the windows load:
// the skinned windows' buttons, the window kit's frame sets cut into their nine pieces, the skins and a test skin.
// Usage: picture_generator <drawings folder> <pictures folder>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

using Substitutions = std::vector<std::pair<QString, QString>>;

struct Drawing {
  QString name;          // the picture's name (or the stem of a frame set)
  const char* file;      // the SVG drawing
  Substitutions values;  // @KEY@ placeholders of the drawing
};

constexpr char kCloseGlyph[] = "M4.5,4.5 L9.5,9.5 M9.5,4.5 L4.5,9.5";
constexpr char kMinimiseGlyph[] = "M4,7 H10";
constexpr char kZoomGlyph[] = "M7,4 V10 M4,7 H10";

// One window button: `fill` is its colour, `pressed` the darker colour of a press; the glyph shows under the mouse.
Substitutions button(const char* fill, const char* glyph, bool glyph_shown) {
  return {{"FILL", fill}, {"RIM", "#00000055"}, {"GLYPH", glyph}, {"GLYPH_OPACITY", glyph_shown ? "1" : "0"}};
}

std::vector<Drawing> buttons() {
  struct Colour {
    const char* stem;
    const char* normal_suffix;
    const char* fill;
    const char* pressed;
    const char* glyph;
  };
  const Colour colours[] = {
      {"close", "off", "#ff5f57", "#bf3f38", kCloseGlyph},   {"min", "off", "#ffbd2e", "#bf8c1f", kMinimiseGlyph},
      {"red", "active", "#ff5f57", "#bf3f38", kCloseGlyph},  {"yellow", "active", "#ffbd2e", "#bf8c1f", kMinimiseGlyph},
      {"green", "active", "#28c940", "#1d9530", kZoomGlyph},
  };
  std::vector<Drawing> out;
  for (const Colour& colour : colours) {
    const QString stem = QString::fromLatin1(colour.stem);
    out.push_back({stem + '_' + colour.normal_suffix, "window_button.svg", button(colour.fill, colour.glyph, false)});
    out.push_back({stem + "_over", "window_button.svg", button(colour.fill, colour.glyph, true)});
    out.push_back({stem + "_on", "window_button.svg", button(colour.pressed, colour.glyph, true)});
  }
  out.push_back({"gray_an", "window_button.svg", button("#8a8a8a", kCloseGlyph, false)});
  return out;
}

Substitutions frame(const char* body, const char* title_top, const char* opacity, int radius) {
  return {{"BODY", body},
          {"TITLE_TOP", title_top},
          {"OPACITY", opacity},
          {"RADIUS", QString::number(radius)},
          {"RIGHT_START", QString::number(64 - radius)}};
}

// The frame sets of the window kit, each cut into nine pieces; the top pieces hold the title bar.
const std::vector<Drawing> kFrameSets = {
    {"blkWindow", "frame.svg", frame("#161616", "#4a4a4a", "0.86", 8)},
    {"blkPanel", "frame.svg", frame("#101010", "#303030", "0.9", 6)},
    {"blkDrawer", "frame.svg", frame("#202020", "#202020", "0.8", 4)},
    {"blkPEPanel", "frame.svg", frame("#1a2030", "#3a4a6a", "0.9", 8)},
};
constexpr int kFrameSide = 12;
constexpr int kFrameTop = 24;
constexpr int kFrameBottom = 12;

const std::vector<Drawing> kSkins = {
    {"window2", "window2.svg", {}},
    {"test_round", "test_round.svg", {}},
};

QImage render(const QString& folder, const Drawing& drawing) {
  QFile file(folder + '/' + drawing.file);
  if (!file.open(QIODevice::ReadOnly)) {
    return {};
  }
  QString text = QString::fromUtf8(file.readAll());
  for (const auto& [key, value] : drawing.values) {
    text.replace('@' + key + '@', value);
  }
  QSvgRenderer renderer(text.toUtf8());
  if (!renderer.isValid()) {
    return {};
  }
  QImage image(renderer.defaultSize(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  renderer.render(&painter);
  return image;
}

bool save(const QImage& image, const QString& folder, const QString& name) {
  if (image.isNull() || !image.save(folder + '/' + name + ".png")) {
    std::fprintf(stderr, "picture_generator: cannot make %s\n", qPrintable(name));
    return false;
  }
  return true;
}

// The nine pieces: columns L, M, R by the side widths, rows B, M, T by the bottom and top heights.
bool save_sliced(const QImage& image, const QString& folder, const QString& stem) {
  const int w = image.width();
  const int h = image.height();
  const std::pair<char, QRect> columns[] = {{'L', QRect(0, 0, kFrameSide, 0)},
                                            {'M', QRect(kFrameSide, 0, w - 2 * kFrameSide, 0)},
                                            {'R', QRect(w - kFrameSide, 0, kFrameSide, 0)}};
  const std::pair<char, std::pair<int, int>> rows[] = {
      {'B', {h - kFrameBottom, kFrameBottom}}, {'M', {kFrameTop, h - kFrameTop - kFrameBottom}}, {'T', {0, kFrameTop}}};
  bool ok = true;
  for (const auto& [column, span] : columns) {
    for (const auto& [row, band] : rows) {
      const QRect piece(span.x(), band.first, span.width(), band.second);
      ok = save(image.copy(piece), folder, stem + column + row) && ok;
    }
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: picture_generator <drawings folder> <pictures folder>\n");
    return 2;
  }
  const QString drawings = QString::fromLocal8Bit(argv[1]);
  const QString pictures = QString::fromLocal8Bit(argv[2]);
  bool ok = true;
  for (const Drawing& drawing : buttons()) {
    ok = save(render(drawings, drawing), pictures, drawing.name) && ok;
  }
  for (const Drawing& drawing : kSkins) {
    ok = save(render(drawings, drawing), pictures, drawing.name) && ok;
  }
  for (const Drawing& set : kFrameSets) {
    ok = save_sliced(render(drawings, set), pictures, set.name) && ok;
  }
  return ok ? 0 : 1;
}
