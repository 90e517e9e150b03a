// SPDX-License-Identifier: MIT
#include "testing/conf_builder.h"

#include "testing/file_io.h"

namespace {

// 2164 is 172 + 72 + 1920 and 2200 is 208 + 72 + 1920, written out here instead of taken from the
// header.
size_t fileLength(SettingsLayout layout) { return layout == LAYOUT_OLDER ? 2164 : 2200; }

}  // namespace

// length_ starts at the full length, so nothing is cut until truncate is called.
ConfBuilder::ConfBuilder(SettingsLayout layout)
    : layout_(layout), data_(fileLength(layout), '\0'), length_(fileLength(layout)) {}

ConfBuilder& ConfBuilder::storageIndex(int32_t value) { return u32(0, static_cast<uint32_t>(value)); }

ConfBuilder& ConfBuilder::slot(size_t index, const std::string& name, int32_t enabled) {
  // Slot k starts at 8 + 36k, so slot 4 starts at 152 with its flag at 184 to 187. Name bytes past
  // the given string are zeroed, and a name longer than 32 bytes is cut.
  size_t start = 8 + 36 * index;
  for (size_t i = 0; i < 32; ++i) data_[start + i] = i < name.size() ? name[i] : '\0';
  return u32(start + 32, static_cast<uint32_t>(enabled));
}

ConfBuilder& ConfBuilder::u32(size_t offset, uint32_t value) {
  // The most significant byte comes first. at() throws for an offset past the layout's bytes, so a
  // field written out of range fails the test rather than growing the file.
  for (int i = 0; i < 4; ++i) data_.at(offset + i) = static_cast<char>(value >> (24 - 8 * i));
  return *this;
}

ConfBuilder& ConfBuilder::byte(size_t offset, uint8_t value) {
  data_.at(offset) = static_cast<char>(value);
  return *this;
}

ConfBuilder& ConfBuilder::fill(uint8_t value) {
  // The checksum bytes are overwritten here too, but bytes() rewrites the field afterwards.
  data_.assign(data_.size(), static_cast<char>(value));
  return *this;
}

ConfBuilder& ConfBuilder::checksum(uint32_t value) {
  checksumSet_ = true;
  checksum_ = value;
  return *this;
}

ConfBuilder& ConfBuilder::truncate(size_t length) {
  length_ = length;
  return *this;
}

ConfBuilder& ConfBuilder::append(const std::string& extra) {
  extra_ += extra;
  return *this;
}

size_t ConfBuilder::checksumOffset() const { return layout_ == LAYOUT_OLDER ? 240 : 276; }

uint32_t ConfBuilder::rightChecksum() const {
  uint32_t sum = 0;
  for (size_t i = 0; i < data_.size(); ++i) {
    // Each byte counts as 0 to 255 wherever the field is not, and appended or truncated bytes play
    // no part. An all-0xFF current file sums to 2196 × 255.
    if (i < checksumOffset() || i >= checksumOffset() + 4) sum += static_cast<uint8_t>(data_[i]);
  }
  return sum;
}

std::string ConfBuilder::bytes() const {
  // The checksum goes into a copy, so the builder's own bytes stay unchanged and bytes() can be
  // called repeatedly. Cutting happens after appending, so a truncated file never keeps its extra
  // bytes.
  ConfBuilder copy = *this;
  copy.u32(checksumOffset(), checksumSet_ ? checksum_ : rightChecksum());
  std::string result = copy.data_ + extra_;
  if (length_ < data_.size()) result.resize(length_);
  return result;
}

void ConfBuilder::write(const std::string& path) const { writeFile(path, bytes()); }
