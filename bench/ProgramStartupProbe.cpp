// The window program exactly as its own main() starts it; FirstFrame.cpp reports
// its first frame.
#include "app/Program.h"

int main(int argc, char** argv) { return duomark::app::RunProgram(argc, argv); }
