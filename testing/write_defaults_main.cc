// SPDX-License-Identifier: MIT
// write_defaults PATH: writes the default inputs.txt at PATH, reporting on
// standard error. Built for the tests alone, which preload the fault shim
// into it; no shipped program writes the file.
#include <stdio.h>

#include "inputs/default_inputs.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  writeDefaultInputsAt(argv[1], stderr);
  return 0;
}
