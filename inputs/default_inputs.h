// SPDX-License-Identifier: MIT
// The built-in default inputs.txt, the file-system questions that writing it
// asks, and the kinds of source texts.
#ifndef QUARN_INPUTS_DEFAULT_INPUTS_H
#define QUARN_INPUTS_DEFAULT_INPUTS_H

#include <stdint.h>
#include <stdio.h>

enum SourceKind : uint8_t {
  SOURCE_NONE = 0,  // empty, or none of the prefixes below
  SOURCE_HTTP = 1,  // "http:"
  SOURCE_TSID = 2,  // "tsid:"
  SOURCE_OTID = 3,  // "otid:"
};

// Sixteen lines: three comments and thirteen definitions, all in the plain form.
extern const char defaultInputsText[];

// The size in bytes of what the path names, 2147483647 for anything larger,
// or -1 when it cannot be examined. Nothing is opened.
int32_t fileSize(const char* path);

// True for anything that can be examined, a directory too.
bool fileExists(const char* path);

// Creates inputsPath() with defaultInputsText when nothing is there.
void writeDefaultInputs();

// The same for any path, reporting on `messages`. Nothing at the path is ever
// touched, a link neither. The text is written and synced under a temporary
// name beside it, which then takes the path only if it is still free; a file
// system that can neither link nor rename without replacing gets the file
// written in place. A failure leaves neither the temporary nor a cut file
// (a run killed midway may leave its temporary, "<path>.tmp.<pid>.<n>").
void writeDefaultInputsAt(const char* path, FILE* messages);

// Classifies a source by its first five characters, case included.
SourceKind sourceKind(const char* source);

#endif
