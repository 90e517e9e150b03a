// SPDX-License-Identifier: MIT
#include "testing/fault_injection.h"

// Works on its own copy of `options`, appending to its environment and returning it. The preload
// and the sanitizer setting are always added. Each fault is added only when its field is set,
// since the shim ignores unset or empty variables anyway.
RunOptions withFaults(const Faults& faults, RunOptions options) {
  std::vector<std::string>& env = options.environment;
  env.push_back(std::string("LD_PRELOAD=") + QUARN_FAULT_SHIM);
  // Under AddressSanitizer its runtime would insist on coming first.
  env.push_back(sanitizerOptions("verify_asan_link_order=0"));
  // openErrno goes out on its own, but the shim uses it only for paths that QUARN_FAULT_OPEN
  // names.
  if (!faults.openFails.empty()) env.push_back("QUARN_FAULT_OPEN=" + faults.openFails);
  if (faults.openErrno != 0) {
    env.push_back("QUARN_FAULT_OPEN_ERRNO=" + std::to_string(faults.openErrno));
  }
  // The byte count is sent only together with its path, since the shim uses the count only for a
  // path that fails. A writeAfter of 0 makes the very first write fail.
  if (!faults.writeFails.empty()) {
    env.push_back("QUARN_FAULT_WRITE=" + faults.writeFails);
    env.push_back("QUARN_FAULT_WRITE_AFTER=" + std::to_string(faults.writeAfter));
  }
  if (!faults.syncFails.empty()) env.push_back("QUARN_FAULT_SYNC=" + faults.syncFails);
  if (!faults.renameFails.empty()) env.push_back("QUARN_FAULT_RENAME=" + faults.renameFails);
  if (!faults.traceFile.empty()) env.push_back("QUARN_FAULT_TRACE=" + faults.traceFile);
  if (!faults.readFails.empty()) {
    env.push_back("QUARN_FAULT_READ=" + faults.readFails);
    env.push_back("QUARN_FAULT_READ_AFTER=" + std::to_string(faults.readAfter));
  }
  if (!faults.mapFails.empty()) {
    env.push_back("QUARN_FAULT_MAP=" + faults.mapFails);
    env.push_back("QUARN_FAULT_MAP_AFTER=" + std::to_string(faults.mapAfter));
  }
  // The default of -1 sends nothing, so no allocation fails. With 2, the program's first two
  // mallocs succeed and the third and later ones fail with ENOMEM.
  if (faults.mallocAfter >= 0) {
    env.push_back("QUARN_FAULT_MALLOC_AFTER=" + std::to_string(faults.mallocAfter));
  }
  if (!faults.signalOnClose.empty()) env.push_back("QUARN_FAULT_CLOSE_SIGNAL=" + faults.signalOnClose);
  if (!faults.closeFails.empty()) env.push_back("QUARN_FAULT_CLOSE=" + faults.closeFails);
  if (faults.stdoutLineBuffered) env.push_back("QUARN_FAULT_STDOUT_LINES=1");
  if (!faults.unsupported.empty()) env.push_back("QUARN_FAULT_UNSUPPORTED=" + faults.unsupported);
  if (!faults.appears.empty()) env.push_back("QUARN_FAULT_APPEAR=" + faults.appears);
  if (!faults.appearsLink.empty()) env.push_back("QUARN_FAULT_APPEAR_LINK=" + faults.appearsLink);
  if (!faults.appearsHardlink.empty()) {
    env.push_back("QUARN_FAULT_APPEAR_HARDLINK=" + faults.appearsHardlink);
  }
  if (!faults.truncateFails.empty()) env.push_back("QUARN_FAULT_TRUNCATE=" + faults.truncateFails);
  if (!faults.flockFails.empty()) env.push_back("QUARN_FAULT_FLOCK=" + faults.flockFails);
  if (!faults.signalOnRename.empty()) {
    env.push_back("QUARN_FAULT_RENAME_SIGNAL=" + faults.signalOnRename);
  }
  return options;
}

// With schedulePath "/t/s" this gives "/t/s.idxlock|/t/s.idxc.tmp*|/t/s.idxe.tmp*". An open of
// "/t/s.idxc.tmp7" then fails with EACCES, while "/t/s" itself still opens.
Faults noNewFilesBeside(const std::string& schedulePath) {
  Faults faults;
  faults.openFails = schedulePath + ".idxlock|" + schedulePath + ".idxc.tmp*|" + schedulePath +
                     ".idxe.tmp*";
  return faults;
}
