// The host's record files as byte arrays of their exact size with named fields at their
// offsets. A record read and written back is byte-identical except for what the kit
// changed: every byte no field names is carried through untouched. Fields are declared
// once, as a name with its offset and type, and all access goes through them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace zuro {

template <size_t Size>
struct Record {
  static constexpr size_t kSize = Size;
  std::array<uint8_t, Size> bytes{};
};

// A little-endian integer or one-byte boolean at an offset.
template <class T>
struct Field {
  size_t offset;
};

// A length-prefixed str[Capacity]: one length byte, then up to Capacity characters.
template <size_t Capacity>
struct StrField {
  size_t offset;
};

template <size_t Size, class T>
T Get(const Record<Size>& r, Field<T> f) {
  static_assert(sizeof(T) <= 4);
  if constexpr (std::is_same_v<T, bool>) {
    return f.offset < Size && r.bytes[f.offset] != 0;
  } else {
    using U = std::make_unsigned_t<T>;
    U v = 0;
    for (size_t i = 0; i < sizeof(T) && f.offset + i < Size; ++i)
      v = static_cast<U>(v | (static_cast<U>(r.bytes[f.offset + i]) << (8 * i)));
    return static_cast<T>(v);
  }
}

template <size_t Size, class T>
void Set(Record<Size>& r, Field<T> f, T value) {
  if constexpr (std::is_same_v<T, bool>) {
    if (f.offset < Size) r.bytes[f.offset] = value ? 1 : 0;
  } else {
    using U = std::make_unsigned_t<T>;
    U v = static_cast<U>(value);
    for (size_t i = 0; i < sizeof(T) && f.offset + i < Size; ++i)
      r.bytes[f.offset + i] = static_cast<uint8_t>(v >> (8 * i));
  }
}

// The text of a str[N]; a length byte above N (a damaged record) is taken as N.
template <size_t Size, size_t Capacity>
std::string Get(const Record<Size>& r, StrField<Capacity> f) {
  if (f.offset >= Size) return {};
  size_t len = r.bytes[f.offset];
  if (len > Capacity) len = Capacity;
  if (f.offset + 1 + len > Size) len = Size - f.offset - 1;
  return std::string(reinterpret_cast<const char*>(&r.bytes[f.offset + 1]), len);
}

// Stores text cut to the capacity; the bytes after the text are left as they were.
template <size_t Size, size_t Capacity>
void Set(Record<Size>& r, StrField<Capacity> f, std::string_view text) {
  if (f.offset + 1 + Capacity > Size) return;
  size_t len = text.size() < Capacity ? text.size() : Capacity;
  r.bytes[f.offset] = static_cast<uint8_t>(len);
  for (size_t i = 0; i < len; ++i) r.bytes[f.offset + 1 + i] = static_cast<uint8_t>(text[i]);
}

// A length-prefixed text that runs to the end of the record (CONFIG.RA's semaphore
// directory, MODEM.RA's error-correction text): its capacity is what the record leaves.
template <size_t Size>
std::string GetTail(const Record<Size>& r, size_t offset) {
  if (offset >= Size) return {};
  size_t len = r.bytes[offset];
  if (offset + 1 + len > Size) len = Size - offset - 1;
  return std::string(reinterpret_cast<const char*>(&r.bytes[offset + 1]), len);
}

// EXITINFO.BBS: the caller's session record.
using ExitInfoRecord = Record<2363>;
namespace exitinfo {
inline constexpr Field<uint16_t> Baud{0};
inline constexpr Field<int32_t> TotalCalls{2};
inline constexpr StrField<35> LastCaller{6};
inline constexpr StrField<35> UserName{241};
inline constexpr StrField<25> Location{277};
inline constexpr StrField<50> Address1{354};
inline constexpr StrField<50> Address2{405};
inline constexpr StrField<50> Address3{456};
inline constexpr StrField<35> Handle{507};
inline constexpr StrField<80> Comment{543};
inline constexpr StrField<15> DataPhone{628};
inline constexpr StrField<15> VoicePhone{644};
inline constexpr StrField<5> LastTime{660};
inline constexpr StrField<8> LastDate{666};
inline constexpr Field<uint8_t> Attribute{675};
inline constexpr Field<uint8_t> Attribute2{676};
inline constexpr size_t kFlagsOffset = 677;  // four bytes: flag sets A to D
inline constexpr Field<uint8_t> FlagsA{677};
inline constexpr Field<uint8_t> FlagsB{678};
inline constexpr Field<uint8_t> FlagsC{679};
inline constexpr Field<uint8_t> FlagsD{680};
inline constexpr Field<int32_t> Credit{681};
inline constexpr Field<uint16_t> MsgsPosted{689};
inline constexpr Field<uint16_t> Security{691};
inline constexpr Field<int32_t> LastRead{693};
inline constexpr Field<int32_t> NoCalls{697};
inline constexpr Field<int32_t> Uploads{701};
inline constexpr Field<int32_t> Downloads{705};
inline constexpr Field<int32_t> UploadsK{709};
inline constexpr Field<int32_t> DownloadsK{713};
inline constexpr Field<int16_t> Elapsed{721};
inline constexpr Field<uint16_t> ScreenLength{723};
inline constexpr Field<uint16_t> Group{726};
inline constexpr StrField<8> FirstDate{1128};
inline constexpr StrField<8> BirthDate{1137};
inline constexpr StrField<8> SubDate{1146};
inline constexpr Field<uint8_t> Language{1156};
inline constexpr Field<uint8_t> DateFormat{1157};
inline constexpr StrField<35> ForwardTo{1158};
inline constexpr Field<uint16_t> MsgArea{1194};
inline constexpr Field<uint16_t> FileArea{1196};
inline constexpr Field<uint8_t> DefaultProtocol{1198};
inline constexpr Field<uint16_t> FileGroup{1199};
inline constexpr Field<uint8_t> Sex{1202};
inline constexpr Field<uint16_t> MsgGroup{1207};
inline constexpr Field<uint8_t> EventStatus{1257};
inline constexpr StrField<5> EventStartTime{1258};
inline constexpr Field<uint8_t> EventErrorLevel{1264};
inline constexpr Field<uint16_t> TimeLeft{1293};
inline constexpr Field<int16_t> UserRecord{1299};
inline constexpr Field<uint16_t> NumberPages{1303};
inline constexpr Field<uint16_t> DownloadLimit{1305};
inline constexpr StrField<5> TimeOfCreation{1307};
inline constexpr Field<bool> WantChat{1317};
inline constexpr Field<bool> ErrorFreeConnect{1971};
inline constexpr Field<bool> SysopNext{1972};
inline constexpr Field<bool> EmsiSession{1973};
inline constexpr StrField<40> EmsiRequests{2097};
inline constexpr StrField<40> EmsiSoftware{2138};
inline constexpr Field<uint8_t> StatusLine{2263};
inline constexpr Field<bool> RipMode{2276};
}  // namespace exitinfo

// CONFIG.RA: the host's configuration.
using HostConfigRecord = Record<6331>;
namespace hostcfg {
inline constexpr Field<uint16_t> Version{0};
inline constexpr size_t kPagingStart = 595;  // 7 x str[5], Sunday first
inline constexpr size_t kPagingEnd = 637;
// An entry number out of range names no field: an offset past the record, which reads
// empty and takes no writes, instead of a neighbouring entry's or field's bytes.
inline constexpr size_t kNoField = HostConfigRecord::kSize;
inline constexpr StrField<5> PagingStart(int day) {
  return {day >= 0 && day < 7 ? kPagingStart + 6 * static_cast<size_t>(day) : kNoField};
}
inline constexpr StrField<5> PagingEnd(int day) {
  return {day >= 0 && day < 7 ? kPagingEnd + 6 * static_cast<size_t>(day) : kNoField};
}
inline constexpr StrField<60> TextFilesDir{812};
inline constexpr StrField<60> MsgBaseDir{995};
inline constexpr StrField<60> SystemDir{1056};
inline constexpr StrField<60> LogFileName{1410};
inline constexpr Field<bool> DirectVideo{1475};
inline constexpr Field<bool> SnowCheck{1476};
inline constexpr Field<bool> CommandsInText{1496};
inline constexpr Field<uint8_t> StatusForeground{1524};
inline constexpr Field<uint8_t> StatusBackground{1525};
inline constexpr Field<uint8_t> HighlightForeground{1528};
inline constexpr Field<uint8_t> HighlightBackground{1529};
inline constexpr Field<bool> MultiLine{1538};
inline constexpr Field<bool> ShortLog{1547};
inline constexpr StrField<60> Macro(int n) {  // 1 to 10
  return {n >= 1 && n <= 10 ? 1552 + 61 * static_cast<size_t>(n - 1) : kNoField};
}
inline constexpr Field<bool> ShellSwap{3026};
inline constexpr size_t kSemaphoreDir = 3027;  // length-prefixed, to the end of the record
}  // namespace hostcfg

// MODEM.RA.
using ModemConfigRecord = Record<1159>;
namespace modemcfg {
inline constexpr Field<bool> SendBreak{10};
inline constexpr size_t kErrorCorrectionText = 843;  // length-prefixed, to the end
}  // namespace modemcfg

// LANGUAGE.RA: one record per language.
using LanguageRecord = Record<466>;
namespace langrec {
inline constexpr StrField<20> Name{0};
inline constexpr StrField<60> PromptFile{22};
inline constexpr size_t kTextFilesDir = 144;  // length-prefixed, to the end
}  // namespace langrec

// USERON.BBS: one record per line of the host.
using UserOnRecord = Record<214>;
namespace useron {
inline constexpr StrField<35> Name{0};
inline constexpr StrField<35> Handle{36};
inline constexpr Field<uint8_t> Line{72};
inline constexpr StrField<25> City{75};
}  // namespace useron

// LIMITS.RA: one record per security level.
using LimitsRecord = Record<80>;
namespace limits {
inline constexpr Field<uint16_t> Security{0};
inline constexpr Field<uint16_t> DailyTime{2};
// Download limits by speed: 300, 1200, 2400, 4800, 7200, 9600, 12000, 14400, 16800,
// 19200 bps at offsets 4 to 22, any other speed at 24, a local call at 26.
inline constexpr Field<uint16_t> DownloadAt(size_t offset) { return {offset}; }
inline constexpr size_t kOtherSpeed = 24;
inline constexpr size_t kLocalCall = 26;
}  // namespace limits

// MSGINFO.BBS: the message base's summary, read by display codes.
using MsgInfoRecord = Record<6>;
namespace msginfo {
inline constexpr Field<uint16_t> LowMsg{0};
inline constexpr Field<uint16_t> HighMsg{2};
inline constexpr Field<uint16_t> TotalMsgs{4};
}  // namespace msginfo

// USERS.BBS: one record per user; only the count is read.
inline constexpr size_t kUsersRecordSize = 1016;

// FGROUPS.RA / MGROUPS.RA.
using GroupRecord = Record<153>;
namespace grouprec {
inline constexpr StrField<40> Name{2};
}  // namespace grouprec

}  // namespace zuro
