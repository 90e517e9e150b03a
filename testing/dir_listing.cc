// SPDX-License-Identifier: MIT
#include "testing/dir_listing.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "testing/file_io.h"

std::vector<std::string> entryNames(const std::string& dir) {
  std::vector<std::string> names;
  // A directory that cannot be opened gives an empty list rather than an error.
  if (DIR* d = opendir(dir.c_str())) {
    while (const struct dirent* entry = readdir(d)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string listing(const std::string& dir) {
  std::vector<std::string> lines;
  for (const std::string& name : entryNames(dir)) {
    std::string path = dir + "/" + name;
    struct stat info;
    // An entry that vanishes between reading the directory and lstat is left out.
    if (lstat(path.c_str(), &info) != 0) continue;
    std::string line = name;
    if (S_ISLNK(info.st_mode)) {
      char target[4096];
      // readlink does not add a NUL, so only n bytes are taken, and a failed call with -1 gives an
      // empty target. Targets longer than 4096 bytes are cut.
      ssize_t n = readlink(path.c_str(), target, sizeof target);
      line += " -> " + std::string(target, n > 0 ? static_cast<size_t>(n) : 0);
    } else if (S_ISDIR(info.st_mode)) {
      line += "/";
    } else if (S_ISFIFO(info.st_mode)) {
      line += " |";  // reading it would wait for a writer
    } else {
      // Anything else, such as a regular file, is shown with its full content.
      line += ": " + readFile(path);
    }
    lines.push_back(line);
  }
  // Sorted by line, not by name: "a: x" after "a.b: y", as before.
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

bool present(const std::string& path) {
  struct stat info;
  // lstat does not follow links, so a dangling link still counts as present.
  return lstat(path.c_str(), &info) == 0;
}
