// Looks for the single-instance marker as a second start would:
//   instance_probe <title>
// prints "running" when another instance holds the marker, else "first".
#include <cstdio>

#include "platform/InstanceMarker.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  duomark::platform::InstanceMarker marker(argv[1]);
  std::puts(marker.CheckOtherInstance() ? "running" : "first");
  return 0;
}
