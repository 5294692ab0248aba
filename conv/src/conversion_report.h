// What a converter needs from the driver while it walks a parameter: a way to fail with
// a reason and inserts, the conversion trace, and the names that inserts and the trace
// header carry. The per-session state implements it; converters see nothing else of it.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace qel::conv {

class ConvTrace;

class ConversionReport {
  public:
    // Thrown once the failure is recorded; the exported entries catch it.
    struct Failure {};

    // Records the failure and leaves the conversion.
    [[noreturn]] void fail(int reason, std::initializer_list<std::string_view> inserts) {
        record(reason, inserts);
        throw Failure{};
    }
    // Fills the call's error record (return code 8, reason, inserts cut to 71
    // characters) without leaving: for failures that are set aside.
    virtual void record(int reason, std::initializer_list<std::string_view> inserts) = 0;
    // The conversion trace, null while it is off.
    virtual ConvTrace* trace() const = 0;
    virtual const std::string& programName() const = 0;
    virtual const std::string& tableName() const = 0;

  protected:
    ConversionReport() = default;
    ~ConversionReport() = default;
    ConversionReport(const ConversionReport&) = default;
    ConversionReport& operator=(const ConversionReport&) = default;
};

}  // namespace qel::conv
