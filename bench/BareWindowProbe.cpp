// The yardstick of start-up: an empty Qt window of the given size, shown; with a
// text, the same window showing that one line, which brings in the fonts.
//   duomark-bare-window-probe WIDTHxHEIGHT [TEXT]
#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  int width = 640;
  int height = 480;
  if (argc > 1 && std::sscanf(argv[1], "%dx%d", &width, &height) != 2) return 2;
  QWidget window;
  window.resize(width, height);
  if (argc > 2) new QLabel(QString::fromLocal8Bit(argv[2]), &window);
  window.show();
  return application.exec();
}
