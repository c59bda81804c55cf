// Renders the program's pictures from the SVG drawings beside it into PNG files under the names the windows load:
// the skinned windows' buttons, the call lines' buttons, the window kit's frame sets cut into their nine pieces, the
// skins and a test skin, the protocol lights, the account marks, the dock badges and the notices' pictures.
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
    {"window2", "window2.svg", {}}, {"test_round", "test_round.svg", {}}, {"win2", "display.svg", {}},
    {"about", "about.svg", {}},     {"spyback", "spyback.svg", {}},
};

// The protocol light: off, logged in, logged in over TLS.
const std::vector<Drawing> kLights = {
    {"light_1", "light.svg", {{"FILL", "#28c940"}}},
    {"light_2", "light.svg", {{"FILL", "#e0352b"}}},
    {"light_3", "light.svg", {{"FILL", "#2b6fe0"}}},
};

// The account pop-up's status marks: logged in, active but not logged in, inactive (the ring alone).
const std::vector<Drawing> kAccountMarks = {
    {"connected", "light.svg", {{"FILL", "#28c940"}}},
    {"disconnected", "light.svg", {{"FILL", "#e0352b"}}},
    {"empty", "light.svg", {{"FILL", "none"}}},
};

// The dock badges: missed calls, voice mail, both.
const std::vector<Drawing> kBadges = {
    {"tvx_mc", "badge.svg", {{"MISSED", "1"}, {"VOICEMAIL", "0"}}},
    {"tvx_vm", "badge.svg", {{"MISSED", "0"}, {"VOICEMAIL", "1"}}},
    {"tvx_mc_vm", "badge.svg", {{"MISSED", "1"}, {"VOICEMAIL", "1"}}},
};

constexpr char kTickGlyph[] = "M13,25 L21,33 L35,16";
constexpr char kCrossGlyph[] = "M16,16 L32,32 M32,16 L16,32";
constexpr char kBangGlyph[] = "M24,12 V27 M24,34 V35";
constexpr char kHandsetGlyph[] = "M15,14 q-4,5 0,12 q5,8 14,9 l3,-4 l-5,-3 l-3,2 q-4,-2 -6,-7 l2,-3 l-3,-6 z";
constexpr char kBubbleGlyph[] = "M12,14 H36 V30 H22 L15,36 V30 H12 Z";

// The pictures of the desktop notices.
const std::vector<Drawing> kNoticePictures = {
    {"growlloggedin", "notice.svg", {{"FILL", "#28c940"}, {"GLYPH", kTickGlyph}}},
    {"growlloggedout", "notice.svg", {{"FILL", "#8a8a8a"}, {"GLYPH", kCrossGlyph}}},
    {"growlloggingerr", "notice.svg", {{"FILL", "#e0352b"}, {"GLYPH", kBangGlyph}}},
    {"growlincommingcall", "notice.svg", {{"FILL", "#2b6fe0"}, {"GLYPH", kHandsetGlyph}}},
    {"growlincommingsms", "notice.svg", {{"FILL", "#ffbd2e"}, {"GLYPH", kBubbleGlyph}}},
    {"growlrefused", "notice.svg", {{"FILL", "#bf3f38"}, {"GLYPH", kHandsetGlyph}}},
    // A contact coming online and going off, for the presence notices.
    {"sb_in", "notice.svg", {{"FILL", "#00b000"}, {"GLYPH", kTickGlyph}}},
    {"sb_out", "notice.svg", {{"FILL", "#8a8a8a"}, {"GLYPH", kCrossGlyph}}},
};

// The keypad button: showing the keypad (the call view is hidden) or the call view.
const std::vector<Drawing> kKeypadButtons = {
    {"keyb_out", "keyboard_button.svg", {{"GLYPH", "M18,5 H22 M24,5 H28 M30,5 H34 M18,11 H34"}}},
    {"keyb2_out", "keyboard_button.svg", {{"GLYPH", "M20,4 H32 V12 H20 Z"}}},
};

constexpr char kPlusGlyph[] = "M10,5 V15 M5,10 H15";
constexpr char kMinusGlyph[] = "M5,10 H15";
constexpr char kSmallTickGlyph[] = "M5.5,10.5 L8.5,13.5 L14.5,6.5";
constexpr char kSmallCrossGlyph[] = "M6.5,6.5 L13.5,13.5 M13.5,6.5 L6.5,13.5";
constexpr char kFolderGlyph[] = "M5,7 H9 L10,8 H15 V14 H5 Z";
constexpr char kSmallBubbleGlyph[] = "M5,6 H15 V12 H9 L6,15 V12 H5 Z";
// The chat pane's buttons (each with its pressed or hovered form), the transfer cells' buttons, the new-message mark
// of a conversation and the new-message sign.
std::vector<Drawing> message_pictures() {
  struct Button {
    const char* name;
    const char* second;
    const char* fill;
    const char* glyph;
  };
  const Button pane_buttons[] = {
      {"sms_add", "sms_add_over", "#2b6fe0", kPlusGlyph},
      {"sms_delete", "sms_delete_over", "#8a8a8a", kMinusGlyph},
      {"sms_ok", "sms_ok_on", "#28c940", kSmallTickGlyph},
      {"sms_refuse", "sms_refuse_on", "#e0352b", kSmallCrossGlyph},
  };
  std::vector<Drawing> out;
  for (const Button& button : pane_buttons) {
    out.push_back({button.name, "sms_button.svg", {{"FILL", button.fill}, {"GLYPH", button.glyph}}});
    out.push_back({button.second, "sms_button.svg", {{"FILL", "#0c0e10"}, {"GLYPH", button.glyph}}});
  }
  out.push_back({"ok", "sms_button.svg", {{"FILL", "#28c940"}, {"GLYPH", kSmallTickGlyph}}});
  out.push_back({"cancel", "sms_button.svg", {{"FILL", "#e0352b"}, {"GLYPH", kSmallCrossGlyph}}});
  out.push_back({"folder", "sms_button.svg", {{"FILL", "#2b6fe0"}, {"GLYPH", kFolderGlyph}}});
  out.push_back({"sms_yellow", "light.svg", {{"FILL", "#ffbd2e"}}});
  out.push_back({"sms_sign", "sms_button.svg", {{"FILL", "#ffbd2e"}, {"GLYPH", kSmallBubbleGlyph}}});
  out.push_back({"sms_sign_x", "sms_button.svg", {{"FILL", "#bf8c1f"}, {"GLYPH", kSmallBubbleGlyph}}});
  return out;
}

constexpr char kClockGlyph[] = "M24,12 V24 L31,29";

// The call view's pictures: the volume levels, the speaker button, the recording marks, the recordings' mark, and
// the notices of calls and messages other programs asked for.
std::vector<Drawing> call_view_pictures() {
  std::vector<Drawing> out;
  for (int level = 0; level <= 5; ++level) {
    Substitutions bars;
    for (int bar = 1; bar <= 5; ++bar) bars.push_back({QStringLiteral("B%1").arg(bar), bar <= level ? "1" : "0.25"});
    out.push_back({QStringLiteral("volume_%1").arg(level), "volume.svg", bars});
  }
  out.push_back({"icon_speaker_on", "speaker.svg", {{"FILL", "#c4dcc4"}, {"WAVES", "1"}, {"CROSS", "0"}}});
  out.push_back({"icon_speaker_over", "speaker.svg", {{"FILL", "#ffffff"}, {"WAVES", "1"}, {"CROSS", "0"}}});
  out.push_back({"icon_speaker_off", "speaker.svg", {{"FILL", "#c4dcc4"}, {"WAVES", "0"}, {"CROSS", "1"}}});
  out.push_back({"icon_speaker_off_over", "speaker.svg", {{"FILL", "#ffffff"}, {"WAVES", "0"}, {"CROSS", "1"}}});
  out.push_back({"vdrecording", "record.svg", {{"DOT", "#e0352b"}, {"SQUARE", "none"}, {"TRIANGLE", "none"}}});
  out.push_back({"vdrecord", "record.svg", {{"DOT", "#c4dcc4"}, {"SQUARE", "none"}, {"TRIANGLE", "none"}}});
  out.push_back({"vdstop", "record.svg", {{"DOT", "none"}, {"SQUARE", "#c4dcc4"}, {"TRIANGLE", "none"}}});
  out.push_back({"vdplay", "record.svg", {{"DOT", "none"}, {"SQUARE", "none"}, {"TRIANGLE", "#c4dcc4"}}});
  out.push_back({"call_on_time", "notice.svg", {{"FILL", "#28c940"}, {"GLYPH", kHandsetGlyph}}});
  out.push_back({"sms_on_time", "notice.svg", {{"FILL", "#28c940"}, {"GLYPH", kBubbleGlyph}}});
  out.push_back({"action_delay", "notice.svg", {{"FILL", "#ffbd2e"}, {"GLYPH", kClockGlyph}}});
  return out;
}

// The call lines' buttons "L<slot>S<state>", each with its pressed form "_x": the state's colour, as many marks as
// the slot's number. States: 1 off, 2 connected, 3 on hold, 4 ringing, 5 calling, 6 ready or dialling.
std::vector<Drawing> line_buttons() {
  constexpr const char* kStateFills[] = {"#3a414b", "#28c940", "#ffbd2e", "#2b6fe0", "#e07b2b", "#c4dcc4"};
  std::vector<Drawing> out;
  for (int slot = 1; slot <= 5; ++slot) {
    QString marks;
    for (int mark = 0; mark < slot; ++mark) marks += QStringLiteral("M%1,2 V5 ").arg(4.5 + 2 * mark);
    for (int state = 1; state <= 6; ++state) {
      const QString name = QStringLiteral("L%1S%2").arg(slot).arg(state);
      const char* fill = kStateFills[state - 1];
      out.push_back({name, "line_button.svg", {{"FILL", fill}, {"RIM", "#0c0e10"}, {"MARKS", marks}}});
      out.push_back({name + "_x", "line_button.svg", {{"FILL", fill}, {"RIM", "#ffffff"}, {"MARKS", marks}}});
    }
  }
  return out;
}

// The lists' selection pictures (contacts, peers, history), the call icon of a Facebook friend with numbers and the
// default contact pictures.
const std::vector<Drawing> kListPictures = {
    {"abselector", "selector.svg", {{"HEIGHT", "36"}, {"TOP", "#4d7cc9"}, {"BOTTOM", "#2b55a0"}}},
    {"bjselector", "selector.svg", {{"HEIGHT", "36"}, {"TOP", "#4da35c"}, {"BOTTOM", "#2b7a3a"}}},
    {"lcselector", "selector.svg", {{"HEIGHT", "38"}, {"TOP", "#7a7f88"}, {"BOTTOM", "#4e525a"}}},
    {"call_2", "handset.svg", {{"FILL", "#28c940"}}},
    {"user", "user.svg", {{"SIDE", "32"}}},
    {"user32", "user.svg", {{"SIDE", "32"}}},
};

constexpr char kArrowUp[] = "M6,1 L11,9 H1 Z";
constexpr char kArrowDown[] = "M1,1 H11 L6,9 Z";

// The number chooser: its backgrounds for one, two and three or more numbers, the selection with and without the
// arrows, and the arrows normal, under the mouse and pressed.
const std::vector<Drawing> kChooserPictures = {
    {"abconn1", "conn.svg", {{"HEIGHT", "24"}, {"INNER", "23"}}},
    {"abconn2", "conn.svg", {{"HEIGHT", "44"}, {"INNER", "43"}}},
    {"abconn3", "conn.svg", {{"HEIGHT", "64"}, {"INNER", "63"}}},
    {"abconnsel", "conn_selection.svg", {{"WIDTH", "198"}}},
    {"abconnsel3", "conn_selection.svg", {{"WIDTH", "172"}}},
    {"abconnarrowup", "conn_arrow.svg", {{"PATH", kArrowUp}, {"FILL", "#c4dcc4"}}},
    {"abconnarrowdown", "conn_arrow.svg", {{"PATH", kArrowDown}, {"FILL", "#c4dcc4"}}},
    {"abconnaupov", "conn_arrow.svg", {{"PATH", kArrowUp}, {"FILL", "#ffffff"}}},
    {"abconnadnov", "conn_arrow.svg", {{"PATH", kArrowDown}, {"FILL", "#ffffff"}}},
    {"abconnaupon", "conn_arrow.svg", {{"PATH", kArrowUp}, {"FILL", "#3d6fc4"}}},
    {"abconnadnon", "conn_arrow.svg", {{"PATH", kArrowDown}, {"FILL", "#3d6fc4"}}},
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
  for (const Drawing& drawing : call_view_pictures()) {
    ok = save(render(drawings, drawing), pictures, drawing.name) && ok;
  }
  for (const Drawing& drawing : line_buttons()) {
    ok = save(render(drawings, drawing), pictures, drawing.name) && ok;
  }
  for (const Drawing& drawing : buttons()) {
    ok = save(render(drawings, drawing), pictures, drawing.name) && ok;
  }
  for (const Drawing& drawing : message_pictures()) {
    ok = save(render(drawings, drawing), pictures, drawing.name) && ok;
  }
  for (const std::vector<Drawing>* list : {&kSkins, &kLights, &kAccountMarks, &kBadges, &kNoticePictures,
                                           &kKeypadButtons, &kListPictures, &kChooserPictures}) {
    for (const Drawing& drawing : *list) {
      ok = save(render(drawings, drawing), pictures, drawing.name) && ok;
    }
  }
  for (const Drawing& set : kFrameSets) {
    ok = save_sliced(render(drawings, set), pictures, set.name) && ok;
  }
  return ok ? 0 : 1;
}
