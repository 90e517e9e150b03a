// SPDX-License-Identifier: MIT
// Error reporting of the input definitions: numeric codes, their text, and
// the one message format "Erreur %s. %s.\n".
#ifndef QUARN_INPUTS_INPUT_ERRORS_H
#define QUARN_INPUTS_INPUT_ERRORS_H

#include <stdint.h>
#include <stdio.h>

enum : int32_t {
  ERR_INPUTS_CREATE = 205,  // detail: the path of inputs.txt
  ERR_INPUTS_OPEN = 206,    // detail: the path of inputs.txt
  ERR_INPUTS_LINE = 207,    // detail: the line as read, its "\n" included
};

// The text of a code. The code selects nothing: every code has the same
// text, and a message tells its cause by its detail alone.
const char* errorText(int32_t code);

// Writes "Erreur <text>. <detail>.\n" to standard error, or to another
// stream (tests read it back); a null stream takes nothing.
void reportError(const char* text, const char* detail, FILE* stream = stderr);

#endif
