/*
 * Builds two 256-entry tables at compile time and answers look-ups from them. Each entry pairs a
 * glyph and base attribute with a rule, and the rule decides at look-up time how the caller's view
 * options alter the attribute. Options arrive as arguments and the tables are constant, so the
 * same arguments give the same look.
 */
#include "render/tile_table.h"

#include <array>

namespace {

enum class AttributeRule : std::uint8_t {
    // Must keep the value 0: value-initialised table entries get this rule, which is how codes
    // without a row are recognised.
    NoEntry,
    Fixed,           // the attribute as given
    BlinkAdded,      // the attribute plus blink
    ShownWithHidden, // the attribute while showHidden, else black on black
    ShownWithXTiles, // the attribute while showXTiles, else black on black
};

struct TileEntry {
    std::uint8_t glyph;
    std::uint8_t attribute;
    AttributeRule rule;
};

using TileTable = std::array<TileEntry, 256>;

struct TileRow {
    std::uint8_t code;
    TileEntry entry;
};

// The entries both tables share.
constexpr TileRow COMMON_TILES[] = {
    {32, {32, 0x00, AttributeRule::Fixed}},
    {33, {33, 0x6D, AttributeRule::Fixed}},
    {35, {219, 0x06, AttributeRule::Fixed}},
    {42, {42, 0x0F, AttributeRule::Fixed}},
    {43, {4, 0x0D, AttributeRule::Fixed}},
    {45, {45, 0x7F, AttributeRule::ShownWithXTiles}},
    {46, {249, 0x07, AttributeRule::Fixed}},
    {47, {176, 0x26, AttributeRule::Fixed}},
    {49, {142, 0x0C, AttributeRule::Fixed}},
    {50, {153, 0x0A, AttributeRule::Fixed}},
    {51, {234, 0x09, AttributeRule::Fixed}},
    {58, {219, 0x06, AttributeRule::ShownWithHidden}},
    {59, {178, 0x06, AttributeRule::ShownWithHidden}},
    {61, {176, 0x07, AttributeRule::Fixed}},
    {64, {64, 0x7F, AttributeRule::ShownWithXTiles}},
    {66, {157, 0x0F, AttributeRule::Fixed}},
    {67, {15, 0x4E, AttributeRule::Fixed}},
    {68, {236, 0x53, AttributeRule::Fixed}},
    {69, {69, 0x0F, AttributeRule::ShownWithHidden}},
    {70, {233, 0x0B, AttributeRule::Fixed}},
    {73, {9, 0x02, AttributeRule::Fixed}},
    {75, {140, 0x0C, AttributeRule::Fixed}},
    {76, {240, 0x70, AttributeRule::BlinkAdded}},
    {80, {1, 0x4E, AttributeRule::Fixed}},
    {81, {2, 0x49, AttributeRule::Fixed}},
    {82, {176, 0x19, AttributeRule::BlinkAdded}},
    {83, {232, 0x0B, AttributeRule::Fixed}},
    {84, {24, 0x0D, AttributeRule::Fixed}},
    {85, {239, 0x0F, AttributeRule::Fixed}},
    {87, {244, 0x0F, AttributeRule::Fixed}},
    {88, {178, 0x06, AttributeRule::Fixed}},
    {90, {159, 0x0B, AttributeRule::Fixed}},
    {92, {177, 0x26, AttributeRule::Fixed}},
    {96, {236, 0x53, AttributeRule::ShownWithHidden}},
    {178, {178, 0x2C, AttributeRule::Fixed}},
};

// Where the tables differ: A, V and the small letters.
constexpr TileTable BuildTable(int set)
{
    // Starts with all 256 codes as NoEntry; the assignments below fill in the known ones.
    TileTable table{};
    for (const TileRow &row : COMMON_TILES) table[row.code] = row.entry;
    table['A'] = set == 1 ? TileEntry{231, 0x1F, AttributeRule::Fixed}
                          : TileEntry{12, 0x2F, AttributeRule::Fixed};
    // Set 2 makes this tile blink, set 1 keeps it steady; glyph and base attribute are the same.
    table['V'] = {178, 0x4C, set == 1 ? AttributeRule::Fixed : AttributeRule::BlinkAdded};
    // Set 1 shows small letters as capitals: 'a' is 97, and 97 - 32 = 65 is 'A'. Set 2 keeps the
    // letter as it is.
    for (int code = 'a'; code <= 'z'; ++code)
        table[code] = {static_cast<std::uint8_t>(set == 1 ? code - 32 : code), 0x6D,
                       AttributeRule::Fixed};
    return table;
}

constexpr TileTable TABLE_1 = BuildTable(1);
constexpr TileTable TABLE_2 = BuildTable(2);

std::uint8_t EvaluateAttribute(const TileEntry &entry, std::int16_t blink, std::int16_t showXTiles,
                               std::int16_t showHidden)
{
    switch (entry.rule) {
    case AttributeRule::BlinkAdded:
        // The base attributes with this rule are all below 0x80, so adding 128 only sets the top
        // bit: 0x70 becomes 0xF0. A larger base would wrap in the cast.
        return static_cast<std::uint8_t>(entry.attribute + blink);
    case AttributeRule::ShownWithHidden:
        // Only the attribute changes; the caller still gets the entry's glyph, which black on
        // black leaves unseen.
        return showHidden != 0 ? entry.attribute : 0x00;
    case AttributeRule::ShownWithXTiles:
        return showXTiles != 0 ? entry.attribute : 0x00;
    case AttributeRule::Fixed:
    // LookUpTile returns before evaluating such an entry; the label keeps the switch complete.
    case AttributeRule::NoEntry:
        break;
    }
    return entry.attribute;
}

} // namespace

TileLook LookUpTile(int set, std::uint8_t code, std::int16_t blink, std::int16_t showXTiles, std::int16_t showHidden)
{
    // The code is a byte, so it cannot index past the 256 entries. Any set other than 1 selects
    // TABLE_2.
    const TileEntry &entry = (set == 1 ? TABLE_1 : TABLE_2)[code];
    if (entry.rule == AttributeRule::NoEntry) return {false, code, NO_ENTRY_ATTRIBUTE};
    return {true, entry.glyph, EvaluateAttribute(entry, blink, showXTiles, showHidden)};
}

bool HasTileEntry(std::uint8_t code)
{
    // One table is enough to ask, because BuildTable fills the same codes for both sets. A code
    // added for one set only would break this.
    return TABLE_1[code].rule != AttributeRule::NoEntry;
}
