// SPDX-License-Identifier: MIT
#include "epgindex/index_files.h"

#include <string.h>

namespace {

constexpr char kFormFeed = '\f';
constexpr size_t kNumberMax = 20;  // "-9223372036854775808"

// The longest lines either file can get; an entry is started only with room for it.
constexpr size_t kChannelEntryMax = CHANNEL_NAME_WRITTEN + 2 * (1 + kNumberMax) + 1;
constexpr size_t kEventEntryMax = TITLE_WRITTEN + 1 + SHORT_TEXT_WRITTEN + 3 * (1 + kNumberMax) + 1;
static_assert(kEventEntryMax < INDEX_BUFFER_SIZE, "an entry must fit the buffer");

void deliver(IndexWriter* writer, IndexFile file) {
  IndexBuffer* buffer = &writer->files[file];
  if (buffer->used > 0 && writer->error == 0) {
    int error = writer->sink(writer->context, file, buffer->bytes, buffer->used);
    if (error != 0) {
      writer->error = error;
      writer->failedFile = file;
    }
  }
  buffer->used = 0;
}

// Room for one entry of at most `needed` bytes; returns where it goes.
char* reserve(IndexWriter* writer, IndexFile file, size_t needed) {
  IndexBuffer* buffer = &writer->files[file];
  if (INDEX_BUFFER_SIZE - buffer->used < needed) deliver(writer, file);
  return buffer->bytes + buffer->used;
}

void commit(IndexWriter* writer, IndexFile file, const char* end) {
  IndexBuffer* buffer = &writer->files[file];
  size_t length = static_cast<size_t>(end - (buffer->bytes + buffer->used));
  buffer->used += length;
  buffer->length += static_cast<int64_t>(length);
}

char* putText(char* out, const char* text, size_t length, size_t limit) {
  if (length > limit) length = limit;
  memcpy(out, text, length);
  return out + length;
}

// A whole field, then the output moved past its text alone: one fixed-size
// copy costs less than a copy of just the text, and the bytes past the text
// are written over next.
inline char* putField(char* out, const char* field, size_t written, size_t length) {
  memcpy(out, field, written);
  return out + (length < written ? length : written);
}

// "00" to "99".
const char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Values below 2^32, most of what the indexes hold, are written without a
// division or a loop. The value times 2^57 / 100^pairs has its leading one or
// two digits in the top bits and the rest as a binary fraction below them;
// each multiplication of the fraction by 100 brings the next two digits up.
// The factor is rounded up, which leaves the fraction too large by less than
// 1 / 100^pairs for any value below 2^32: too little to change a digit.
constexpr int kScaleShift = 57;
constexpr uint64_t kFraction = (uint64_t{1} << kScaleShift) - 1;

constexpr uint64_t hundredPower(size_t pairs) {
  return pairs == 0 ? 1 : 100 * hundredPower(pairs - 1);
}

// The next `pairs` pairs of digits from the fraction of `scaled`.
template <size_t pairs>
inline void putFractionPairs(char* out, uint64_t scaled) {
  if constexpr (pairs > 0) {
    scaled = (scaled & kFraction) * 100;
    memcpy(out, kPairs + 2 * (scaled >> kScaleShift), 2);
    putFractionPairs<pairs - 1>(out + 2, scaled);
  }
}

// A value of 2 * pairs + 1 or 2 * pairs + 2 digits.
template <size_t pairs>
inline char* putPairs(char* out, uint32_t value) {
  constexpr uint64_t kFactor = (uint64_t{1} << kScaleShift) / hundredPower(pairs) + 1;
  uint64_t scaled = uint64_t{value} * kFactor;
  size_t lead = static_cast<size_t>(scaled >> kScaleShift);
  if (lead < 10) {
    *out++ = static_cast<char>('0' + lead);
  } else {
    memcpy(out, kPairs + 2 * lead, 2);
    out += 2;
  }
  putFractionPairs<pairs>(out, scaled);
  return out + 2 * pairs;
}

inline char* putUint32(char* out, uint32_t value) {
  if (value < 100) {
    if (value < 10) {
      *out = static_cast<char>('0' + value);
      return out + 1;
    }
    memcpy(out, kPairs + 2 * size_t{value}, 2);
    return out + 2;
  }
  if (value < 1000000) return value < 10000 ? putPairs<1>(out, value) : putPairs<2>(out, value);
  return value < 100000000 ? putPairs<3>(out, value) : putPairs<4>(out, value);
}

// printf's "%ld" for 64-bit values on every target.
inline char* putNumber(char* out, int64_t value) {
  // The usual case first: no sign, below 2^32.
  if (static_cast<uint64_t>(value) <= UINT32_MAX)
    return putUint32(out, static_cast<uint32_t>(value));
  static const uint64_t kPowers[] = {
      1ULL,
      10ULL,
      100ULL,
      1000ULL,
      10000ULL,
      100000ULL,
      1000000ULL,
      10000000ULL,
      100000000ULL,
      1000000000ULL,
      10000000000ULL,
      100000000000ULL,
      1000000000000ULL,
      10000000000000ULL,
      100000000000000ULL,
      1000000000000000ULL,
      10000000000000000ULL,
      100000000000000000ULL,
      1000000000000000000ULL,
      10000000000000000000ULL,
  };
  if (value < 0) *out++ = '-';
  // Unsigned arithmetic, so that the most negative value has a magnitude too.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  if (magnitude <= UINT32_MAX) return putUint32(out, static_cast<uint32_t>(magnitude));
  // The digit count from the bit length (1233 / 4096 is just under log10 2),
  // corrected by one comparison. Setting the low bit changes no digit count
  // and gives the bit count a non-zero value.
  uint64_t odd = magnitude | 1;
  size_t guess = static_cast<size_t>((64 - __builtin_clzll(odd)) * 1233) >> 12;
  size_t digits = guess + (odd >= kPowers[guess] ? 1 : 0);
  // From the last digit backwards, four digits to a division.
  char* end = out + digits;
  char* p = end;
  while (magnitude >= 10000) {
    uint64_t rest = magnitude / 10000;
    size_t four = static_cast<size_t>(magnitude - rest * 10000);
    magnitude = rest;
    p -= 4;
    memcpy(p, kPairs + 2 * (four / 100), 2);
    memcpy(p + 2, kPairs + 2 * (four % 100), 2);
  }
  size_t small = static_cast<size_t>(magnitude);
  if (small >= 100) {
    p -= 2;
    memcpy(p, kPairs + 2 * (small % 100), 2);
    small /= 100;
  }
  if (small >= 10) {
    memcpy(p - 2, kPairs + 2 * small, 2);
  } else {
    p[-1] = static_cast<char>('0' + small);
  }
  return end;
}

}  // namespace

const char* indexSuffix(IndexFile file) { return file == CHANNEL_INDEX ? ".idxc" : ".idxe"; }

void startIndexWriter(IndexWriter* writer, IndexSink sink, void* context) {
  // The buffers themselves are left untouched: no page of them is used before it is needed.
  writer->sink = sink;
  writer->context = context;
  writer->error = 0;
  writer->failedFile = CHANNEL_INDEX;
  for (IndexBuffer& buffer : writer->files) {
    buffer.length = 0;
    buffer.used = 0;
  }
}

char* formatInt64(char* out, int64_t value) { return putNumber(out, value); }

void writeChannelEntry(IndexWriter* writer, const char* channelName, size_t nameLength,
                       int64_t eventCount, int64_t eventsOffset) {
  char* out = reserve(writer, CHANNEL_INDEX, kChannelEntryMax);
  out = putText(out, channelName, nameLength, CHANNEL_NAME_WRITTEN);
  *out++ = kFormFeed;
  out = putNumber(out, eventCount);
  *out++ = kFormFeed;
  out = putNumber(out, eventsOffset);
  *out++ = '\n';
  commit(writer, CHANNEL_INDEX, out);
}

void writeEventEntry(IndexWriter* writer, const char (&title)[TITLE_WRITTEN + 1],
                     size_t titleLength, const char (&shortText)[SHORT_TEXT_WRITTEN + 1],
                     size_t shortTextLength, int64_t startTime, int64_t durationSeconds,
                     int64_t descriptionOffset) {
  char* out = reserve(writer, EVENT_INDEX, kEventEntryMax);
  out = putField(out, title, TITLE_WRITTEN, titleLength);
  *out++ = kFormFeed;
  out = putField(out, shortText, SHORT_TEXT_WRITTEN, shortTextLength);
  *out++ = kFormFeed;
  out = putNumber(out, startTime);
  *out++ = kFormFeed;
  out = putNumber(out, durationSeconds);
  *out++ = kFormFeed;
  out = putNumber(out, descriptionOffset);
  *out++ = '\n';
  commit(writer, EVENT_INDEX, out);
}

int64_t eventIndexLength(const IndexWriter& writer) { return writer.files[EVENT_INDEX].length; }

int flushIndexes(IndexWriter* writer) {
  deliver(writer, CHANNEL_INDEX);
  deliver(writer, EVENT_INDEX);
  return writer->error;
}
