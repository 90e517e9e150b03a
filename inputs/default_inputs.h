// SPDX-License-Identifier: MIT
// The built-in default inputs.txt and the writing of it where none is.
#ifndef QUARN_INPUTS_DEFAULT_INPUTS_H
#define QUARN_INPUTS_DEFAULT_INPUTS_H

#include <stdio.h>

// Sixteen lines: three comments and thirteen definitions, all in the plain form.
extern const char defaultInputsText[];

// Creates inputsPath() with defaultInputsText when nothing is there.
void writeDefaultInputs();

// The same for any path, reporting on `messages`. Nothing at the path is ever
// touched, a link neither. The text is written and synced under a temporary
// name beside it, which then takes the path only if it is still free; a file
// system that can neither link nor rename without replacing gets the file
// written in place. A failure leaves neither the temporary nor a cut file
// (a run killed midway may leave its temporary, "<path>.tmp.<pid>.<n>").
void writeDefaultInputsAt(const char* path, FILE* messages);

#endif
