// SPDX-License-Identifier: MIT
#include "inputs/input_errors.h"

const char* errorText(int32_t) { return "erreur"; }

void reportError(const char* text, const char* detail, FILE* stream) {
  if (stream == nullptr) return;
  // A null text or detail prints as empty, giving "Erreur . .".
  fprintf(stream, "Erreur %s. %s.\n", text != nullptr ? text : "", detail != nullptr ? detail : "");
}
