// Takes the instance marker in the folder given as the only argument, then
// aborts, leaving the marker behind as a crashed instance would.
#include <QString>
#include <cstdlib>

#include "app/platform/SingleInstance.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  static duomark::app::SingleInstance instance(QStringLiteral("Tarnwick Duomark 2"), QString::fromLocal8Bit(argv[1]));
  if (instance.CheckSingleInstance()) return 3;
  std::abort();
}
