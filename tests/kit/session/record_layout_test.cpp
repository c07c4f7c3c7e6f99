// Every field of every host record the kit reads, at the offset and size the host's file
// formats give it, written out here as numbers: a record laid out byte by byte from
// those numbers alone is read through the kit's own field declarations. A field one byte
// off, one character too long or too short, or of the wrong width reads other bytes than
// the host wrote there, and the failure names the field.
#include <gtest/gtest.h>

#include <string>

#include "kit/session/records.h"
#include "tests/support/pinned_layout.h"

namespace zuro::test {
namespace {

using K = FieldKind;

const PinnedLayout<HostConfigRecord>& HostConfigLayout() {
  using R = HostConfigRecord;
  namespace f = hostcfg;
  static const PinnedLayout<R> layout = [] {
    PinnedLayout<R> l{
        "CONFIG.RA",
        6331,
        {
            {"version", 0, 2, K::Unsigned, KitReads<R>(f::Version)},
            {"text-files directory", 812, 61, K::Text, KitReads<R>(f::TextFilesDir)},
            {"message-base directory", 995, 61, K::Text, KitReads<R>(f::MsgBaseDir)},
            {"system directory", 1056, 61, K::Text, KitReads<R>(f::SystemDir)},
            {"log file name", 1410, 61, K::Text, KitReads<R>(f::LogFileName)},
            {"direct screen writes", 1475, 1, K::Bool, KitReads<R>(f::DirectVideo)},
            {"snow checking", 1476, 1, K::Bool, KitReads<R>(f::SnowCheck)},
            {"commands in text", 1496, 1, K::Bool, KitReads<R>(f::CommandsInText)},
            {"status foreground", 1524, 1, K::Unsigned, KitReads<R>(f::StatusForeground)},
            {"status background", 1525, 1, K::Unsigned, KitReads<R>(f::StatusBackground)},
            {"highlight foreground", 1528, 1, K::Unsigned, KitReads<R>(f::HighlightForeground)},
            {"highlight background", 1529, 1, K::Unsigned, KitReads<R>(f::HighlightBackground)},
            {"MultiLine", 1538, 1, K::Bool, KitReads<R>(f::MultiLine)},
            {"short log lines", 1547, 1, K::Bool, KitReads<R>(f::ShortLog)},
            {"shell star code M", 3026, 1, K::Bool, KitReads<R>(f::ShellSwap)},
            {"semaphore directory", 3027, 1, K::Tail, KitReadsTail<R>(f::kSemaphoreDir)},
        }};
    // Seven paging hours each, Sunday first, and the ten sysop macros.
    static const char* const kDays[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                         "Thursday", "Friday", "Saturday"};
    for (int d = 0; d < 7; ++d) {
      l.fields.push_back(
          {kDays[d], 595 + 6 * static_cast<size_t>(d), 6, K::Text, KitReads<R>(f::PagingStart(d))});
      l.fields.push_back(
          {kDays[d], 637 + 6 * static_cast<size_t>(d), 6, K::Text, KitReads<R>(f::PagingEnd(d))});
    }
    static const char* const kMacros[10] = {"Alt-F1", "Alt-F2", "Alt-F3", "Alt-F4", "Alt-F5",
                                            "Alt-F6", "Alt-F7", "Alt-F8", "Alt-F9", "Alt-F10"};
    for (int n = 1; n <= 10; ++n)
      l.fields.push_back({kMacros[n - 1], 1552 + 61 * static_cast<size_t>(n - 1), 61, K::Text,
                          KitReads<R>(f::Macro(n))});
    return l;
  }();
  return layout;
}

const PinnedLayout<ModemConfigRecord>& ModemConfigLayout() {
  using R = ModemConfigRecord;
  static const PinnedLayout<R> layout{
      "MODEM.RA",
      1159,
      {
          {"send break", 10, 1, K::Bool, KitReads<R>(modemcfg::SendBreak)},
          {"error-correction text", 843, 1, K::Tail,
           KitReadsTail<R>(modemcfg::kErrorCorrectionText)},
      }};
  return layout;
}

// The download limits by speed are read where the speed is known (the security change);
// here the two columns the kit names itself.
const PinnedLayout<LimitsRecord>& LimitsLayout() {
  using R = LimitsRecord;
  static const PinnedLayout<R> layout{
      "LIMITS.RA",
      80,
      {
          {"security level", 0, 2, K::Unsigned, KitReads<R>(limits::Security)},
          {"daily time limit", 2, 2, K::Unsigned, KitReads<R>(limits::DailyTime)},
          {"download limit, any other speed", 24, 2, K::Unsigned,
           KitReads<R>(limits::DownloadAt(limits::kOtherSpeed))},
          {"download limit, local call", 26, 2, K::Unsigned,
           KitReads<R>(limits::DownloadAt(limits::kLocalCall))},
      }};
  return layout;
}

const PinnedLayout<LanguageRecord>& LanguageLayout() {
  using R = LanguageRecord;
  static const PinnedLayout<R> layout{
      "LANGUAGE.RA",
      466,
      {
          {"language name", 0, 21, K::Text, KitReads<R>(langrec::Name)},
          {".RAL path", 22, 61, K::Text, KitReads<R>(langrec::PromptFile)},
          {"text-files directory", 144, 1, K::Tail, KitReadsTail<R>(langrec::kTextFilesDir)},
      }};
  return layout;
}

const PinnedLayout<MsgInfoRecord>& MsgInfoLayout() {
  using R = MsgInfoRecord;
  static const PinnedLayout<R> layout{
      "MSGINFO.BBS",
      6,
      {
          {"lowest message", 0, 2, K::Unsigned, KitReads<R>(msginfo::LowMsg)},
          {"highest message", 2, 2, K::Unsigned, KitReads<R>(msginfo::HighMsg)},
          {"number of messages", 4, 2, K::Unsigned, KitReads<R>(msginfo::TotalMsgs)},
      }};
  return layout;
}

const PinnedLayout<GroupRecord>& GroupLayout() {
  using R = GroupRecord;
  static const PinnedLayout<R> layout{
      "FGROUPS.RA / MGROUPS.RA",
      153,
      {
          {"group name", 2, 41, K::Text, KitReads<R>(grouprec::Name)},
      }};
  return layout;
}

// Each record laid out twice: texts filled to their capacity, and with length bytes one
// above it (the kit must cut there, never read into the next field).
template <class R>
void ExpectEveryFieldRead(const PinnedLayout<R>& layout) {
  for (TextLengths lengths : {TextLengths::Full, TextLengths::OneOver}) {
    SCOPED_TRACE(lengths == TextLengths::Full ? "texts at capacity" : "length bytes over capacity");
    const std::string bytes = BuildRecord(layout, lengths);
    ExpectLayoutRead(layout, bytes, AsRecord<R>(bytes));
  }
}

TEST(RecordLayoutTest, ExitInfo) { ExpectEveryFieldRead(ExitInfoLayout()); }
TEST(RecordLayoutTest, HostConfig) { ExpectEveryFieldRead(HostConfigLayout()); }
TEST(RecordLayoutTest, ModemConfig) { ExpectEveryFieldRead(ModemConfigLayout()); }
TEST(RecordLayoutTest, Limits) { ExpectEveryFieldRead(LimitsLayout()); }
TEST(RecordLayoutTest, Language) { ExpectEveryFieldRead(LanguageLayout()); }
TEST(RecordLayoutTest, UserOn) { ExpectEveryFieldRead(UserOnLayout()); }
TEST(RecordLayoutTest, MsgInfo) { ExpectEveryFieldRead(MsgInfoLayout()); }
TEST(RecordLayoutTest, Group) { ExpectEveryFieldRead(GroupLayout()); }

// A paging day or a macro number outside the record's entries names no bytes at all.
TEST(RecordLayoutTest, EntriesOutsideTheTablesReadNothing) {
  const std::string bytes = BuildRecord(HostConfigLayout(), TextLengths::Full);
  HostConfigRecord cfg = AsRecord<HostConfigRecord>(bytes);
  for (int day : {-1, 7}) {
    EXPECT_EQ(Get(cfg, hostcfg::PagingStart(day)), "") << day;
    EXPECT_EQ(Get(cfg, hostcfg::PagingEnd(day)), "") << day;
  }
  for (int n : {0, 11}) EXPECT_EQ(Get(cfg, hostcfg::Macro(n)), "") << n;
}

}  // namespace
}  // namespace zuro::test
