// The key decoder against the bytes terminals send: whole sequences of the
// xterm, Linux console and rxvt families, Alt as an Esc prefix, CSI u
// reports, UTF-8 characters, and the cut-off, broken and foreign sequences
// that must never become a key that was not pressed.
#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

constexpr std::uint8_t ESC = 27;

// A C-escaped picture of the bytes, for failure messages.
std::string Show(const std::string &bytes)
{
    static constexpr char HEX[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        if (byte == ESC) {
            text += "\\e";
        } else if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            text += static_cast<char>(byte);
        } else {
            text += "\\x";
            text += HEX[byte >> 4];
            text += HEX[byte & 15];
        }
    }
    return text;
}

DecodeResult Decode(const std::string &bytes, bool complete, bool utf8 = true)
{
    return DecodeKey(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size(), complete, utf8);
}

std::string StatusName(DecodeStatus status)
{
    switch (status) {
    case DecodeStatus::Key: return "Key";
    case DecodeStatus::Ignored: return "Ignored";
    case DecodeStatus::NeedMore: return "NeedMore";
    }
    return "?";
}

// A key as "c97" (character) or "s72" (character 0, scan code).
std::string Name(PcKey key)
{
    return key.character != 0 ? "c" + std::to_string(key.character) : "s" + std::to_string(key.scan);
}

PcKey Extended(int scan)
{
    return {0, static_cast<std::uint8_t>(scan)};
}

PcKey Character(int character)
{
    return {static_cast<std::uint8_t>(character), 0};
}

// A whole key sequence and the PC key it stands for.
struct KeyRow {
    std::string bytes;
    PcKey key;
};

std::vector<KeyRow> WholeKeyRows()
{
    std::vector<KeyRow> rows = {
        // Keys that are one byte.
        {"\r", Character(13)},
        {"\t", Character(9)},
        {"\x7f", Character(8)},
        {"\x08", Character(8)},
        {"\0"s, Extended(3)},
        {"a", Character('a')},
        {"Q", Character('Q')},
        {"\x03", Character(3)},
        // xterm cursor keys, normal and application mode.
        {"\033[A", Extended(72)}, {"\033[B", Extended(80)}, {"\033[C", Extended(77)},
        {"\033[D", Extended(75)}, {"\033[H", Extended(71)}, {"\033[F", Extended(79)},
        {"\033OA", Extended(72)}, {"\033OB", Extended(80)}, {"\033OC", Extended(77)},
        {"\033OD", Extended(75)}, {"\033OH", Extended(71)}, {"\033OF", Extended(79)},
        // xterm modifier parameter: 2 Shift, 3 Alt, 5 Ctrl. Shift with a
        // grey key gives the plain key, as on a PC.
        {"\033[1;2A", Extended(72)}, {"\033[1;2B", Extended(80)}, {"\033[1;2C", Extended(77)},
        {"\033[1;2D", Extended(75)}, {"\033[1;2H", Extended(71)}, {"\033[1;2F", Extended(79)},
        {"\033[1;5A", Extended(141)}, {"\033[1;5B", Extended(145)}, {"\033[1;5C", Extended(116)},
        {"\033[1;5D", Extended(115)}, {"\033[1;5H", Extended(119)}, {"\033[1;5F", Extended(117)},
        {"\033[1;3A", Extended(152)}, {"\033[1;3B", Extended(160)}, {"\033[1;3C", Extended(157)},
        {"\033[1;3D", Extended(155)}, {"\033[1;3H", Extended(151)}, {"\033[1;3F", Extended(159)},
        {"\033[1;9A", Extended(152)},  // Meta counts as Alt
        {"\033[1;6C", Extended(116)},  // Ctrl-Shift: Ctrl
        {"\033[1;7D", Extended(155)},  // Ctrl-Alt: Alt
        // Function keys F1-F12 in each form.
        {"\033OP", Extended(59)}, {"\033OQ", Extended(60)}, {"\033OR", Extended(61)}, {"\033OS", Extended(62)},
        {"\033[11~", Extended(59)}, {"\033[12~", Extended(60)}, {"\033[13~", Extended(61)},
        {"\033[14~", Extended(62)}, {"\033[15~", Extended(63)}, {"\033[17~", Extended(64)},
        {"\033[18~", Extended(65)}, {"\033[19~", Extended(66)}, {"\033[20~", Extended(67)},
        {"\033[21~", Extended(68)}, {"\033[23~", Extended(133)}, {"\033[24~", Extended(134)},
        {"\033[[A", Extended(59)}, {"\033[[B", Extended(60)}, {"\033[[C", Extended(61)},
        {"\033[[D", Extended(62)}, {"\033[[E", Extended(63)},
        // Modified function keys.
        {"\033[1;2P", Extended(84)}, {"\033[1;2S", Extended(87)}, {"\033[15;2~", Extended(88)},
        {"\033[21;2~", Extended(93)}, {"\033[23;2~", Extended(135)}, {"\033[24;2~", Extended(136)},
        {"\033[1;5P", Extended(94)}, {"\033[1;5Q", Extended(95)}, {"\033[17;5~", Extended(99)},
        {"\033[21;5~", Extended(103)}, {"\033[23;5~", Extended(137)}, {"\033[24;5~", Extended(138)},
        {"\033[1;3P", Extended(104)}, {"\033[1;3S", Extended(107)}, {"\033[18;3~", Extended(110)},
        {"\033[21;3~", Extended(113)}, {"\033[23;3~", Extended(139)}, {"\033[24;3~", Extended(140)},
        // Editing keys, with the variants for Home and End.
        {"\033[1~", Extended(71)}, {"\033[7~", Extended(71)}, {"\033[4~", Extended(79)}, {"\033[8~", Extended(79)},
        {"\033[2~", Extended(82)}, {"\033[3~", Extended(83)}, {"\033[5~", Extended(73)}, {"\033[6~", Extended(81)},
        {"\033[2;2~", Extended(82)}, {"\033[3;2~", Extended(83)}, {"\033[5;2~", Extended(73)},
        {"\033[6;2~", Extended(81)},
        {"\033[2;5~", Extended(146)}, {"\033[3;5~", Extended(147)}, {"\033[5;5~", Extended(132)},
        {"\033[6;5~", Extended(118)},
        {"\033[2;3~", Extended(162)}, {"\033[3;3~", Extended(163)}, {"\033[5;3~", Extended(153)},
        {"\033[6;3~", Extended(161)},
        // rxvt: ^ for Ctrl, CSI a..d for Shift and SS3 a..d for Ctrl arrows.
        {"\033[5^", Extended(132)}, {"\033[6^", Extended(118)}, {"\033[3^", Extended(147)},
        {"\033[7^", Extended(119)}, {"\033[8^", Extended(117)}, {"\033[11^", Extended(94)},
        {"\033[a", Extended(72)}, {"\033[b", Extended(80)}, {"\033[c", Extended(77)}, {"\033[d", Extended(75)},
        {"\033Oa", Extended(141)}, {"\033Ob", Extended(145)}, {"\033Oc", Extended(116)}, {"\033Od", Extended(115)},
        {"\033[Z", Extended(15)},
        // Alt as an Esc before the key's own bytes.
        {"\033\033[A", Extended(152)}, {"\033\033OA", Extended(152)}, {"\033\033[D", Extended(155)},
        {"\033\033[2~", Extended(162)}, {"\033\033[6~", Extended(161)}, {"\033\033OP", Extended(104)},
        {"\033\033[21~", Extended(113)}, {"\033\033[24~", Extended(140)}, {"\033\033[1;5C", Extended(157)},
        {"\033\x7f", Extended(14)}, {"\033\x08", Extended(14)}, {"\033\r", Extended(28)},
        {"\0331", Extended(120)}, {"\0335", Extended(124)}, {"\0339", Extended(128)}, {"\0330", Extended(129)},
        {"\033-", Extended(130)}, {"\033=", Extended(131)}, {"\033X", Extended(45)},
        // CSI u: a character code with the modifier parameter.
        {"\033[97;3u", Extended(30)}, {"\033[49;3u", Extended(120)}, {"\033[13;3u", Extended(28)},
        {"\033[127;3u", Extended(14)}, {"\033[27;3u", Extended(1)}, {"\033[97;5u", Character(1)},
        {"\033[97;2u", Character('a')}, {"\033[27u", Character(27)}, {"\033[13u", Character(13)},
        {"\033[127u", Character(8)},
        // UTF-8 characters that code page 437 has.
        {"\xc3\xa9", Character(130)}, {"\xc3\x87", Character(128)}, {"\xe2\x96\x91", Character(176)},
    };
    static constexpr char LETTERS[] = "qwertyuiopasdfghjklzxcvbnm";
    static constexpr int LETTER_SCANS[] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 30, 31, 32,
                                           33, 34, 35, 36, 37, 38, 44, 45, 46, 47, 48, 49, 50};
    for (int i = 0; LETTERS[i] != 0; ++i) {
        rows.push_back({"\033"s + LETTERS[i], Extended(LETTER_SCANS[i])});
        rows.push_back({"\033[" + std::to_string(LETTERS[i]) + ";3u", Extended(LETTER_SCANS[i])});
    }
    for (int digit = 1; digit <= 9; ++digit)
        rows.push_back({"\033" + std::to_string(digit), Extended(119 + digit)});
    return rows;
}

// Whether the given bytes are pure ASCII (and so decode alike with and
// without UTF-8).
bool IsAscii(const std::string &bytes)
{
    for (unsigned char byte : bytes)
        if (byte >= 0x80) return false;
    return true;
}

TEST(KeyDecoderTest, WholeSequenceIsOneKeyWithOrWithoutMoreBytesBehind)
{
    for (const KeyRow &row : WholeKeyRows()) {
        for (bool complete : {false, true}) {
            for (bool utf8 : {true, false}) {
                if (!utf8 && !IsAscii(row.bytes)) continue;
                SCOPED_TRACE(Show(row.bytes) + (complete ? " complete" : " more may follow") +
                             (utf8 ? " utf8" : " 8-bit"));
                DecodeResult result = Decode(row.bytes, complete, utf8);
                EXPECT_EQ(StatusName(result.status), StatusName(DecodeStatus::Key));
                EXPECT_EQ(result.consumed, row.bytes.size());
                EXPECT_EQ(Name(result.key), Name(row.key));
            }
        }
        // Typed together with the next key: the sequence ends where it should.
        SCOPED_TRACE(Show(row.bytes) + " followed by x");
        DecodeResult result = Decode(row.bytes + "x", false);
        EXPECT_EQ(StatusName(result.status), StatusName(DecodeStatus::Key));
        EXPECT_EQ(result.consumed, row.bytes.size());
        EXPECT_EQ(Name(result.key), Name(row.key));
    }
}

// One decoding with every input spelled out.
struct EdgeRow {
    std::string bytes;
    bool complete;
    bool utf8;
    DecodeStatus status;
    std::size_t consumed;
    PcKey key;
};

constexpr DecodeStatus KEY = DecodeStatus::Key;
constexpr DecodeStatus IGNORED = DecodeStatus::Ignored;
constexpr DecodeStatus NEED_MORE = DecodeStatus::NeedMore;
constexpr PcKey NONE = {0, 0};

void ExpectRows(const std::vector<EdgeRow> &rows)
{
    for (const EdgeRow &row : rows) {
        SCOPED_TRACE(Show(row.bytes).substr(0, 60) + (row.complete ? " complete" : " more may follow") +
                     (row.utf8 ? " utf8" : " 8-bit"));
        DecodeResult result = Decode(row.bytes, row.complete, row.utf8);
        EXPECT_EQ(StatusName(result.status), StatusName(row.status));
        if (row.status == NEED_MORE) continue;
        EXPECT_EQ(result.consumed, row.consumed);
        if (row.status == KEY) {
            EXPECT_EQ(Name(result.key), Name(row.key));
        }
    }
}

TEST(KeyDecoderTest, PrefixesWaitWhileMoreMayComeAndSettleWhenNoneWill)
{
    ExpectRows({
        {"\033", false, true, NEED_MORE, 0, NONE},
        {"\033", true, true, KEY, 1, Character(27)},
        {"\033\033", false, true, NEED_MORE, 0, NONE},
        {"\033\033", true, true, KEY, 2, Extended(1)},
        {"\033[", false, true, NEED_MORE, 0, NONE},
        {"\033[", true, true, KEY, 2, Extended(26)},
        {"\033O", false, true, NEED_MORE, 0, NONE},
        {"\033O", true, true, KEY, 2, Extended(24)},
        {"\033[1;5", false, true, NEED_MORE, 0, NONE},
        {"\033[1;5", true, true, IGNORED, 5, NONE},
        {"\033[2", false, true, NEED_MORE, 0, NONE},
        {"\033[2", true, true, IGNORED, 3, NONE},
        {"\033[[", false, true, NEED_MORE, 0, NONE},
        {"\033[[", true, true, IGNORED, 3, NONE},
        {"\033\033[", false, true, NEED_MORE, 0, NONE},
        {"\033\033[1;3", false, true, NEED_MORE, 0, NONE},
        {"\033\033[1;3", true, true, IGNORED, 6, NONE},
        // Cut-off UTF-8: the lead byte and the continuation bytes that came.
        {"\xc3", false, true, NEED_MORE, 0, NONE},
        {"\xc3", true, true, IGNORED, 1, NONE},
        {"\xe2\x82", false, true, NEED_MORE, 0, NONE},
        {"\xe2\x82", true, true, IGNORED, 2, NONE},
        {"\xf0\x9f\x98", false, true, NEED_MORE, 0, NONE},
        {"\xf0\x9f\x98", true, true, IGNORED, 3, NONE},
    });
}

TEST(KeyDecoderTest, SequencesThatAreNoKeyAreIgnoredWhole)
{
    std::string overlongParameters = "\033[" + std::string(MAX_KEY_SEQUENCE, '1');
    ExpectRows({
        // Bracketed paste markers, mouse reports and terminal replies.
        {"\033[200~", false, true, IGNORED, 6, NONE},
        {"\033[201~x", false, true, IGNORED, 6, NONE},
        {"\033[<0;1;1M", false, true, IGNORED, 9, NONE},
        {"\033[<64;10;5m", false, true, IGNORED, 11, NONE},
        {"\033[?1;2c", false, true, IGNORED, 7, NONE},
        {"\033[>0;10;1c", false, true, IGNORED, 10, NONE},
        {"\033[I", false, true, IGNORED, 3, NONE}, // focus in
        {"\033[12;40R", false, true, IGNORED, 8, NONE}, // a cursor position report, not Alt-F3
        {"\033[3;1H", false, true, IGNORED, 6, NONE},
        {"\033[1;17A", false, true, IGNORED, 7, NONE}, // no key has modifier bits past Meta
        // Keys the PC has no code for, and unknown finals.
        {"\033[25~", false, true, IGNORED, 5, NONE},
        {"\033[99~", false, true, IGNORED, 5, NONE},
        {"\033[1;5z", false, true, IGNORED, 6, NONE},
        {"\033[1 q", false, true, IGNORED, 5, NONE},
        {"\033[129u", false, true, IGNORED, 6, NONE},
        {"\033[" + std::to_string(0x10FFFF) + ";5u", false, true, IGNORED, 12, NONE},
        {"\033\033[200~", false, true, IGNORED, 7, NONE},
        // A sequence broken off by another byte ends before that byte.
        {"\033[1;5\x03", false, true, IGNORED, 5, NONE},
        {"\033[1;5\033[A", false, true, IGNORED, 5, NONE},
        {"\033[12\xc3\xa9", false, true, IGNORED, 4, NONE},
        {"\033O\x03", false, true, IGNORED, 2, NONE},
        {"\033[[\x03", false, true, IGNORED, 3, NONE},
        // A sequence longer than the decoder waits for.
        {overlongParameters, false, true, IGNORED, overlongParameters.size(), NONE},
        {overlongParameters, true, true, IGNORED, overlongParameters.size(), NONE},
    });
}

TEST(KeyDecoderTest, CharactersOutsideCodePage437AndInvalidBytesAreIgnored)
{
    ExpectRows({
        {"\xe2\x82\xac", false, true, IGNORED, 3, NONE},     // euro sign
        {"\xf0\x9f\x98\x80", false, true, IGNORED, 4, NONE}, // emoji
        {"\xed\xa0\x80", false, true, IGNORED, 3, NONE},     // a surrogate
        {"\xc0\xaf", false, true, IGNORED, 1, NONE},         // overlong '/'
        {"\xff", false, true, IGNORED, 1, NONE},
        {"\x80", false, true, IGNORED, 1, NONE},
        {"\xbf", true, true, IGNORED, 1, NONE},
        {"\xf8\x88\x80\x80\x80", false, true, IGNORED, 1, NONE},
        {"\xc3" "A", false, true, IGNORED, 1, NONE},          // lead byte without its continuation
        {"\xe2\x82" "A", false, true, IGNORED, 2, NONE},
        {"\xc3\xa9", false, false, IGNORED, 1, NONE},         // 8-bit input: no character
        {"\033\xc3\xa9", false, true, IGNORED, 3, NONE},        // Alt with a non-ASCII character
        {"\033\xc3", false, true, NEED_MORE, 0, NONE},
        {"\033\xc3", true, true, IGNORED, 2, NONE},
        {"\033\033\033", false, true, KEY, 2, Extended(1)},        // Alt-Esc, then a new Esc
        {"\033\033x", false, true, KEY, 2, Extended(1)},
    });
}

TEST(KeyDecoderTest, RxvtShiftedKeysEndAtTheDollar)
{
    ExpectRows({
        {"\033[2$", false, true, KEY, 4, Extended(82)},
        {"\033[3$", false, true, KEY, 4, Extended(83)},
        {"\033[7$", false, true, KEY, 4, Extended(71)},
        {"\033[11$", false, true, KEY, 5, Extended(84)},
        {"\033[23$", false, true, KEY, 5, Extended(135)},
        {"\033[2$x", false, true, KEY, 4, Extended(82)},
    });
}

TEST(KeyDecoderTest, NothingLongerThanTheLongestSequenceIsWaitedForOrDecoded)
{
    std::string ss3 = "\033O" + std::string(MAX_KEY_SEQUENCE, '5');
    std::string csi = "\033[" + std::string(MAX_KEY_SEQUENCE, ';') + "A";
    ExpectRows({
        {ss3, false, true, IGNORED, ss3.size(), NONE},
        {"\033" + ss3, false, true, IGNORED, ss3.size() + 1, NONE},
        {csi, false, true, IGNORED, csi.size(), NONE},
    });
}

TEST(KeyDecoderTest, CtrlWithACharacterReportIsNeverAnEmptyKey)
{
    EXPECT_EQ(Name(Decode("\033[64;5u", false).key), "s3"); // Ctrl-@ is the PC's NUL key
    for (int code = 1; code < 128; ++code) {
        for (int modifier : {5, 6, 7, 8}) {
            std::string bytes = "\033[" + std::to_string(code) + ";" + std::to_string(modifier) + "u";
            DecodeResult result = Decode(bytes, false);
            if (result.status != DecodeStatus::Key) continue;
            EXPECT_FALSE(result.key.character == 0 && result.key.scan == 0) << Show(bytes);
        }
    }
}

// Decodes a whole byte string the way the device does: decode from the
// front, and when the decoder wants more than there is, settle the rest
// as complete (the wait for more ran out).
std::vector<PcKey> DecodeStream(const std::string &bytes, bool utf8 = true)
{
    std::vector<PcKey> keys;
    std::size_t position = 0;
    while (position < bytes.size()) {
        std::string rest = bytes.substr(position);
        DecodeResult result = Decode(rest, false, utf8);
        if (result.status == DecodeStatus::NeedMore) result = Decode(rest, true, utf8);
        if (result.status == DecodeStatus::NeedMore || result.consumed == 0 || result.consumed > rest.size()) {
            ADD_FAILURE() << "no progress at " << Show(rest);
            break;
        }
        if (result.status == DecodeStatus::Key) keys.push_back(result.key);
        position += result.consumed;
    }
    return keys;
}

std::string Names(const std::vector<PcKey> &keys)
{
    std::string text;
    for (PcKey key : keys) text += (text.empty() ? "" : " ") + Name(key);
    return text;
}

TEST(KeyDecoderTest, KeysTypedTogetherInOneReadComeOutInOrder)
{
    struct StreamRow {
        std::string bytes;
        const char *keys;
    };
    const StreamRow rows[] = {
        {"\033[C\033[C\033[D", "s77 s77 s75"},
        {"ab\033[Aq\r", "c97 c98 s72 c113 c13"},
        {"\033OP\033[24;5~\033[1;3B\033xy", "s59 s138 s160 s45 c121"},
        {"\033\033\033[A", "s1 s72"},
        {"\033\033[A\033", "s152 c27"},
        {"\xc3\xa9\xe2\x82\xac\xc3\xa9", "c130 c130"},
        {"\033[200~hello\033[201~", "c104 c101 c108 c108 c111"},
        {"\033[<0;12;5M\033[<0;12;5mq", "c113"},
        {"\033[1;5\x03" "y", "c3 c121"},
        {"\xc3" "y", "c121"},
        {"\033[", "s26"},
        {"\033[[", ""},
        {"\033[1;", ""},
    };
    for (const StreamRow &row : rows) {
        SCOPED_TRACE(Show(row.bytes));
        EXPECT_EQ(Names(DecodeStream(row.bytes)), row.keys);
    }
}

TEST(KeyDecoderTest, GarbageWithoutEscOrNulNeverGivesAnExtendedKey)
{
    std::mt19937 random(20240601);
    for (int round = 0; round < 2000; ++round) {
        std::string garbage(1 + random() % 40, ' ');
        for (char &byte : garbage) {
            do byte = static_cast<char>(random() % 256);
            while (byte == ESC || byte == 0);
        }
        for (bool utf8 : {true, false}) {
            SCOPED_TRACE(Show(garbage) + (utf8 ? " utf8" : " 8-bit"));
            std::vector<PcKey> keys = DecodeStream(garbage, utf8);
            for (PcKey key : keys) ASSERT_NE(key.character, 0) << Names(keys);
            // Whatever came before, a key sent after it arrives intact.
            keys = DecodeStream(garbage + "\033[1;5C", utf8);
            ASSERT_FALSE(keys.empty());
            EXPECT_EQ(Name(keys.back()), "s116");
        }
    }
}

TEST(KeyDecoderTest, HighBytesWithoutUtf8AreNeverKeys)
{
    std::string bytes;
    for (int byte = 0x80; byte <= 0xFF; ++byte) bytes += static_cast<char>(byte);
    EXPECT_EQ(Names(DecodeStream(bytes, false)), "");
    EXPECT_EQ(Names(DecodeStream("\xc3\xa9x", false)), "c120");
}

} // namespace
