// The host's record formats written out as plain numbers, for tests that must not take
// a field's place from the code that reads it: a field declared a byte off, or one
// character too long or too short, then reads other bytes than the host wrote there and
// the test says which field.
//
// A layout is a table of fields (name, offset, size in the file, kind) beside the kit's
// own reading of each; BuildRecord lays a record out byte by byte from the numbers
// alone, and ExpectLayoutRead compares what the kit reads with what the numbers say.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "kit/session/records.h"

namespace zuro::test {

enum class FieldKind {
  Unsigned,  // little-endian, of the field's size
  Signed,
  Bool,  // one byte, 0 = false
  Text,  // str[size - 1]: a length byte, then up to size - 1 characters
  Tail,  // a length byte and text that may run to the end of the record
};

template <class R>
struct PinnedField {
  const char* name;
  size_t offset;
  size_t size;
  FieldKind kind;
  std::function<std::string(const R&)> kitRead;  // the field as the kit reads it, shown
};

template <class R>
struct PinnedLayout {
  const char* record;
  size_t size;
  std::vector<PinnedField<R>> fields;
};

// What a value looks like in a comparison: numbers in decimal, truth as a word, text
// as it is.
inline std::string Shown(bool v) { return v ? "true" : "false"; }
inline std::string Shown(const std::string& v) { return v; }
template <class T>
requires std::is_integral_v<T> std::string Shown(T v) {
  return std::to_string(static_cast<int64_t>(v));
}

// The kit's reading of a declared field, as a table entry uses it.
template <class R, class F>
std::function<std::string(const R&)> KitReads(F field) {
  return [field](const R& r) { return Shown(Get(r, field)); };
}
template <class R>
std::function<std::string(const R&)> KitReadsTail(size_t offset) {
  return [offset](const R& r) { return GetTail(r, offset); };
}

// A byte for every place of a record that differs from both its neighbours and is never
// 0, so a read one byte off always gets another value.
inline uint8_t Background(size_t i) { return static_cast<uint8_t>(1 + (i * 5) % 251); }

// How the texts of a built record are stored: filled to capacity, or with a length byte
// one above it, as a damaged file may hold (the kit must still read no further than the
// field).
enum class TextLengths { Full, OneOver };

// The record built from the numbers alone: every byte its background value; texts with
// the length byte asked for (tails: 40 characters); truth bytes alternately true (0xA5,
// with the bytes around it 0 where no other field lies) and false (0, among non-zero
// bytes), so a truth read from a neighbouring byte shows too.
template <class R>
std::string BuildRecord(const PinnedLayout<R>& layout, TextLengths lengths) {
  std::string bytes(layout.size, '\0');
  std::vector<bool> named(layout.size, false);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(Background(i));
  for (const auto& f : layout.fields)
    for (size_t i = f.offset; i < f.offset + f.size && i < named.size(); ++i) named[i] = true;
  bool nextTrue = true;
  std::vector<size_t> truths;
  for (const auto& f : layout.fields) {
    if (f.offset >= bytes.size()) continue;
    switch (f.kind) {
      case FieldKind::Text:
        bytes[f.offset] = static_cast<char>(f.size - 1 + (lengths == TextLengths::OneOver ? 1 : 0));
        break;
      case FieldKind::Tail: bytes[f.offset] = 40; break;
      case FieldKind::Bool:
        bytes[f.offset] = static_cast<char>(nextTrue ? 0xA5 : 0);
        if (nextTrue) truths.push_back(f.offset);
        nextTrue = !nextTrue;
        break;
      default: break;
    }
  }
  for (size_t at : truths)
    for (size_t n : {at - 1, at + 1})
      if (n < bytes.size() && !named[n]) bytes[n] = 0;
  return bytes;
}

// What the numbers say a field holds in these bytes.
inline std::string PinnedValue(const std::string& bytes, size_t offset, size_t size,
                               FieldKind kind) {
  auto at = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  switch (kind) {
    case FieldKind::Unsigned:
    case FieldKind::Signed: {
      uint64_t v = 0;
      for (size_t i = 0; i < size; ++i) v |= static_cast<uint64_t>(at(offset + i)) << (8 * i);
      if (kind == FieldKind::Signed && size < 8 && (v >> (8 * size - 1)) & 1)
        v |= ~uint64_t{0} << (8 * size);
      return std::to_string(static_cast<int64_t>(v));
    }
    case FieldKind::Bool: return Shown(at(offset) != 0);
    case FieldKind::Text: {
      size_t len = std::min<size_t>(at(offset), size - 1);
      return bytes.substr(offset + 1, len);
    }
    case FieldKind::Tail: {
      size_t len = std::min<size_t>(at(offset), bytes.size() - offset - 1);
      return bytes.substr(offset + 1, len);
    }
  }
  return {};
}

// The record the kit holds (read from these bytes by whatever means) against the
// numbers: its size and every field.
template <class R>
void ExpectLayoutRead(const PinnedLayout<R>& layout, const std::string& bytes, const R& kitRecord) {
  EXPECT_EQ(kitRecord.bytes.size(), layout.size) << layout.record << " record size";
  for (const auto& f : layout.fields)
    EXPECT_EQ(f.kitRead(kitRecord), PinnedValue(bytes, f.offset, f.size, f.kind))
        << layout.record << " " << f.name << " at " << f.offset << ", " << f.size << " bytes";
}

// The bytes as one of the kit's records (cut or padded with zeros to its size).
template <class R>
R AsRecord(const std::string& bytes) {
  R r;
  for (size_t i = 0; i < r.bytes.size() && i < bytes.size(); ++i)
    r.bytes[i] = static_cast<uint8_t>(bytes[i]);
  return r;
}

// Two files byte for byte: their sizes and the first few offsets where they differ.
inline void ExpectSameBytes(const std::string& actual, const std::string& expected,
                            const char* what) {
  EXPECT_EQ(actual.size(), expected.size()) << what << " size";
  int shown = 0;
  for (size_t i = 0; i < actual.size() && i < expected.size() && shown < 8; ++i) {
    if (actual[i] == expected[i]) continue;
    ADD_FAILURE() << what << " byte " << i << ": " << int{static_cast<uint8_t>(actual[i])}
                  << ", expected " << int{static_cast<uint8_t>(expected[i])};
    ++shown;
  }
}

// ---------------------------------------------------------------- the layouts

inline const PinnedLayout<ExitInfoRecord>& ExitInfoLayout() {
  using R = ExitInfoRecord;
  using K = FieldKind;
  namespace f = exitinfo;
  static const PinnedLayout<R> layout{
      "EXITINFO.BBS",
      2363,
      {
          {"Baud", 0, 2, K::Unsigned, KitReads<R>(f::Baud)},
          {"TotalCalls", 2, 4, K::Signed, KitReads<R>(f::TotalCalls)},
          {"LastCaller", 6, 36, K::Text, KitReads<R>(f::LastCaller)},
          {"UserName", 241, 36, K::Text, KitReads<R>(f::UserName)},
          {"Location", 277, 26, K::Text, KitReads<R>(f::Location)},
          {"Address1", 354, 51, K::Text, KitReads<R>(f::Address1)},
          {"Address2", 405, 51, K::Text, KitReads<R>(f::Address2)},
          {"Address3", 456, 51, K::Text, KitReads<R>(f::Address3)},
          {"Handle", 507, 36, K::Text, KitReads<R>(f::Handle)},
          {"Comment", 543, 81, K::Text, KitReads<R>(f::Comment)},
          {"DataPhone", 628, 16, K::Text, KitReads<R>(f::DataPhone)},
          {"VoicePhone", 644, 16, K::Text, KitReads<R>(f::VoicePhone)},
          {"LastTime", 660, 6, K::Text, KitReads<R>(f::LastTime)},
          {"LastDate", 666, 9, K::Text, KitReads<R>(f::LastDate)},
          {"Attribute", 675, 1, K::Unsigned, KitReads<R>(f::Attribute)},
          {"Attribute2", 676, 1, K::Unsigned, KitReads<R>(f::Attribute2)},
          {"Flags A", 677, 1, K::Unsigned, KitReads<R>(f::FlagsA)},
          {"Flags B", 678, 1, K::Unsigned, KitReads<R>(f::FlagsB)},
          {"Flags C", 679, 1, K::Unsigned, KitReads<R>(f::FlagsC)},
          {"Flags D", 680, 1, K::Unsigned, KitReads<R>(f::FlagsD)},
          {"Credit", 681, 4, K::Signed, KitReads<R>(f::Credit)},
          {"MsgsPosted", 689, 2, K::Unsigned, KitReads<R>(f::MsgsPosted)},
          {"Security", 691, 2, K::Unsigned, KitReads<R>(f::Security)},
          {"LastRead", 693, 4, K::Signed, KitReads<R>(f::LastRead)},
          {"NoCalls", 697, 4, K::Signed, KitReads<R>(f::NoCalls)},
          {"Uploads", 701, 4, K::Signed, KitReads<R>(f::Uploads)},
          {"Downloads", 705, 4, K::Signed, KitReads<R>(f::Downloads)},
          {"UploadsK", 709, 4, K::Signed, KitReads<R>(f::UploadsK)},
          {"DownloadsK", 713, 4, K::Signed, KitReads<R>(f::DownloadsK)},
          {"Elapsed", 721, 2, K::Signed, KitReads<R>(f::Elapsed)},
          {"ScreenLength", 723, 2, K::Unsigned, KitReads<R>(f::ScreenLength)},
          {"Group", 726, 2, K::Unsigned, KitReads<R>(f::Group)},
          {"FirstDate", 1128, 9, K::Text, KitReads<R>(f::FirstDate)},
          {"BirthDate", 1137, 9, K::Text, KitReads<R>(f::BirthDate)},
          {"SubDate", 1146, 9, K::Text, KitReads<R>(f::SubDate)},
          {"Language", 1156, 1, K::Unsigned, KitReads<R>(f::Language)},
          {"DateFormat", 1157, 1, K::Unsigned, KitReads<R>(f::DateFormat)},
          {"ForwardTo", 1158, 36, K::Text, KitReads<R>(f::ForwardTo)},
          {"MsgArea", 1194, 2, K::Unsigned, KitReads<R>(f::MsgArea)},
          {"FileArea", 1196, 2, K::Unsigned, KitReads<R>(f::FileArea)},
          {"DefaultProtocol", 1198, 1, K::Unsigned, KitReads<R>(f::DefaultProtocol)},
          {"FileGroup", 1199, 2, K::Unsigned, KitReads<R>(f::FileGroup)},
          {"Sex", 1202, 1, K::Unsigned, KitReads<R>(f::Sex)},
          {"MsgGroup", 1207, 2, K::Unsigned, KitReads<R>(f::MsgGroup)},
          {"EventStatus", 1257, 1, K::Unsigned, KitReads<R>(f::EventStatus)},
          {"EventStartTime", 1258, 6, K::Text, KitReads<R>(f::EventStartTime)},
          {"EventErrorLevel", 1264, 1, K::Unsigned, KitReads<R>(f::EventErrorLevel)},
          {"TimeLeft", 1293, 2, K::Unsigned, KitReads<R>(f::TimeLeft)},
          {"UserRecord", 1299, 2, K::Signed, KitReads<R>(f::UserRecord)},
          {"NumberPages", 1303, 2, K::Unsigned, KitReads<R>(f::NumberPages)},
          {"DownloadLimit", 1305, 2, K::Unsigned, KitReads<R>(f::DownloadLimit)},
          {"TimeOfCreation", 1307, 6, K::Text, KitReads<R>(f::TimeOfCreation)},
          {"WantChat", 1317, 1, K::Bool, KitReads<R>(f::WantChat)},
          {"ErrorFreeConnect", 1971, 1, K::Bool, KitReads<R>(f::ErrorFreeConnect)},
          {"SysopNext", 1972, 1, K::Bool, KitReads<R>(f::SysopNext)},
          {"EmsiSession", 1973, 1, K::Bool, KitReads<R>(f::EmsiSession)},
          {"EmsiRequests", 2097, 41, K::Text, KitReads<R>(f::EmsiRequests)},
          {"EmsiSoftware", 2138, 41, K::Text, KitReads<R>(f::EmsiSoftware)},
          {"StatusLine", 2263, 1, K::Unsigned, KitReads<R>(f::StatusLine)},
          {"RipMode", 2276, 1, K::Bool, KitReads<R>(f::RipMode)},
      }};
  return layout;
}

inline const PinnedLayout<UserOnRecord>& UserOnLayout() {
  using R = UserOnRecord;
  using K = FieldKind;
  static const PinnedLayout<R> layout{"USERON.BBS",
                                      214,
                                      {
                                          {"name", 0, 36, K::Text, KitReads<R>(useron::Name)},
                                          {"handle", 36, 36, K::Text, KitReads<R>(useron::Handle)},
                                          {"line", 72, 1, K::Unsigned, KitReads<R>(useron::Line)},
                                          {"city", 75, 26, K::Text, KitReads<R>(useron::City)},
                                      }};
  return layout;
}

}  // namespace zuro::test
