/*
 * Entry point of the control tool, writing to the standard output and error streams.
 */
#include <iostream>

#include "emulator/ControlTool.h"

int main(int argc, char** argv) { return duomark::emu::RunControlTool(argc, argv, std::cout, std::cerr); }
