#include "local_tables.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bidi_layout.h"
#include "error_record.h"
#include "platform/whole_file.h"
#include "text_compare.h"
#include "trace_writer.h"

namespace qel::api {

namespace {

constexpr std::size_t kTableNameWidth = 8;
constexpr std::size_t kPathBufferSize = 256;  // CMGetFullPathName's buffer
constexpr int32_t kReasonNotFound = 7005;
constexpr int32_t kReasonCannotOpen = 7010;
constexpr int32_t kReasonBadTable = 7020;

// Remote code pages of bidirectional tables: the companion table that carries their
// single-byte tables ("NONE": the code page needs none), and the two code page names the
// layout objects get (local-to-remote: input A, output B; remote-to-local the reverse).
struct BidiCodePage {
    char remote[5];
    const char* companion;
    const char* nameA;
    const char* nameB;
};
constexpr BidiCodePage kBidiCodePages[] = {
    {"0420", "TUQS0420", "1256", "864"},  {"0424", "TUQCNHEB", "1255", "1255"},
    {"1256", "NONE", "1256", "1256"},     {"1255", "NONE", "1255", "1255"},
    {"1089", "TUQS1089", "1256", "864"},  {"0856", "TUQAXHEB", "1255", "1255"},
    {"0864", "NONE", "1256", "864"},      {"0862", "TUQO2HEB", "1255", "1255"},
};

std::string_view boundedName(const char* name) {
    return {name, strnlen(name, kTableNameWidth)};
}

// The file name of a table: the name without trailing blanks (its first character is
// kept) and ".CTB".
std::string tableFileName(std::string_view name) {
    std::size_t length = name.size();
    while (length > 1 && name[length - 1] == ' ') --length;
    return std::string(name.substr(0, length)) + QEL_CONV_TABLE_FILE_SUFFIX;
}

// Reads the first 672 bytes of table file `name` into the state's buffer. A file that
// is missing, cannot be read, is shorter than the layout or has another signature leaves
// the buffer as it was and sets err (the caller then tries the module).
bool readTableFile(std::string_view name, LocalConversionState& state, Cmcomp& err) {
    const std::string fileName = tableFileName(name);
    char path[kPathBufferSize] = {};
    if (CMGetFullPathName(fileName.c_str(), path) == 0) {
        // Not found is no error of its own: no error line.
        err.returnCode = QEL_RC_ERROR;
        err.reasonCode = kReasonNotFound;
        err.insertCount = 1;
        setInsert(err, 1, fileName);
        return false;
    }
    std::vector<unsigned char> bytes;
    if (platform::readWholeFile(path, bytes) != 0) {
        failWith(err, kReasonCannotOpen, {path});
        return false;
    }
    if (bytes.size() < sizeof(ConvTableFile) ||
        notCaseSenCompWLen(reinterpret_cast<const char*>(bytes.data()),
                           QEL_CONV_TABLE_FILE_SIGNATURE, 8) != 0) {
        failWith(err, kReasonBadTable, {path});
        return false;
    }
    std::memcpy(&state.tableFile, bytes.data(), sizeof(ConvTableFile));
    err.returnCode = QEL_RC_OK;
    return true;
}

uint32_t attributeWord(const char (&field)[8]) {
    char text[9];
    std::memcpy(text, field, 8);
    text[8] = '\0';
    unsigned long value = 0;
    std::sscanf(text, "%8lx", &value);
    return static_cast<uint32_t>(value);
}

// Destroys the layout objects of both directions; the first failure is reported.
WalkResult destroyLayouts(LocalConversionState& state) {
    const WalkResult first = destroyLayout(state.toRemote);
    const WalkResult second = destroyLayout(state.toLocal);
    return first != WalkResult::kOk ? first : second;
}

int32_t failLayout(LocalConversionState& state, std::string_view table, Cmcomp& err) {
    const ConvErrorDetail& detail = state.detail;
    return failWith(err, static_cast<int32_t>(WalkResult::kLayoutFailed),
                    {std::string_view(detail.functionName,
                                      strnlen(detail.functionName, sizeof detail.functionName)),
                     std::to_string(detail.functionResult), table});
}

int32_t useModule(const std::string& moduleName, LocalConversionState& state, Cmcomp& err) {
    void* entry = nullptr;
    if (loadModuleGetAddr(moduleName.c_str(), QEL_CONV_TABLE_ENTRY, &entry, &err) != 0 ||
        entry == nullptr) {
        return failWith(err, kReasonNotFound, {moduleName});
    }
    const ConvTable* table = reinterpret_cast<ConvTableEntry>(entry)();
    if (table == nullptr) return failWith(err, kReasonBadTable, {moduleName});
    TableDescriptor& toRemote = state.toRemote;
    TableDescriptor& toLocal = state.toLocal;
    toRemote.singleTable = table->clientToServerSingle;
    toRemote.doubleRows = table->clientToServerDouble;
    std::memcpy(toRemote.doubleSubstitute, table->clientToServerSubstitute, 2);
    toRemote.sourceType = static_cast<char>(table->clientCodeSet + 0x30);
    toRemote.targetType = static_cast<char>(table->serverCodeSet + 0x30);
    toLocal.singleTable = table->serverToClientSingle;
    toLocal.doubleRows = table->serverToClientDouble;
    std::memcpy(toLocal.doubleSubstitute, table->serverToClientSubstitute, 2);
    toLocal.sourceType = toRemote.targetType;
    toLocal.targetType = toRemote.sourceType;
    return QEL_RC_OK;
}

void useFileTables(LocalConversionState& state) {
    const ConvTableFile& file = state.tableFile;
    state.toRemote.singleTable = file.clientToServer;
    state.toLocal.singleTable = file.serverToClient;
    state.toRemote.doubleRows = state.toLocal.doubleRows = nullptr;
    state.toRemote.sourceType = state.toLocal.targetType = file.clientCodeSet;
    state.toRemote.targetType = state.toLocal.sourceType = file.serverCodeSet;
}

void finishSelection(LocalConversionState& state) {
    TableDescriptor& toRemote = state.toRemote;
    const char source = toRemote.sourceType;
    const char target = toRemote.targetType;
    const bool swapBinary = source != target && (source == '1' || target == '1');
    const bool swapHalves = source != target && (source == '2' || target == '2');
    for (TableDescriptor* d : {&state.toRemote, &state.toLocal}) {
        d->pad = d->targetType == '0' ? 0x40 : 0x20;
        d->swapBinary = swapBinary;
        d->swapHalves = swapHalves;
        d->hasSingle = toRemote.singleTable != nullptr;
        d->hasDouble = toRemote.doubleRows != nullptr;
    }
}

void makeCurrent(LocalConversionState& state, std::string_view name) {
    std::memset(state.currentTable, 0, sizeof state.currentTable);
    std::memcpy(state.currentTable, name.data(), name.size());
}

// A bidirectional table file: binds the layout, then either settles the table (its text
// needs the layout only) or says where its single-byte tables come from. Returns the
// result and sets `settled` when nothing more is to be loaded.
int32_t prepareBidirectional(LocalConversionState& state, std::string_view name,
                             std::string& moduleName, bool& fileTables, bool& settled,
                             Cmcomp& err) {
    const ConvTableFile file = state.tableFile;  // a companion is read into the buffer
    const BidiCodePage* row = nullptr;
    for (const BidiCodePage& entry : kBidiCodePages) {
        if (std::memcmp(file.serverSingleCodePage, entry.remote, 4) == 0) row = &entry;
    }
    if (row == nullptr) {
        // No companion and no code page names for this remote code page: the file's own
        // tables, without layout.
        traceText(TRACE_INFO, "Conversion table " + std::string(name) +
                                  ": remote code page " +
                                  std::string(file.serverSingleCodePage, 4) +
                                  " has no bidirectional layout, converted without it");
    } else {
        const int16_t kind = loadLayoutModule(file.clientSingleCodePage);
        state.toRemote.layoutKind = state.toLocal.layoutKind = kind;
        if (kind != kLayoutNone) {
            const uint32_t remote = attributeWord(file.serverLayout);
            const uint32_t local = attributeWord(file.clientLayout);
            state.toRemote.inLayout = state.toLocal.outLayout = local;
            state.toRemote.outLayout = state.toLocal.inLayout = remote;
            if (createLayout(state.toRemote, row->nameB, row->nameA) != WalkResult::kOk ||
                createLayout(state.toLocal, row->nameA, row->nameB) != WalkResult::kOk) {
                const ConvErrorDetail failed = state.detail;
                destroyLayouts(state);
                state.detail = failed;
                return failLayout(state, name, err);
            }
        }
    }

    if (std::memcmp(file.serverSingleCodePage, file.clientSingleCodePage, 4) == 0 ||
        (row != nullptr && std::strcmp(row->companion, "NONE") == 0)) {
        // The text needs the layout only: no table, no byte-order change.
        for (TableDescriptor* d : {&state.toRemote, &state.toLocal}) {
            d->swapBinary = d->swapHalves = d->hasSingle = d->hasDouble = 0;
            d->pad = 0x20;
        }
        settled = true;
        return QEL_RC_OK;
    }
    if (row != nullptr) {
        fileTables = readTableFile(row->companion, state, err);
        if (!fileTables) moduleName = row->companion;
    }
    return QEL_RC_OK;
}

}  // namespace

LocalConversionState& localConversionState() {
    static LocalConversionState state;
    return state;
}

bool isNoConversionName(const char* name) {
    const std::string_view n = boundedName(name);
    return equalsIgnoringCase(n, "NONE") || equalsIgnoringCase(n, "KW");
}

bool isBinaryName(const char* name) {
    return equalsIgnoringCase(boundedName(name), "BINARY");
}

bool isDefaultTableName(const char* name) {
    return name[0] == '*' || std::strncmp(name, "'*'", 3) == 0;
}

TableDescriptor& binaryDescriptor() {
    LocalConversionState& state = localConversionState();
    TableDescriptor& d = state.binary;
    d = TableDescriptor{};
    d.transformBefore = d.transformAfter = 1;
    d.swapBinary = d.swapHalves = 1;
    d.errorDetail = &state.detail;
    return d;
}

int32_t selectLocalTable(const char* requested, Cmcomp& err) {
    LocalConversionState& state = localConversionState();
    const std::string_view name = boundedName(requested);
    if (std::strcmp(state.currentTable, " ") != 0 && equalsIgnoringCase(boundedName(state.currentTable), name))
        return QEL_RC_OK;

    makeCurrent(state, " ");
    if (destroyLayouts(state) != WalkResult::kOk) {
        const ConvErrorDetail failed = state.detail;
        state.toRemote = state.toLocal = TableDescriptor{};
        state.detail = failed;
        return failLayout(state, name, err);
    }
    state.toRemote = state.toLocal = TableDescriptor{};
    state.toRemote.transformBefore = 1;
    state.toLocal.transformAfter = 1;
    state.toRemote.errorDetail = state.toLocal.errorDetail = &state.detail;

    std::string moduleName(name);
    bool fileTables = readTableFile(name, state, err);
    if (fileTables && state.tableFile.bidirectional == '1') {
        bool settled = false;
        if (const int32_t rc =
                prepareBidirectional(state, name, moduleName, fileTables, settled, err);
            rc != QEL_RC_OK)
            return rc;
        if (settled) {
            makeCurrent(state, name);
            return QEL_RC_OK;
        }
    }
    if (fileTables && state.tableFile.hasSingleTables != '1') fileTables = false;

    if (fileTables) {
        useFileTables(state);
    } else if (const int32_t rc = useModule(moduleName, state, err); rc != QEL_RC_OK) {
        // Layout objects of a table that could not be loaded do not stay behind.
        destroyLayouts(state);
        return rc;
    }
    finishSelection(state);
    makeCurrent(state, name);
    return QEL_RC_OK;
}

void forgetLocalConversionState() {
    LocalConversionState& state = localConversionState();
    destroyLayouts(state);
    state = LocalConversionState{};
}

}  // namespace qel::api
