// SPDX-License-Identifier: MIT
// What the settings programs are expected to write, spelt out once for their
// tests: the messages about conf.bin and inputs.txt of the configuration
// directory, and confdump's KEY=value lines. Never taken from the code under
// test, so that a changed text shows.
#ifndef QUARN_TESTING_EXPECTED_OUTPUT_H
#define QUARN_TESTING_EXPECTED_OUTPUT_H

#include <string>

// The settings loader's messages, and the programs' own about the storage
// index, each with the path of conf.bin.
std::string confNotFound();
std::string confCorruptSize();
std::string confCorruptChecksum();
std::string confCorruptStorageIndex();
std::string confReadError();

// The input definitions' one format, "Erreur erreur. <detail>.\n".
std::string inputsMessage(const std::string& detail);
// The message about an inputs.txt that cannot be opened.
std::string inputsNotOpened();

// confdump's first line, "STORAGEDIR=<directory>".
std::string storageLine(const std::string& directory);

// The six lines R, L, P, A, D and T of one slot.
std::string slotLines(int slot, const std::string& source, const std::string& label,
                      const std::string& prefix, const std::string& suffix,
                      const std::string& number, const std::string& code);

// The lines of a slot that names one of the default definitions.
std::string csatLines(int slot);         // CSAT(FR)
std::string enigmaCacheLines(int slot);  // EnigmaCache
std::string myXmltvLines(int slot);      // MyXMLTV

#endif
