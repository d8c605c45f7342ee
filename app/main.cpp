/*
 * Hands the whole run to RunProgram; its result is the exit code.
 */
#include "app/Program.h"

int main(int argc, char** argv) { return duomark::app::RunProgram(argc, argv); }
