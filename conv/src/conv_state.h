// Per-session state of the conversion driver: the selected table with its two
// direction descriptors, the converter pair built for it, the scratch buffer and the
// conversion trace. Created on the first call of a session, deleted at its end; it
// lives behind the session block's convState pointer.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "byte_order.h"
#include "conv_buffer.h"
#include "conv_trace.h"
#include "conversion_report.h"
#include "item_converter.h"
#include "tables/conv_table.h"

struct Cmcomp;

namespace qel::conv {

enum TraceMode : std::uint8_t {
    kTraceOff = 0,
    kTraceLevel1 = 1,
    kTraceLevel2 = 2,
    kTraceOneProgram = 3,
    kTraceAllPrograms = 4,
};

class ConvState final : public ConversionReport {
  public:
    static constexpr std::string_view kDumpFileName = "qeldump.out";

    ConvState();
    ~ConvState();
    ConvState(const ConvState&) = delete;
    ConvState& operator=(const ConvState&) = delete;

    // Makes the named table current (name is the caller's field of at most 8 characters
    // plus NUL; asking for the default table writes the default name into it).
    void selectTable(char* name);

    void record(int reason, std::initializer_list<std::string_view> inserts) override;

    void setErrorRecord(Cmcomp* err) { err_ = err; }
    Cmcomp* errorRecord() const { return err_; }
    bool active() const { return active_; }
    ItemConverter* toServer() const { return toServer_.get(); }
    ItemConverter* toClient() const { return toClient_.get(); }
    const std::string& tableName() const override { return tableName_; }
    const std::string& programName() const override { return programName_; }
    void setProgramName(const char* name);
    ConvTrace* trace() const override { return trace_.get(); }
    TraceMode traceMode() const { return traceMode_; }
    const std::string& dumpProgram() const { return dumpProgram_; }
    ConvBuffer& buffer() { return buffer_; }

    // Switches the trace on or off for the program now recorded (one-program mode).
    void followProgram();
    // Writes the error of the current record to the conversion trace when it is on.
    void traceErrorLine();

  private:
    void readTraceOptions();
    void evaluateTrace();
    void clearDescriptor(TableDescriptor& d);
    bool loadTableFile(const std::string& name);
    void loadTableModule(const std::string& name);
    void buildConverters(const TableDescriptor* toServer, const TableDescriptor* toClient);

    TableDescriptor descriptors_[3]{};  // client->server, server->client, BINARY/PICTURE
    ConvTableFile tableFile_{};
    std::string defaultTableName_;
    std::unique_ptr<ByteOrder> byteOrder_;  // shared by the pair
    std::unique_ptr<ItemConverter> toServer_;
    std::unique_ptr<ItemConverter> toClient_;
    Cmcomp* err_ = nullptr;
    bool active_ = false;
    std::string tableName_;
    ConvBuffer buffer_;
    std::unique_ptr<ConvTrace> trace_;
    TraceMode traceMode_ = kTraceOff;
    std::string dumpProgram_;
    std::string programName_;
};

}  // namespace qel::conv
