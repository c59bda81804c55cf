// Repaints of the skinned main window and of a 1200 by 900 window of the window kit, each beside a QMainWindow of the
// same size in Qt's Fusion style doing the same repaints: the time per repaint and the ratio. Needs a display (the
// run script starts Xvfb). Prints figures; nothing is compared against a limit.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <cstdio>
#include <memory>

#include "app/HudKit/hud_window.h"
#include "app/Widgets/named_image.h"
#include "app/Widgets/ntransp_view.h"
#include "app/Widgets/ntransp_wnd.h"

namespace {

constexpr int kRepaints = 100;

// Microseconds per synchronous repaint of the shown window.
double per_repaint_us(QWidget& window) {
  window.show();
  for (int i = 0; i < 50 && !window.isVisible(); ++i) {
    QApplication::processEvents();
  }
  QApplication::processEvents();
  window.repaint();
  QElapsedTimer timer;
  timer.start();
  for (int i = 0; i < kRepaints; ++i) {
    window.repaint();
  }
  const double us = static_cast<double>(timer.nsecsElapsed()) / 1000.0 / kRepaints;
  window.hide();
  return us;
}

double fusion_per_repaint_us(QSize size) {
  // setStyle leaves the style the caller's.
  const std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
  QMainWindow window;
  window.setStyle(fusion.get());
  window.menuBar()->addMenu("File");
  window.setCentralWidget(new QLabel("Tavrinolex"));
  window.statusBar()->showMessage("Ready");
  window.resize(size);
  return per_repaint_us(window);
}

void report(const char* name, QSize size, double ours, double fusion) {
  std::printf("%-22s %4dx%-4d %9.1f us/repaint   Fusion QMainWindow %9.1f us/repaint   ratio %.2f\n", name,
              size.width(), size.height(), ours, fusion, ours / fusion);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  app::SetPicturesFolder(TVX_PICTURES_DIR);

  app::NTranspWnd skinned;
  auto* view = new app::NTranspView(&skinned);
  view->SetImage(app::NamedImage("window2"));
  const QSize skin_size = view->WindowImage().size();
  view->resize(skin_size);
  skinned.resize(skin_size);
  report("skinned main window", skin_size, per_repaint_us(skinned), fusion_per_repaint_us(skin_size));

  const QSize hud_size(1200, 900);
  hudkit::HudWindow hud;
  hud.setWindowTitle("Recordings");
  hud.resize(hud_size);
  report("window kit window", hud_size, per_repaint_us(hud), fusion_per_repaint_us(hud_size));
  return 0;
}
