// Terminal bytes to PC key codes. Each case feeds its chunks one by one; an
// empty chunk is a pause (the wait for the rest of a sequence ran out). The
// expected codes list a key without a character code as 0 and its scan code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/key_decoder.h"

namespace {

using namespace std::string_literals;

// One row of a table below. The two flags stand last with defaults, so most rows give only the
// name, chunks and codes. The rows are filled by position: a row that wants stream mode must write
// out utf8 first, as StreamLineFeedIsEnter does with true, kStream.
struct DecodeCase {
  const char* name;
  // A plain literal ends at its first byte 0, so a chunk that holds that byte needs the s suffix,
  // as CtrlAtIsZeroThenScan3 has. Without it "\0" would become an empty chunk and be taken for a
  // pause.
  std::vector<std::string> chunks;
  std::vector<int> codes;
  bool utf8 = true;
  bool stream_mode = false;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DecodeCase. Failures then show the row's name instead of a dump of the object's bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << c.name;
}

// One decoder serves all chunks of a case, so a sequence begun in one chunk can end in the next:
// "\x1b[" and then "A" give {0, 72}, the same as "\x1b[A" in one piece.
std::vector<int> Decode(const DecodeCase& c) {
  console::KeyDecoder decoder;
  decoder.utf8 = c.utf8;
  decoder.stream_mode = c.stream_mode;
  std::vector<console::Key> keys;
  for (const std::string& chunk : c.chunks) {
    // Nothing is flushed after the last chunk. A row that ends in the middle of a sequence
    // therefore shows what the decoder holds back: "\x1b" alone gives no key, while "\x1b"
    // followed by "" gives 27.
    if (chunk.empty()) {
      console::FinishPartialSequence(decoder, keys);
    } else {
      console::FeedKeyBytes(decoder, chunk, keys);
    }
  }
  std::vector<int> codes;
  for (const console::Key& key : keys) {
    codes.push_back(key.code);
    // The scan code is added only behind a 0, so the flat list stays unambiguous. Up, x, Left
    // become 0, 72, 'x', 0, 75.
    if (key.code == 0) codes.push_back(key.scan);
  }
  return codes;
}

// The fixture adds nothing of its own; it ties the single test body to the tables, each of which
// is attached by an INSTANTIATE_TEST_SUITE_P. A new row in a table is a new test without further
// code.
class KeyDecoding : public testing::TestWithParam<DecodeCase> {};

TEST_P(KeyDecoding, GivesTheKeyCodes) {
  const DecodeCase& c = GetParam();
  // Whole lists are compared, so a surplus key, a lost key or a changed order fails as much as a
  // wrong code.
  EXPECT_EQ(Decode(c), c.codes);
}

constexpr bool kTty = false;
// kStream belongs in the fifth place of a row (stream_mode) and kLatin in the fourth (utf8). Both
// are plain bools, so the compiler does not notice when they are swapped.
constexpr bool kStream = true;
constexpr bool kLatin = false;  // a locale whose character set is not UTF-8

// Scan codes.
constexpr int kUp = 72, kDown = 80, kLeft = 75, kRight = 77, kHome = 71, kEnd = 79;
constexpr int kPgUp = 73, kPgDn = 81, kIns = 82, kDel = 83;
constexpr int kF1 = 59, kF2 = 60, kF3 = 61, kF4 = 62, kF5 = 63, kF6 = 64, kF7 = 65, kF8 = 66;
// F11 and F12 do not continue the run of F1 to F10, which ends at 68.
constexpr int kF9 = 67, kF10 = 68, kF11 = 133, kF12 = 134;

// In stream mode a carriage return gives Enter at once and a line feed right behind it is
// swallowed, even when a new chunk or a pause lies between. Only one is swallowed: "\r\n\n" gives
// 13, 13. Another key in between ends the pairing, so "\r", Escape, "\n" gives 13, 27, 13. On a
// terminal both bytes stay keys of their own.
const DecodeCase kPlainBytes[] = {
    {"PrintableAscii", {"aZ0 ~`!"}, {'a', 'Z', '0', ' ', '~', '`', '!'}},
    {"DeleteIsBackspace", {"\x7f"}, {8}},
    {"BackspaceIsBackspace", {"\b"}, {8}},
    {"CarriageReturnIsEnter", {"\r"}, {13}},
    {"TtyLineFeedStaysLineFeed", {"\n"}, {10}},
    {"TtyCrLfIsTwoKeys", {"\r\n"}, {13, 10}},
    {"CtrlZ", {"\x1a"}, {26}},
    {"TabAndOtherControls", {"\t\x01\x03\x13\x1f"}, {9, 1, 3, 19, 31}},
    {"CtrlAtIsZeroThenScan3", {"\0"s}, {0, 3}},
    {"StreamLineFeedIsEnter", {"\n"}, {13}, true, kStream},
    {"StreamCrLfIsOneEnter", {"a\r\nb"}, {'a', 13, 'b'}, true, kStream},
    {"StreamCrLfSplitAcrossFeeds", {"a\r", "\nb"}, {'a', 13, 'b'}, true, kStream},
    {"StreamCrLfSplitByPause", {"\r", "", "\n"}, {13}, true, kStream},
    {"StreamCrCrLf", {"\r\r\n"}, {13, 13}, true, kStream},
    {"StreamLfLf", {"\n\n"}, {13, 13}, true, kStream},
    {"StreamCrLfLf", {"\r\n\n"}, {13, 13}, true, kStream},
    {"StreamCrThenLetter", {"\r", "x\n"}, {13, 'x', 13}, true, kStream},
    {"StreamCrEscLf", {"\r\x1b", "", "\n"}, {13, 27, 13}, true, kStream},
};
// The lambda makes the row's name the end of the test's name, such as
// PlainBytes/KeyDecoding.GivesTheKeyCodes/CtrlZ. GoogleTest therefore needs names that are unique
// within the table and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(PlainBytes, KeyDecoding, testing::ValuesIn(kPlainBytes),
                         [](const auto& info) { return std::string(info.param.name); });

// Terminals send the same key in several forms, and all of them must meet in one scan code. A
// modifier parameter is read over: "\x1b[1;5A" gives 72, just as "\x1b[A" does.
const DecodeCase kCursorAndEditingKeys[] = {
    {"CsiUp", {"\x1b[A"}, {0, kUp}},
    {"CsiDown", {"\x1b[B"}, {0, kDown}},
    {"CsiRight", {"\x1b[C"}, {0, kRight}},
    {"CsiLeft", {"\x1b[D"}, {0, kLeft}},
    {"Ss3Up", {"\x1bOA"}, {0, kUp}},
    {"Ss3Down", {"\x1bOB"}, {0, kDown}},
    {"Ss3Right", {"\x1bOC"}, {0, kRight}},
    {"Ss3Left", {"\x1bOD"}, {0, kLeft}},
    {"CsiHome", {"\x1b[H"}, {0, kHome}},
    {"CsiEnd", {"\x1b[F"}, {0, kEnd}},
    {"Ss3Home", {"\x1bOH"}, {0, kHome}},
    {"Ss3End", {"\x1bOF"}, {0, kEnd}},
    {"Tilde1Home", {"\x1b[1~"}, {0, kHome}},
    {"Tilde4End", {"\x1b[4~"}, {0, kEnd}},
    {"Tilde7Home", {"\x1b[7~"}, {0, kHome}},
    {"Tilde8End", {"\x1b[8~"}, {0, kEnd}},
    {"Insert", {"\x1b[2~"}, {0, kIns}},
    {"Delete", {"\x1b[3~"}, {0, kDel}},
    {"PageUp", {"\x1b[5~"}, {0, kPgUp}},
    {"PageDown", {"\x1b[6~"}, {0, kPgDn}},
    {"CtrlUp", {"\x1b[1;5A"}, {0, kUp}},
    {"ShiftEnd", {"\x1b[1;2F"}, {0, kEnd}},
    {"CtrlPageDown", {"\x1b[6;5~"}, {0, kPgDn}},
    {"KeysInARow", {"\x1b[Ax\x1bOD\x1b[3~y"}, {0, kUp, 'x', 0, kLeft, 0, kDel, 'y'}},
};
INSTANTIATE_TEST_SUITE_P(CursorAndEditingKeys, KeyDecoding,
                         testing::ValuesIn(kCursorAndEditingKeys),
                         [](const auto& info) { return std::string(info.param.name); });

// The tilde numbers are not consecutive: F5 is 15 but F6 is 17, and F10 is 21 but F11 is 23. In
// the Linux console's form the second bracket is part of the sequence; taking it for the final
// byte would leave a typed 'A' behind.
const DecodeCase kFunctionKeys[] = {
    {"Ss3F1", {"\x1bOP"}, {0, kF1}},        {"Ss3F2", {"\x1bOQ"}, {0, kF2}},
    {"Ss3F3", {"\x1bOR"}, {0, kF3}},        {"Ss3F4", {"\x1bOS"}, {0, kF4}},
    {"Csi11F1", {"\x1b[11~"}, {0, kF1}},    {"Csi12F2", {"\x1b[12~"}, {0, kF2}},
    {"Csi13F3", {"\x1b[13~"}, {0, kF3}},    {"Csi14F4", {"\x1b[14~"}, {0, kF4}},
    {"Csi15F5", {"\x1b[15~"}, {0, kF5}},    {"Csi17F6", {"\x1b[17~"}, {0, kF6}},
    {"Csi18F7", {"\x1b[18~"}, {0, kF7}},    {"Csi19F8", {"\x1b[19~"}, {0, kF8}},
    {"Csi20F9", {"\x1b[20~"}, {0, kF9}},    {"Csi21F10", {"\x1b[21~"}, {0, kF10}},
    {"Csi23F11", {"\x1b[23~"}, {0, kF11}},  {"Csi24F12", {"\x1b[24~"}, {0, kF12}},
    {"LinuxF1", {"\x1b[[A"}, {0, kF1}},     {"LinuxF2", {"\x1b[[B"}, {0, kF2}},
    {"LinuxF3", {"\x1b[[C"}, {0, kF3}},     {"LinuxF4", {"\x1b[[D"}, {0, kF4}},
    {"LinuxF5", {"\x1b[[E"}, {0, kF5}},     {"ShiftF5", {"\x1b[15;2~"}, {0, kF5}},
    {"CtrlF12", {"\x1b[24;5~"}, {0, kF12}}, {"ShiftF1CsiForm", {"\x1b[1;2P"}, {0, kF1}},
};
INSTANTIATE_TEST_SUITE_P(FunctionKeys, KeyDecoding, testing::ValuesIn(kFunctionKeys),
                         [](const auto& info) { return std::string(info.param.name); });

// An unknown sequence must vanish up to and including its final byte, or its tail would arrive as
// typed text: "\x1b[?1;2cok" leaves only 'o' and 'k'. A control byte inside a sequence drops the
// sequence but stays a key, so "\x1b[1\r" gives 13. After two Escapes the first is certain and
// comes at once, while the second may still begin a sequence and waits.
const DecodeCase kEscapeHandling[] = {
    {"UnknownTildeNumber", {"\x1b[99~ab"}, {'a', 'b'}},
    {"TildeNumberGap", {"\x1b[16~\x1b[22~x"}, {'x'}},
    {"PrivateDeviceReply", {"\x1b[?1;2cok"}, {'o', 'k'}},
    {"SecondaryDeviceReply", {"\x1b[>0;276;0cz"}, {'z'}},
    {"BracketedPasteMarks", {"\x1b[200~hi\x1b[201~"}, {'h', 'i'}},
    {"HugeParameter", {"\x1b[99999999999999~q"}, {'q'}},
    {"IntermediateByte", {"\x1b[2 qz"}, {'z'}},
    {"UnknownFinalLetter", {"\x1b[1;5Ew"}, {'w'}},
    {"UnknownLinuxKey", {"\x1b[[Zq"}, {'q'}},
    {"KeypadEnterSs3", {"\x1bOMx"}, {'x'}},
    {"CharsetDesignation", {"\x1b(Bok"}, {'o', 'k'}},
    {"BrokenByControlByte", {"\x1b[1\r"}, {13}},
    {"LoneEscapeWaits", {"\x1b"}, {}},
    {"LoneEscapeAfterPause", {"\x1b", ""}, {27}},
    {"EscapeEscapeWaitsForSecond", {"\x1b\x1b"}, {27}},
    {"EscapeEscapeAfterPause", {"\x1b\x1b", ""}, {27, 27}},
    {"EscapeThenEnter", {"\x1b\r"}, {27, 13}},
    {"UnfinishedCsiDroppedAtPause", {"\x1b[1;", "", "a"}, {'a'}},
    {"CsiSplitAfterBracket", {"\x1b[", "A"}, {0, kUp}},
    {"CsiSplitAfterEscape", {"\x1b", "[1", "5~"}, {0, kF5}},
    {"Ss3Split", {"\x1bO", "P"}, {0, kF1}},
    {"PauseBetweenKeysOnly", {"a", "", "b"}, {'a', 'b'}},
};
INSTANTIATE_TEST_SUITE_P(EscapeHandling, KeyDecoding, testing::ValuesIn(kEscapeHandling),
                         [](const auto& info) { return std::string(info.param.name); });

// Characters become bytes of code page 437, and those without one give no key. Overlong forms must
// be refused: "\xe0\x83\xa9" carries the bits of U+00E9 and would otherwise give 0x82. Some
// literals are split in two because a hex escape takes in every hex digit that follows, so "\xc3"
// and "a" cannot be written as one.
const DecodeCase kCharacterSet[] = {
    {"EAcute", {"\xc3\xa9"}, {0x82}},
    {"UUmlaut", {"\xc3\xbc"}, {0x81}},
    {"DoubleHorizontalBox", {"\xe2\x95\x90"}, {0xCD}},
    {"FullBlock", {"\xe2\x96\x88"}, {0xDB}},
    {"NoBreakSpace", {"\xc2\xa0"}, {0xFF}},
    {"EuroNotInCodePage",
     {"\xe2\x82\xac"
      "a"},
     {'a'}},
    {"EmojiNotInCodePage",
     {"\xf0\x9f\x98\x80"
      "b"},
     {'b'}},
    {"SplitAcrossFeeds", {"\xe2\x95", "\x90"}, {0xCD}},
    {"UnfinishedDroppedAtPause", {"\xc3", "", "a"}, {'a'}},
    {"LeadThenAscii",
     {"\xc3"
      "a"},
     {'a'}},
    {"LeadThenEscapeSequence", {"\xe2\x95\x1b[A"}, {0, kUp}},
    {"LoneContinuation",
     {"\xa9"
      "b"},
     {'b'}},
    {"InvalidLeadBytes",
     {"\xc0\xaf\xff\xfe"
      "c"},
     {'c'}},
    {"OverlongTwoByteForm",
     {"\xe0\x83\xa9"
      "d"},
     {'d'}},
    {"OverlongThreeByteForm",
     {"\xf0\x80\x83\xa9"
      "e"},
     {'e'}},
    {"EncodedSurrogate",
     {"\xed\xa0\x80"
      "f"},
     {'f'}},
    {"LatinBytesPass", {"\xe9\x82\xff\x80"}, {0xE9, 0x82, 0xFF, 0x80}, kLatin},
    {"LatinUtf8BytesPassSingly", {"\xc3\xa9"}, {0xC3, 0xA9}, kLatin},
    {"LatinDeleteStillBackspace", {"\x7f"}, {8}, kLatin},
    {"LatinArrowKey", {"\x1b[B"}, {0, kDown}, kLatin},
};
INSTANTIATE_TEST_SUITE_P(CharacterSet, KeyDecoding, testing::ValuesIn(kCharacterSet),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(KeyDecoder, PartialSequenceIsReported) {
  console::KeyDecoder decoder;
  decoder.utf8 = true;
  std::vector<console::Key> keys;
  // The 'a' becomes a key at once, while the open sequence behind it is held back.
  console::FeedKeyBytes(decoder, "a\x1b[1", keys);
  EXPECT_TRUE(console::HasPartialSequence(decoder));
  console::FeedKeyBytes(decoder, "~", keys);
  EXPECT_FALSE(console::HasPartialSequence(decoder));
  // A lead byte that still waits for its continuation counts as partial too, not only an escape
  // sequence.
  console::FeedKeyBytes(decoder, "\xc3", keys);
  EXPECT_TRUE(console::HasPartialSequence(decoder));
  console::FinishPartialSequence(decoder, keys);
  EXPECT_FALSE(console::HasPartialSequence(decoder));
  // An assertion that stops the test, because keys[1] is read next. The two keys are 'a' and Home;
  // the dropped lead byte must not have added a third.
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[1].code, 0);
  EXPECT_EQ(keys[1].scan, kHome);
}

}  // namespace
