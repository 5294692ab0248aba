/*
 * Holds the driver's conversion state: the trace mode from QELTROPT and QEL_DUMP_DATA, the program
 * name and the selected table. selectTable resolves a name to the default table, to NONE, to the
 * built-in BINARY or PICTURE descriptor, or to a .CTB file or table module filling the to-server
 * and to-client descriptors. buildConverters then makes the converter pair, sharing one byte order
 * and one scratch buffer. Errors go into the attached error record.
 */
#include "conv_state.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/error_fill.h"
#include "common/text_compare.h"
#include "common/trace_option.h"
#include "platform/whole_file.h"
#include "qel40api.h"

namespace qel::conv {

namespace {

constexpr std::size_t kNameWidth = 8;

using common::equalsIgnoringCase;

std::string boundedName(const char* name) {
    // strnlen stops at eight, so a longer name, or one with no terminator in its first eight
    // bytes, is cut there.
    return std::string(name, strnlen(name, kNameWidth));
}

std::int32_t fourDigits(const char* field) {
    // Reads at most four leading digits and stops at the first other character: "0850" gives 850,
    // "12ab" gives 12, a field starting with a non-digit gives 0.
    std::int32_t value = 0;
    for (int i = 0; i < 4 && field[i] >= '0' && field[i] <= '9'; ++i) {
        value = value * 10 + (field[i] - '0');
    }
    return value;
}

}  // namespace

ConvState::ConvState() {
    readTraceOptions();
}

ConvState::~ConvState() = default;

void ConvState::readTraceOptions() {
    // The driver reads only the option's first character: 1 or 2 switch the trace on.
    traceMode_ = kTraceOff;
    // The trace mode takes the digit's value, so kTraceLevel1 and kTraceLevel2 stand for the
    // digits themselves.
    if (const int digit = common::traceOptionFromEnvironment().leadingDigit;
        digit == kTraceLevel1 || digit == kTraceLevel2) {
        traceMode_ = static_cast<TraceMode>(digit);
    }
    // When set, QEL_DUMP_DATA overrides the QELTROPT result: ALL, in any letter case, traces every
    // program; any other value names the one program to trace, cut to eight characters.
    if (const char* dump = std::getenv("QEL_DUMP_DATA")) {
        std::string value(dump);
        for (char& c : value) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (value == "ALL") {
            traceMode_ = kTraceAllPrograms;
        } else {
            traceMode_ = kTraceOneProgram;
            dumpProgram_ = value.substr(0, kNameWidth);
        }
    }
}

void ConvState::setProgramName(const char* name) {
    programName_ = name ? boundedName(name) : std::string();
}

void ConvState::record(int reason, std::initializer_list<std::string_view> inserts) {
    if (err_) common::fillError(*err_, reason, inserts);
}

void ConvState::evaluateTrace() {
    // In one-program mode the trace runs only while the program name equals the dumped name; the
    // trace object is made once, kept while on and dropped when off.
    const bool on = traceMode_ != kTraceOff &&
                    !(traceMode_ == kTraceOneProgram && programName_ != dumpProgram_);
    if (!on) {
        trace_.reset();
    } else if (!trace_) {
        trace_ = std::make_unique<ConvTrace>(std::string(kDumpFileName));
    }
}

void ConvState::followProgram() {
    if (traceMode_ != kTraceOneProgram) return;
    evaluateTrace();
}

void ConvState::traceErrorLine() {
    if (trace_ && err_) {
        trace_->errorLine(err_);
    }
}

void ConvState::clearDescriptor(TableDescriptor& d) {
    d = TableDescriptor{};
}

void ConvState::selectTable(char* name) {
    // A '*' or quoted '*' is replaced in the caller's buffer by the default table name, fetched
    // while the cache is empty, and copied with its terminator, so the buffer must hold up to nine
    // bytes.
    if (name[0] == '*' || std::strncmp(name, "'*'", 3) == 0) {
        if (defaultTableName_.empty()) {
            char buffer[256] = {};
            getConvTableName(buffer);
            defaultTableName_ = boundedName(buffer);
        }
        std::memcpy(name, defaultTableName_.c_str(), defaultTableName_.size() + 1);
    }
    const std::string requested = boundedName(name);
    // An empty name or NONE switches conversion off but keeps the converters and table name, so
    // selecting that table again only sets active_.
    if (requested.empty() || equalsIgnoringCase(requested, "NONE")) {
        active_ = false;
        return;
    }
    if (!tableName_.empty() && equalsIgnoringCase(requested, tableName_)) {
        active_ = true;
        return;
    }
    // For a new table the old converters and byte order are dropped, and tableName_ stays empty
    // until buildConverters has run.
    active_ = true;
    evaluateTrace();
    toServer_.reset();
    toClient_.reset();
    byteOrder_.reset();
    tableName_.clear();

    TableDescriptor* toServerDesc = &descriptors_[0];
    TableDescriptor* toClientDesc = &descriptors_[1];
    if (equalsIgnoringCase(requested, "BINARY") || equalsIgnoringCase(requested, "PICTURE")) {
        // BINARY and PICTURE share descriptor 2 in both directions with source type '1'; they
        // differ only in target type, '2' or '1'.
        TableDescriptor& shared = descriptors_[2];
        clearDescriptor(shared);
        shared.sourceType = '1';
        shared.targetType = equalsIgnoringCase(requested, "BINARY") ? '2' : '1';
        toServerDesc = toClientDesc = &shared;
    } else {
        for (TableDescriptor* d : {toServerDesc, toClientDesc}) clearDescriptor(*d);
        toServerDesc->transformAfter = 0;
        toServerDesc->transformBefore = 1;
        toClientDesc->transformAfter = 1;
        toClientDesc->transformBefore = 0;
        // The table file is tried first; when it fails, with its error recorded, the table module
        // is loaded instead.
        if (!loadTableFile(requested)) loadTableModule(requested);
        for (TableDescriptor* d : {toServerDesc, toClientDesc}) {
            // Pad byte 0x40 for target type '0' and 0x20 for the others; both descriptors take
            // hasSingle and hasDouble from the to-server side.
            d->pad = d->targetType == '0' ? 0x40 : 0x20;
            d->hasSingle = toServerDesc->singleTable != nullptr;
            d->hasDouble = toServerDesc->doubleRows != nullptr;
        }
        const char target = toServerDesc->targetType;
        // Only client type '1' with server type '0', '1' or '2' is accepted; anything else reports
        // 7020 with the table name.
        if (toServerDesc->sourceType != '1' || (target != '0' && target != '1' && target != '2')) {
            fail(7020, {requested});
        }
    }
    buildConverters(toServerDesc, toClientDesc);
    tableName_ = requested;
}

bool ConvState::loadTableFile(const std::string& name) {
    // The table file is the name with .CTB appended, resolved to a full path first; each failure
    // records its reason (7005, 7010 or 7020) and returns false.
    const std::string fileName = name + ".CTB";
    char path[4096] = {};
    if (!CMGetFullPathName(fileName.c_str(), path)) {
        record(7005, {fileName});
        return false;
    }
    // Opened for update, so that a write-protected table counts as not opened.
    std::vector<unsigned char> bytes;
    if (platform::readWholeFile(path, bytes, platform::ReadFor::kUpdate) != 0) {
        record(7010, {path});
        return false;
    }
    ConvTableFile image{};
    // A file shorter than the table layout is no table.
    const bool whole = bytes.size() >= sizeof image;
    if (whole) std::memcpy(&image, bytes.data(), sizeof image);
    if (!whole ||
        notCaseSenCompWLen(image.signature, QEL_CONV_TABLE_FILE_SIGNATURE, 8) != 0) {
        record(7020, {path});
        return false;
    }
    // Kept in the member so the single tables the descriptors point into outlive the byte vector.
    tableFile_ = image;
    TableDescriptor& toServer = descriptors_[0];
    TableDescriptor& toClient = descriptors_[1];
    toServer.sourceType = toClient.targetType = tableFile_.clientCodeSet;
    toServer.targetType = toClient.sourceType = tableFile_.serverCodeSet;
    // With '1' the single-byte tables come from the file; otherwise only the four code page
    // numbers are read, each from its four-digit field.
    if (tableFile_.hasSingleTables == '1') {
        toServer.singleTable = tableFile_.clientToServer;
        toClient.singleTable = tableFile_.serverToClient;
        if (trace_) {
            const auto address = reinterpret_cast<std::uintptr_t>(&tableFile_);
            unsigned char bytes[sizeof address];
            std::memcpy(bytes, &address, sizeof address);
            trace_->hexDump("Reset Conversion table address", bytes, sizeof bytes);
            trace_->hexDump("Conversion table", tableFile_.clientToServer, 256);
        }
    } else {
        toServer.sourceSingleCodePage = toClient.targetSingleCodePage =
            fourDigits(tableFile_.clientSingleCodePage);
        toServer.targetSingleCodePage = toClient.sourceSingleCodePage =
            fourDigits(tableFile_.serverSingleCodePage);
        toServer.sourceDoubleCodePage = toClient.targetDoubleCodePage =
            fourDigits(tableFile_.clientDoubleCodePage);
        toServer.targetDoubleCodePage = toClient.sourceDoubleCodePage =
            fourDigits(tableFile_.serverDoubleCodePage);
    }
    return true;
}

void ConvState::loadTableModule(const std::string& name) {
    void* entry = nullptr;
    if (loadModuleGetAddr(name.c_str(), QEL_CONV_TABLE_ENTRY, &entry, err_) != 0 || !entry) {
        fail(7005, {name});
    }
    const ConvTable* table = reinterpret_cast<ConvTableEntry>(entry)();
    if (!table) fail(7020, {name});
    TableDescriptor& toServer = descriptors_[0];
    TableDescriptor& toClient = descriptors_[1];
    toServer.singleTable = table->clientToServerSingle;
    toServer.doubleRows = table->clientToServerDouble;
    toServer.doubleSubstitute[0] = table->clientToServerSubstitute[0];
    toServer.doubleSubstitute[1] = table->clientToServerSubstitute[1];
    toClient.singleTable = table->serverToClientSingle;
    toClient.doubleRows = table->serverToClientDouble;
    toClient.doubleSubstitute[0] = table->serverToClientSubstitute[0];
    toClient.doubleSubstitute[1] = table->serverToClientSubstitute[1];
    // Module code sets are numbers; adding '0' turns them into the same type characters the table
    // file holds.
    toServer.sourceType = toClient.targetType = static_cast<char>(table->clientCodeSet + '0');
    toServer.targetType = toClient.sourceType = static_cast<char>(table->serverCodeSet + '0');
}

void ConvState::buildConverters(const TableDescriptor* toServer, const TableDescriptor* toClient) {
    // Type '0' gets EBCDIC converters with swapped bytes, '1' ASCII converters with native order,
    // '2' ASCII with swapped order; any other type builds none.
    switch (toServer->targetType) {
        case '0':
            byteOrder_ = std::make_unique<SwappedByteOrder>();
            toServer_ = std::make_unique<EbcdicClientToServerConverter>(toServer, byteOrder_.get(),
                                                                        this, &buffer_);
            toClient_ = std::make_unique<EbcdicServerToClientConverter>(toClient, byteOrder_.get(),
                                                                        this, &buffer_);
            break;
        case '1':
        case '2': {
            const bool intel = toServer->targetType == '1';
            const auto type = intel ? kServerIntel : kServerUnix;
            if (intel) {
                byteOrder_ = std::make_unique<NativeByteOrder>();
            } else {
                byteOrder_ = std::make_unique<SwappedByteOrder>();
            }
            toServer_ = std::make_unique<ClientToServerConverter>(toServer, byteOrder_.get(), this,
                                                                  &buffer_, kAsciiSignCodes, type);
            toClient_ = std::make_unique<ServerToClientConverter>(toClient, byteOrder_.get(), this,
                                                                  &buffer_, kAsciiSignCodes, type);
            break;
        }
    }
}

}  // namespace qel::conv
