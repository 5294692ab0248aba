// The walk over a parameter description and the item conversions that both
// directions share.
#include "item_converter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "conv_trace.h"
#include "description_codes.h"

namespace qel::conv {

namespace {
// The walk of a parameter ends at DESC_END or after this many top-level entries.
constexpr int kTopLevelEntries = 30;
// Occurrences of a depending group when no count entry precedes it.
constexpr std::uint32_t kDefaultOccurs = 32767;
}  // namespace

ItemConverter::ItemConverter(const TableDescriptor* descriptor, const ByteOrder* byteOrder,
                             ConversionReport* report, ConvBuffer* scratch,
                             SignCodes sourceCodes, SignCodes targetCodes,
                             std::uint8_t serverType, bool toServer)
    : descriptor_(descriptor),
      byteOrder_(byteOrder),
      report_(report),
      scratch_(scratch),
      sourceCodes_(sourceCodes),
      targetCodes_(targetCodes),
      serverType_(serverType),
      toServer_(toServer) {}

// Resets every position to the start of this parameter, checks that the description opens with a
// size entry, then walks the top-level entries. When client and server areas are the same, the
// server side is a scratch block of the parameter's length, with beforeWalk and afterWalk run
// around the walk.
void ItemConverter::convertParameter(const unsigned char* description, unsigned char* clientData,
                                     unsigned char* serverData) {
    // The trace is fetched for each parameter, so switching it on or off between calls takes
    // effect at once.
    trace_ = report_->trace();
    descStart_ = cursor_ = description;
    step_ = clientBytes_ = serverBytes_ = 0;
    // These are set before the first check so that failDescription computes a server offset of
    // zero.
    serverPos_ = serverStart_ = serverData;
    // The size entry is the code byte followed by a 4-byte length.
    if (description[0] != DESC_PARM_SIZE) failDescription();
    const std::uint32_t length = read32(description + 1);
    const bool inPlace = clientData == serverData;
    clientStart_ = clientData;
    serverStart_ = inPlace ? scratch_->request(length) : serverData;
    if (inPlace) beforeWalk(clientData, length);
    parmLength_ = length;
    clientPos_ = clientStart_;
    clientEnd_ = clientStart_ + length;
    serverPos_ = serverStart_;
    serverEnd_ = serverStart_ + length;
    occursRef_ = nullptr;
    endDepth_ = 0;

    // The counter runs from the last resetParameterNumber; the header lines are written only
    // before parameter 1.
    ++parmNumber_;
    if (trace_) {
        if (parmNumber_ == 1) {
            trace_->stampTime();
            *trace_ << "\n==================================\n"
                    << "Tessaly Fleetcore Conversion Trace, time = " << trace_->timeText()
                    << "\nLevel: " << ConvTrace::kDriverLevel;
            trace_->flushLine();
            const std::string& program = report_->programName();
            *trace_ << "Conversion table=" << report_->tableName() << ", Call to program:  "
                    << (program.empty() ? std::string_view("XRACONV") : program);
            trace_->flushLine();
            static constexpr std::string_view kServerNames[] = {"Ebcdic", "Intel", "Unix"};
            *trace_ << "Server type:  " << kServerNames[serverType_ % 3] << ","
                    << "  Direction:  "
                    << (direction() == 0 ? "client to server" : "server to client");
            trace_->flushLine();
        }
        *trace_ << "\nParameter #" << static_cast<unsigned>(parmNumber_);
        trace_->flushLine();
    }

    depth_ = 0;
    // The top level makes one pass of at most 30 entries, ending earlier at DESC_END.
    walk(1, kTopLevelEntries);
    if (inPlace) afterWalk(clientData, length);
}

void ItemConverter::walk(int repetitions, int count) {
    // depth_ is 1 for the top-level walk and 2 inside a group.
    ++depth_;
    const unsigned char* first = cursor_;
    clientBytes_ = serverBytes_ = 0;
    for (int pass = 0; pass < repetitions && !endedBelow(); ++pass) {
        cursor_ = first;
        const unsigned char* clientBefore = clientPos_;
        const unsigned char* serverBefore = serverPos_;
        for (int i = 0; i < count && !endedBelow(); ++i) {
            // Each handler sets step_, clientBytes_ and serverBytes_. The trace reads the item
            // before the three cursors advance, so it sees the item at its start.
            const unsigned char code = *cursor_;
            const bool item = dispatch(code);
            if (trace_ && item) traceItem(code);
            cursor_ += step_;
            clientPos_ += clientBytes_;
            serverPos_ += serverBytes_;
            // The end code ends the pass; met inside a group it also ends the enclosing
            // walk, as nothing after it belongs to the description.
            if (code == DESC_END) {
                endDepth_ = depth_;
                break;
            }
        }
        // A pass that moved through no data repeats identically: stop repeating.
        if (clientPos_ == clientBefore && serverPos_ == serverBefore && depth_ > 1) break;
    }
    // Zeroing these means the caller's loop moves nothing after a group entry: the nested walk has
    // already advanced the cursors.
    step_ = clientBytes_ = serverBytes_ = 0;
    --depth_;
}

bool ItemConverter::dispatch(unsigned char code) {
    // Entries that set nothing advance nothing.
    step_ = clientBytes_ = serverBytes_ = 0;
    switch (code) {
        case DESC_PARM_SIZE: {
            const std::uint32_t size = read32(cursor_ + 1);
            // The data areas (and the scratch block) were sized by the leading size code.
            if (size > parmLength_) failDescription();
            clientEnd_ = clientStart_ + size;
            serverEnd_ = serverStart_ + size;
            // Entry lengths in bytes: size 5, no-layout 1, spare 3, structure name 19, end 1.
            step_ = 5;
            return false;
        }
        case DESC_NO_LAYOUT:
            step_ = 1;
            return false;
        case DESC_SPARE:
            step_ = 3;
            return false;
        case DESC_STRUCT_NAME:
            step_ = 19;
            return false;
        case DESC_END:
            step_ = 1;
            return false;
        case DESC_GROUP_FIXED:
        case DESC_GROUP_DEPENDING:
            convertGroup();
            return false;
        case DESC_OCCURS_COUNT:
            convertCountItem();
            return false;
        case DESC_TOTAL_OUT:
            // failInternal ends in report_->fail, which throws, so these cases never fall into the
            // next one.
            failInternal(10002);
        case DESC_PREFIX_SKIP6:
        case DESC_PREFIX_TWO_BIN:
            failInternal(10001);
        // These types are copied byte for byte in both directions.
        case kTypeCopy:
        case HEX:
        case PACK:
        case PACF:
            copyItem();
            return true;
        case BIN:
            prepareItem();
            convertBinary(from_, to_);
            return true;
        case CHA:
            convertText();
            return true;
        case DBCS:
            convertDbcs();
            return true;
        case MIX:
            convertMixed();
            return true;
        case NUM:
            convertZonedItem(0);
            return true;
        case NUMC:
            convertZonedItem(1);
            return true;
        case CHA8_BIN4:
            convertCha8Bin4();
            return true;
        case BIN_AS_SIGNED_PICTURE:
            binaryPicture();
            return true;
        case NUM_AS_SIGNED_PICTURE:
            zonedPicture(0);
            return true;
        case NUMC_AS_SIGNED_PICTURE:
            zonedPicture(1);
            return true;
        case PACK_AS_SIGNED_PICTURE:
            packedPicture(0x0C);
            return true;
        case PACF_AS_SIGNED_PICTURE:
            packedPicture(0x0F);
            return true;
        case BIN_AS_FLOAT:
        case BIN_AS_DOUBLE:
            binaryFloat();
            return true;
        case NUM_AS_FLOAT:
        case NUM_AS_DOUBLE:
            zonedFloat(0);
            return true;
        case NUMC_AS_FLOAT:
        case NUMC_AS_DOUBLE:
            zonedFloat(1);
            return true;
        case PACK_AS_FLOAT:
        case PACF_AS_FLOAT:
        case PACK_AS_DOUBLE:
        case PACF_AS_DOUBLE:
            packedFloat();
            return true;
        default:
            // failDescription throws as well, so the switch is never left without a return.
            failDescription();  // local-conversion bounds and undefined codes
    }
}

// Reads the count field that the latest count entry names, from the client side (which
// holds it in the client's format once it has been converted).
static std::uint32_t readCountField(const unsigned char* ref, const unsigned char* clientStart,
                                    std::uint32_t clientLength, bool& valid) {
    // The reference is the count entry's body: a 2-byte offset, a type byte and a 2-byte length.
    const std::uint32_t offset = read16(ref);
    const unsigned char type = ref[2];
    const std::uint32_t length = read16(ref + 3);
    // The offset is compared before the subtraction, so the length test cannot wrap.
    valid = offset <= clientLength && length <= clientLength - offset;
    if (!valid) return 0;
    const unsigned char* p = clientStart + offset;
    std::int64_t value = 0;
    bool negative = false;
    switch (type) {
        case BIN:
            if (length == 2) {
                value = static_cast<std::int16_t>(read16(p));
            } else if (length == 4) {
                const auto wide = static_cast<std::int32_t>(read32(p));
                // A negative 4-byte value becomes -1 and later 0; otherwise only the low 16 bits
                // count, so 0x00012345 reads as 0x2345.
                value = wide < 0 ? -1 : (wide & 0xFFFF);
            } else {
                valid = false;
            }
            break;
        case NUM:
        case NUMC:
            if (length == 0 || length > 8) {
                valid = false;
                break;
            }
            // Each byte gives its low nibble mod 10, so 0x31 0x32 0x33 reads 123; a last-byte zone
            // of 0x70 marks a negative value.
            for (std::uint32_t i = 0; i < length; ++i) value = value * 10 + (p[i] & 0x0F) % 10;
            negative = (p[length - 1] & 0xF0) == 0x70;
            break;
        case PACK:
        case PACF:
            if (length == 0 || length > 8) {
                valid = false;
                break;
            }
            for (std::uint32_t i = 0; i < length; ++i) {
                // Both nibbles of each byte are digits except the last byte's low nibble, which is
                // the sign: 0x12 0x3C reads 123, and 0x12 0x3D reads as negative.
                value = value * 10 + (p[i] >> 4) % 10;
                if (i + 1 < length) value = value * 10 + (p[i] & 0x0F) % 10;
            }
            negative = (p[length - 1] & 0x0F) == 0x0D;
            break;
        default:
            valid = false;
    }
    // Negative counts become 0, and values above 0xFFFF are clamped to 0xFFFF.
    if (negative || value < 0) return 0;
    return value > 0xFFFF ? 0xFFFF : static_cast<std::uint32_t>(value);
}

// A group entry holds the number of member entries at +1 and the repetitions at +3. A depending
// group repeats no more often than its count field says, or than 32767 when no count entry has
// been seen.
void ItemConverter::convertGroup() {
    // Groups do not nest: a group inside a group is not a description we can walk.
    if (depth_ > 1) failDescription();
    const unsigned char code = cursor_[0];
    const int count = read16(cursor_ + 1);
    std::uint32_t repetitions = read16(cursor_ + 3);
    if (code == DESC_GROUP_DEPENDING) {
        std::uint32_t present = kDefaultOccurs;
        if (occursRef_) {
            bool valid = false;
            // The count field is read anywhere within the whole client parameter, not only the
            // part already walked.
            present = readCountField(occursRef_, clientStart_, parmLength_, valid);
            if (!valid) failDescription();
        }
        repetitions = std::min(repetitions, present);
    }
    // The cursor moves past the 5-byte group header so that the nested walk starts at the first
    // member entry.
    cursor_ += 5;
    if (trace_) {
        *trace_ << "\nConvert " << repetitions << " occurences of " << count << " item"
                << (count > 1 ? "s" : "");
        trace_->flushLine();
    }
    if (code == DESC_GROUP_DEPENDING && repetitions == 0) {
        // No occurrence is present: the group's entries describe no data.
        skipEntries(count);
        step_ = clientBytes_ = serverBytes_ = 0;
        return;
    }
    walk(static_cast<int>(repetitions), count);
}

void ItemConverter::convertCountItem() {
    // The reference holds until the next count entry or the next parameter; each count entry is 6
    // bytes.
    occursRef_ = cursor_ + 1;
    step_ = 6;
}

// Moves the cursor over `count` entries without converting anything.
void ItemConverter::skipEntries(int count) {
    // Skipping stops once an end code has been met.
    for (int i = 0; i < count && endDepth_ == 0; ++i) {
        const unsigned char code = *cursor_;
        switch (code) {
            case DESC_PARM_SIZE:
                cursor_ += 5;
                break;
            case DESC_NO_LAYOUT:
                cursor_ += 1;
                break;
            case DESC_SPARE:
                cursor_ += 3;
                break;
            case DESC_STRUCT_NAME:
                cursor_ += 19;
                break;
            case DESC_OCCURS_COUNT:
                cursor_ += 6;
                break;
            case DESC_END:
                cursor_ += 1;
                // Here depth_ is the depth of the walk that holds the group, so the end is
                // recorded one level deeper, as the group's own walk would have recorded it.
                endDepth_ = depth_ + 1;  // as if the group's own walk had met it
                break;
            default:
                // Codes up to CHA8_BIN4 are 3-byte entries (code and length) and other named codes
                // are 7-byte entries, matching prepareItem and preparePicture; unnamed codes
                // cannot be sized.
                if (code <= CHA8_BIN4) {
                    cursor_ += 3;
                } else if (!itemTypeName(code).empty()) {
                    cursor_ += 7;
                } else {
                    failDescription();
                }
        }
    }
}

// Simple items have one length for both sides, read after the code; room on both sides is checked
// before the byte counts are set.
void ItemConverter::prepareItem() {
    step_ = 3;
    const std::uint32_t length = read16(cursor_ + 1);
    checkServerRoom(length);
    checkClientRoom(length);
    clientBytes_ = serverBytes_ = length;
    setItemEnds();
}

// Picture and float entries hold the server length at +1 and the client length at +5; the 2 bytes
// at +3 are read as decimal places by prepareFloat and failMath.
void ItemConverter::preparePicture() {
    step_ = 7;
    const std::uint32_t serverLength = read16(cursor_ + 1);
    const std::uint32_t clientLength = read16(cursor_ + 5);
    checkServerRoom(serverLength);
    checkClientRoom(clientLength);
    serverBytes_ = serverLength;
    clientBytes_ = clientLength;
    setItemEnds();
}

void ItemConverter::prepareFloat() {
    preparePicture();
    floatSource_ = {};
    floatTarget_ = {};
    NumericDescriptor server{};
    server.length = static_cast<std::int32_t>(serverBytes_);
    // The low nibble of the entry code becomes the server numeric type.
    server.type = static_cast<std::int16_t>(cursor_[0] & 0x0F);
    server.decimalPlaces = static_cast<std::int16_t>(read16(cursor_ + 3));
    NumericDescriptor floating{};
    floating.length = static_cast<std::int32_t>(clientBytes_);
    floating.type = QEL_NUMERIC_FLOAT;
    // In direction 0, client to server, the client's float is the source of the math call.
    if (direction() == 0) {
        floatSource_ = floating;
        floatTarget_ = server;
    } else {
        floatSource_ = server;
        floatTarget_ = floating;
    }
    prepareFloatSides();
}

void ItemConverter::checkClientRoom(std::uint32_t length) {
    // The first test catches a position already past an end that a size entry narrowed, before the
    // pointer difference is taken.
    if (clientEnd_ < clientPos_ || static_cast<std::size_t>(clientEnd_ - clientPos_) < length) {
        failDescription();
    }
}

void ItemConverter::checkServerRoom(std::uint32_t length) {
    if (serverEnd_ < serverPos_ || static_cast<std::size_t>(serverEnd_ - serverPos_) < length) {
        failDescription();
    }
}

void ItemConverter::copyItem() {
    prepareItem();
    copyBytes(to_, from_, serverBytes_);
}

void ItemConverter::convertText() {
    prepareItem();
    translateSingle(from_, to_, serverBytes_);
}

void ItemConverter::convertDbcs() {
    prepareItem();
    // Without a double-byte table, DBCS bytes are copied unchanged.
    if (descriptor_->hasDouble) {
        translateDouble(from_, to_, serverBytes_);
    } else {
        copyBytes(to_, from_, serverBytes_);
    }
}

void ItemConverter::convertMixed() {
    prepareItem();
    if (descriptor_->hasDouble) {
        translateMixed(from_, to_, serverBytes_);
    } else {
        copyBytes(to_, from_, serverBytes_);
    }
}

// All bytes are translated, then saved bytes 8 to 11 are put back, so the binary is unchanged
// while every other byte of the item is translated.
void ItemConverter::convertCha8Bin4() {
    prepareItem();
    // 8 characters then a 4-byte binary that keeps its byte order.
    if (serverBytes_ < 12) failDescription();
    unsigned char binary[4];
    std::memcpy(binary, from_ + 8, 4);
    translateSingle(from_, to_, serverBytes_);
    std::memcpy(to_ + 8, binary, 4);
}

void ItemConverter::convertBinary(const unsigned char* from, unsigned char* to) {
    // The item length selects the byte-order swap; any length other than 2, 4 or 8 fails the
    // description.
    switch (serverBytes_) {
        case 2: {
            std::uint16_t v;
            std::memcpy(&v, from, 2);
            v = byteOrder_->convert2(v);
            std::memcpy(to, &v, 2);
            break;
        }
        case 4: {
            std::uint32_t v;
            std::memcpy(&v, from, 4);
            v = byteOrder_->convert4(v);
            std::memcpy(to, &v, 4);
            break;
        }
        case 8:
            byteOrder_->convert8(to, from);
            break;
        default:
            failDescription();
    }
}

void ItemConverter::convertZonedItem(int isSigned) {
    prepareItem();
    convertZoned(isSigned, from_, to_, serverBytes_);
}

// ASCII servers keep the client's zoned digits.
void ItemConverter::convertZoned(int, const unsigned char* from, unsigned char* to,
                                 std::uint32_t length) {
    copyBytes(to, from, length);
}

void ItemConverter::callMath(const unsigned char* source, const NumericDescriptor& sourceDesc,
                             unsigned char* target, const NumericDescriptor& targetDesc) {
    // Any non-zero result from the numeric routine ends the conversion through failMath.
    const int rc = XRAFLSET(source, &sourceDesc, target, &targetDesc);
    if (rc != 0) failMath(rc);
}

std::string ItemConverter::hexOffset(std::uint32_t offset) const {
    char text[16];
    // Eight upper-case hex digits and a blank: 26 gives "0000001A ".
    std::snprintf(text, sizeof text, "%08X ", offset);
    return text;
}

// Reads the client's float for an error insert; client lengths other than 4 or 8 show 0.
std::string ItemConverter::clientFloatText() const {
    double value = 0;
    if (clientBytes_ == 4) {
        float f;
        std::memcpy(&f, clientPos_, 4);
        value = f;
    } else if (clientBytes_ == 8) {
        std::memcpy(&value, clientPos_, 8);
    }
    char text[400];
    // The 400-byte buffer holds the fixed-point form of the largest doubles, which runs to over
    // 300 digits.
    std::snprintf(text, sizeof text, "%-.18f", value);
    return text;
}

void ItemConverter::failDescription() {
    const std::string parm = std::to_string(parmNumber_);
    const std::string descOffset = hexOffset(static_cast<std::uint32_t>(cursor_ - descStart_));
    const std::string serverOffset =
        hexOffset(static_cast<std::uint32_t>(serverPos_ - serverStart_));
    // Reason 7961 carries the program name, the parameter number, the description offset and the
    // server offset.
    report_->fail(7961, {report_->programName(), parm, descOffset, serverOffset});
}

void ItemConverter::failValue() {
    const unsigned char code = *cursor_;
    if (trace_) {
        traceDataItemLine(code);
        // The item line and the raw server bytes are traced before the failure is recorded.
        trace_->hexDump("Server item", serverPos_, serverBytes_);
    }
    const std::string parm = std::to_string(parmNumber_);
    const std::string length = std::to_string(serverBytes_);
    const std::string serverOffset =
        hexOffset(static_cast<std::uint32_t>(serverPos_ - serverStart_));
    report_->fail(7963, {report_->programName(), parm, itemTypeName(code), length, serverOffset});
}

void ItemConverter::failMath(int code) {
    const unsigned char type = *cursor_;
    const std::string parm = std::to_string(parmNumber_);
    const std::string length = std::to_string(serverBytes_);
    const std::string serverOffset =
        hexOffset(static_cast<std::uint32_t>(serverPos_ - serverStart_));
    const std::string decimals = std::to_string(read16(cursor_ + 3));
    // Result 12 gives reason 7964 with the client's float text; fail throws, so the 7965 call
    // below is reached only for other results.
    if (code == 12) {
        report_->fail(7964, {report_->programName(), parm, itemTypeName(type), length,
                             serverOffset, decimals, clientFloatText()});
    }
    report_->fail(7965, {report_->programName(), parm, itemTypeName(type), length, serverOffset,
                         decimals, std::to_string(code)});
}

void ItemConverter::failInternal(int value) {
    report_->fail(7135, {"Internal Error", std::to_string(value), report_->tableName()});
}

void ItemConverter::traceDataItemLine(unsigned char code) {
    const std::string_view name = itemTypeName(code);
    // Codes without a name, such as type 0, get no item line.
    if (name.empty()) return;
    *trace_ << "\nData item, type=" << name << ", bytes=" << serverBytes_;
    // Codes above CHA8_BIN4 have separate client and server lengths, so both are shown.
    if (code > CHA8_BIN4) *trace_ << ", client-bytes=" << clientBytes_;
    const auto offset = static_cast<std::uint32_t>(serverPos_ - serverStart_);
    // The offset is laid out high byte first so that the hex reads as the number: 0x1A prints as
    // "0000001A ".
    const unsigned char be[4] = {
        static_cast<unsigned char>(offset >> 24), static_cast<unsigned char>(offset >> 16),
        static_cast<unsigned char>(offset >> 8), static_cast<unsigned char>(offset)};
    *trace_ << ", server offset=" << ConvTrace::hexForm(be, 4);
    trace_->flushLine();
}

void ItemConverter::traceItem(unsigned char code) {
    traceDataItemLine(code);
    // For codes not listed by name, the high nibble picks the client view: 0x10 gives a text dump,
    // 0x20 a 4-byte float reading, 0x30 an 8-byte double reading.
    const unsigned char high = code & 0xF0;
    switch (code) {
        case CHA:
        case DBCS:
        case MIX:
            trace_->textDump("Client value ", clientPos_, clientBytes_);
            trace_->hexDump("Client value", clientPos_, clientBytes_);
            break;
        case BIN:
        case HEX:
        case NUM:
        case NUMC:
        case PACK:
        case PACF:
            trace_->hexDump("Client value", clientPos_, clientBytes_);
            break;
        default:
            if (high == 0x10) {
                trace_->textDump("Client value ", clientPos_, clientBytes_);
            } else if (high == 0x20 || high == 0x30) {
                char text[400];
                if (high == 0x20) {
                    float f = 0;
                    if (clientBytes_ >= 4) std::memcpy(&f, clientPos_, 4);
                    std::snprintf(text, sizeof text, "%g", static_cast<double>(f));
                } else {
                    double d = 0;
                    if (clientBytes_ >= 8) std::memcpy(&d, clientPos_, 8);
                    std::snprintf(text, sizeof text, "%-.18f", d);
                }
                *trace_ << "Client value:  " << std::string_view(text);
                trace_->flushLine();
                trace_->hexDump("Client value", clientPos_, clientBytes_);
            } else {
                // For other codes, any partly built line is dropped.
                trace_->resetLine();
            }
    }
    switch (code) {
        case BIN:
        case CHA:
        case DBCS:
        case MIX:
        case NUM:
        case NUMC:
            // Copied types (HEX, PACK, PACF and type 0) get no server dump, as their bytes match
            // the client's.
            trace_->hexDump("Server value", serverPos_, serverBytes_);
            break;
        default:
            if (high >= 0x10 && high <= 0x30) {
                trace_->hexDump("Server value", serverPos_, serverBytes_);
            }
    }
}

// Returns an empty view for entry codes and for type 0, which callers use to tell items with no
// name.
std::string_view itemTypeName(unsigned char code) {
    switch (code) {
        case BIN:
            return "BIN";
        case CHA:
            return "CHA";
        case DBCS:
            return "DBCS";
        case HEX:
            return "HEX";
        case MIX:
            return "MIX";
        case NUM:
            return "NUM";
        case NUMC:
            return "NUMC";
        case PACK:
            return "PACK";
        case PACF:
            return "PACF";
        case BIN_AS_SIGNED_PICTURE:
            return "BIN_AS_SIGNED_PICTURE";
        case NUM_AS_SIGNED_PICTURE:
            return "NUM_AS_SIGNED_PICTURE";
        case NUMC_AS_SIGNED_PICTURE:
            return "NUMC_AS_SIGNED_PICTURE";
        case PACK_AS_SIGNED_PICTURE:
            return "PACK_AS_SIGNED_PICTURE";
        case PACF_AS_SIGNED_PICTURE:
            return "PACF_AS_SIGNED_PICTURE";
        case BIN_AS_FLOAT:
            return "BIN_AS_FLOAT";
        case NUM_AS_FLOAT:
            return "NUM_AS_FLOAT";
        case NUMC_AS_FLOAT:
            return "NUMC_AS_FLOAT";
        case PACK_AS_FLOAT:
            return "PACK_AS_FLOAT";
        case PACF_AS_FLOAT:
            return "PACF_AS_FLOAT";
        case BIN_AS_DOUBLE:
            return "BIN_AS_DOUBLE";
        case NUM_AS_DOUBLE:
            return "NUM_AS_DOUBLE";
        case NUMC_AS_DOUBLE:
            return "NUMC_AS_DOUBLE";
        case PACK_AS_DOUBLE:
            return "PACK_AS_DOUBLE";
        case PACF_AS_DOUBLE:
            return "PACF_AS_DOUBLE";
        default:
            return {};
    }
}

}  // namespace qel::conv
