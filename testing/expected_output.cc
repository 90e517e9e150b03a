// SPDX-License-Identifier: MIT
#include "testing/expected_output.h"

#include "testing/config_dir.h"

namespace {

// Every conf.bin message has the form "<configuration directory>/conf.bin: <what>" followed by a
// newline.
std::string confMessage(const char* what) { return configFile("conf.bin") + ": " + what + "\n"; }

}  // namespace

std::string confNotFound() { return confMessage("not found"); }
std::string confCorruptSize() { return confMessage("corrupt (size)"); }
std::string confCorruptChecksum() { return confMessage("corrupt (checksum)"); }
std::string confCorruptStorageIndex() { return confMessage("corrupt (storage index)"); }
std::string confReadError() { return confMessage("read error"); }

// The detail sits between the fixed words and a closing period, for example "Erreur erreur. x.\n".
std::string inputsMessage(const std::string& detail) { return "Erreur erreur. " + detail + ".\n"; }
std::string inputsNotOpened() { return inputsMessage(configFile("inputs.txt")); }

std::string storageLine(const std::string& directory) { return "STORAGEDIR=" + directory + "\n"; }

std::string slotLines(int slot, const std::string& source, const std::string& label,
                      const std::string& prefix, const std::string& suffix,
                      const std::string& number, const std::string& code) {
  // The six lines are keyed R, L, P, A, D and T followed by the slot number, in that order, so
  // slot 2 begins with "R2=".
  const std::string n = std::to_string(slot);
  return "R" + n + "=" + source + "\nL" + n + "=" + label + "\nP" + n + "=" + prefix + "\nA" + n +
         "=" + suffix + "\nD" + n + "=" + number + "\nT" + n + "=" + code + "\n";
}

std::string csatLines(int slot) {
  return slotLines(slot, "tsid:044ah-1:0:1:238d:44a:1:c00000:0:0:0:", "mhw-fr", "epg", ".dat", "8",
                   "f");
}

// EnigmaCache has an empty source, dashes for label, prefix and suffix, and number 0.
std::string enigmaCacheLines(int slot) { return slotLines(slot, "", "-", "-", "-", "0", "f"); }

std::string myXmltvLines(int slot) {
  return slotLines(slot, "", "myxmltv", "tv", ".xmltv", "4", "f");
}
