// SPDX-License-Identifier: MIT
// storedir: prints the storage directory that the older settings layout selects.
#include <stdio.h>

#include "common/program_output.h"
#include "settings/settings_store.h"

int main() {
  // After a failed load the image is not looked at.
  if (int status = loadExitStatus(loadSettings(LAYOUT_OLDER))) return status;
  const char* directory = selectedStorage();
  if (directory == nullptr) return 1;
  fputs(directory, stdout);
  fputc('\n', stdout);
  return finishOutput("storedir");
}
