/*
 * Measures a parameter description by walking it code by code: entryLength gives each code's byte
 * count, with isWideItem picking out the item codes that take the wider form, and
 * descriptionLength advances by those counts. The walk stops at DESC_END, at a code that has no
 * length, or at the top-level limit. A group header's two bytes after its code give, low byte
 * first, how many following entries belong to it, and those entries do not count toward the
 * top-level limit.
 */
#include "description_length.h"

#include <cstdint>

namespace qel::tcp {

namespace {

// The walk stops after this many top-level entries even without DESC_END; entries inside a group
// count against their group, not against this limit.
constexpr int kTopLevelEntries = 30;

// True for the picture, float and double item codes, which take DESC_WIDE_ITEM_LENGTH bytes
// instead of DESC_PLAIN_ITEM_LENGTH.
bool isWideItem(unsigned char code) {
    switch (code) {
        case BIN_AS_SIGNED_PICTURE:
        case NUM_AS_SIGNED_PICTURE:
        case NUMC_AS_SIGNED_PICTURE:
        case PACK_AS_SIGNED_PICTURE:
        case PACF_AS_SIGNED_PICTURE:
        case BIN_AS_FLOAT:
        case NUM_AS_FLOAT:
        case NUMC_AS_FLOAT:
        case PACK_AS_FLOAT:
        case PACF_AS_FLOAT:
        case BIN_AS_DOUBLE:
        case NUM_AS_DOUBLE:
        case NUMC_AS_DOUBLE:
        case PACK_AS_DOUBLE:
        case PACF_AS_DOUBLE:
            return true;
        default:
            return false;
    }
}

// Bytes of the entry that starts with `code`, code included; 0 for a code no description
// holds. Groups count only their header here.
std::size_t entryLength(unsigned char code) {
    switch (code) {
        case DESC_NO_LAYOUT:
        case DESC_PREFIX_SKIP6:
        case DESC_PREFIX_TWO_BIN:
        case DESC_END:
            return 1;
        case DESC_PARM_SIZE:
            return DESC_PARM_SIZE_LENGTH;
        case DESC_TOTAL_OUT:
        case DESC_SPARE:
        case DESC_INLINE_BOUND:
            return 3;
        case DESC_LL_BOUND:
        case DESC_LENGTH_BOUND:
        case DESC_OCCURS_COUNT:
            return 1 + DESC_FIELD_REF_LENGTH;
        case DESC_GROUP_DEPENDING:
        case DESC_GROUP_FIXED:
            return DESC_GROUP_LENGTH;
        case DESC_STRUCT_NAME:
            return DESC_STRUCT_NAME_LENGTH;
        default:
            break;
    }
    // Codes up to CHA8_BIN4 that the switch did not take are plain items; a wide code is
    // recognised only above that bound.
    if (code <= CHA8_BIN4) return DESC_PLAIN_ITEM_LENGTH;
    if (isWideItem(code)) return DESC_WIDE_ITEM_LENGTH;
    return 0;
}

}  // namespace

std::variant<std::size_t, InvalidDescriptionCode> descriptionLength(
    const ParmDescriptionByte* description) {
    std::size_t position = 0;
    int topLevel = 0;
    uint32_t groupEntriesLeft = 0;
    // The loop goes on past the last top-level entry while a group still has items left, so a
    // group that is the last allowed entry is read whole: with 29 entries read and a group header
    // counting 3, topLevel becomes 30, groupEntriesLeft 3, and three more entries are walked.
    while (topLevel < kTopLevelEntries || groupEntriesLeft > 0) {
        const unsigned char code = description[position];
        const std::size_t length = entryLength(code);
        if (length == 0) return InvalidDescriptionCode{code};
        // The end code is counted in the length: DESC_END at position 12 gives 13.
        if (code == DESC_END) return position + 1;
        const bool group = code == DESC_GROUP_DEPENDING || code == DESC_GROUP_FIXED;
        // Groups do not nest.
        if (group && groupEntriesLeft > 0) return InvalidDescriptionCode{code};
        // An entry inside a group uses up one of the group's items and is not counted as
        // top-level.
        if (groupEntriesLeft > 0) {
            --groupEntriesLeft;
        } else {
            ++topLevel;
            // The item count is the two bytes after the group code, low byte first: bytes 0x05
            // 0x01 give 261.
            if (group)
                groupEntriesLeft = static_cast<uint32_t>(description[position + 1]) |
                                   static_cast<uint32_t>(description[position + 2]) << 8;
        }
        position += length;
    }
    // Reached only through the top-level limit: the length is everything walked, with no end code.
    return position;
}

}  // namespace qel::tcp
