// The converters: one object per direction and server type walks a parameter
// description and converts the data item by item.
//
//   ItemConverter                      the walk, bounds checks, text and binary items
//     ClientToServerConverter          (virtual base) ASCII servers, client -> server
//       EbcdicClientToServerConverter  zoned digits and shift codes of EBCDIC hosts
//     ServerToClientConverter          (virtual base) ASCII servers, server -> client
//       EbcdicServerToClientConverter
//
// A converter belongs to the session state that built it and lives until the next table
// selection. It reports failures and trace lines through a ConversionReport, which
// fills the call's error record and leaves the conversion.
#pragma once

#include <cstdint>
#include <string>

#include "byte_order.h"
#include "conv_buffer.h"
#include "conversion_report.h"
#include "qelmath/qelmath.h"
#include "tables/conv_table.h"

namespace qel::conv {

class ConvTrace;

// How one side marks zoned decimal digits: [0] zone of an unsigned digit, [1] zone of
// a positive last digit, [2] zone of a negative last digit.
struct SignCodes {
    unsigned char zone[3];
};
inline constexpr SignCodes kAsciiSignCodes{{0x30, 0x30, 0x70}};
inline constexpr SignCodes kEbcdicSignCodes{{0xF0, 0xC0, 0xD0}};

enum ServerType : std::uint8_t { kServerEbcdic = 0, kServerIntel = 1, kServerUnix = 2 };

class ItemConverter {
  public:
    virtual ~ItemConverter() = default;
    ItemConverter(const ItemConverter&) = delete;
    ItemConverter& operator=(const ItemConverter&) = delete;

    // Converts one parameter in this converter's direction. clientData and serverData
    // may be the same area: the conversion then runs through the scratch buffer.
    void convertParameter(const unsigned char* description, unsigned char* clientData,
                          unsigned char* serverData);

    void resetParameterNumber() { parmNumber_ = 0; }
    std::uint8_t serverType() const { return serverType_; }
    // 0 client to server, 1 server to client.
    virtual int direction() const = 0;

  protected:
    ItemConverter(const TableDescriptor* descriptor, const ByteOrder* byteOrder,
                  ConversionReport* report, ConvBuffer* scratch, SignCodes sourceCodes,
                  SignCodes targetCodes, std::uint8_t serverType, bool toServer);

    // The walk.
    void walk(int repetitions, int count);
    bool dispatch(unsigned char code);  // true when the entry is a data item
    void convertGroup();
    void convertCountItem();
    void skipEntries(int count);

    // Items whose conversion is the same in both directions.
    void convertText();
    void convertDbcs();
    void convertMixed();
    void convertBinary(const unsigned char* from, unsigned char* to);
    void copyItem();
    void convertCha8Bin4();
    void convertZonedItem(int isSigned);
    virtual void convertZoned(int isSigned, const unsigned char* from, unsigned char* to,
                              std::uint32_t length);

    // Items whose client form differs from the server form.
    virtual void binaryPicture() = 0;
    virtual void zonedPicture(int isSigned) = 0;
    virtual void packedPicture(unsigned char signNibble) = 0;
    virtual void binaryFloat() = 0;
    virtual void zonedFloat(int isSigned) = 0;
    virtual void packedFloat() = 0;

    // Text through the tables, `length` bytes from `from` to `to` (which may be the
    // same area).
    void translateSingle(const unsigned char* from, unsigned char* to, std::uint32_t length);
    void translateDouble(const unsigned char* from, unsigned char* to, std::uint32_t length);
    virtual void translateMixed(const unsigned char* from, unsigned char* to,
                                std::uint32_t length);

    // Preparation of the current entry: step, lengths, from and to, bounds.
    void prepareItem();
    void preparePicture();
    void prepareFloat();
    // from_/to_, the ends of the current item in this converter's direction (no virtual
    // call: it runs once per item).
    void setItemEnds() {
        if (toServer_) {
            from_ = clientPos_;
            to_ = serverPos_;
        } else {
            from_ = serverPos_;
            to_ = clientPos_;
        }
    }
    virtual void prepareFloatSides() = 0;
    void checkClientRoom(std::uint32_t length);
    void checkServerRoom(std::uint32_t length);

    // In-place conversion: copy between the caller's area and the scratch buffer.
    virtual void beforeWalk(unsigned char* area, std::uint32_t length) = 0;
    virtual void afterWalk(unsigned char* area, std::uint32_t length) = 0;

    // Errors. Each fills the call's error record and leaves the conversion.
    [[noreturn]] void failDescription();        // 7961 at the current entry
    [[noreturn]] void failValue();              // 7963 for the current item
    [[noreturn]] void failMath(int code);       // 7964 or 7965 for the current item
    [[noreturn]] void failInternal(int value);  // 7135
    std::string hexOffset(std::uint32_t offset) const;
    std::string clientFloatText() const;

    // Trace lines of the current item.
    void traceItem(unsigned char code);
    void traceDataItemLine(unsigned char code);

    // Math module call with the converter's two numeric descriptors.
    void callMath(const unsigned char* source, const NumericDescriptor& sourceDesc,
                  unsigned char* target, const NumericDescriptor& targetDesc);

    const TableDescriptor* descriptor_;
    const ByteOrder* byteOrder_;
    ConversionReport* report_;
    ConvBuffer* scratch_;
    ConvTrace* trace_ = nullptr;  // the report's trace, fetched once per parameter
    SignCodes sourceCodes_;
    SignCodes targetCodes_;
    std::uint8_t serverType_;
    bool toServer_;  // the direction, for the per-item code
    std::uint16_t parmNumber_ = 0;

    const unsigned char* descStart_ = nullptr;
    unsigned char* clientStart_ = nullptr;
    unsigned char* clientEnd_ = nullptr;
    unsigned char* serverStart_ = nullptr;
    unsigned char* serverEnd_ = nullptr;
    std::uint32_t parmLength_ = 0;
    const unsigned char* cursor_ = nullptr;
    unsigned char* clientPos_ = nullptr;
    unsigned char* serverPos_ = nullptr;
    std::uint32_t step_ = 0;
    std::uint32_t clientBytes_ = 0;
    std::uint32_t serverBytes_ = 0;
    std::uint16_t depth_ = 0;
    std::uint16_t endDepth_ = 0;  // depth of the walk that met DESC_END, 0 before
    // A nested walk met the end code: the walk at this depth stops too.
    bool endedBelow() const { return endDepth_ != 0 && endDepth_ != depth_; }
    const unsigned char* occursRef_ = nullptr;  // field reference of the latest count entry
    // Where the current item is read and written.
    const unsigned char* from_ = nullptr;
    unsigned char* to_ = nullptr;
    NumericDescriptor floatTarget_{};
    NumericDescriptor floatSource_{};
    unsigned char work_[20]{};
};

class ClientToServerConverter : public virtual ItemConverter {
  public:
    ClientToServerConverter(const TableDescriptor* descriptor, const ByteOrder* byteOrder,
                            ConversionReport* report, ConvBuffer* scratch,
                            SignCodes serverCodes, std::uint8_t serverType);
    int direction() const override { return 0; }

  protected:
    void binaryPicture() override;
    void zonedPicture(int isSigned) override;
    void packedPicture(unsigned char signNibble) override;
    void binaryFloat() override;
    void zonedFloat(int isSigned) override;
    void packedFloat() override;
    void prepareFloatSides() override;
    void beforeWalk(unsigned char* area, std::uint32_t length) override;
    void afterWalk(unsigned char* area, std::uint32_t length) override;
};

class ServerToClientConverter : public virtual ItemConverter {
  public:
    ServerToClientConverter(const TableDescriptor* descriptor, const ByteOrder* byteOrder,
                            ConversionReport* report, ConvBuffer* scratch,
                            SignCodes serverCodes, std::uint8_t serverType);
    int direction() const override { return 1; }

  protected:
    void binaryPicture() override;
    void zonedPicture(int isSigned) override;
    void packedPicture(unsigned char signNibble) override;
    void binaryFloat() override;
    void zonedFloat(int isSigned) override;
    void packedFloat() override;
    void prepareFloatSides() override;
    void beforeWalk(unsigned char* area, std::uint32_t length) override;
    void afterWalk(unsigned char* area, std::uint32_t length) override;
};

class EbcdicClientToServerConverter final : public ClientToServerConverter {
  public:
    EbcdicClientToServerConverter(const TableDescriptor* descriptor, const ByteOrder* byteOrder,
                                  ConversionReport* report, ConvBuffer* scratch);

  protected:
    void convertZoned(int isSigned, const unsigned char* from, unsigned char* to,
                      std::uint32_t length) override;
    void translateMixed(const unsigned char* from, unsigned char* to,
                        std::uint32_t length) override;
};

class EbcdicServerToClientConverter final : public ServerToClientConverter {
  public:
    EbcdicServerToClientConverter(const TableDescriptor* descriptor, const ByteOrder* byteOrder,
                                  ConversionReport* report, ConvBuffer* scratch);

  protected:
    void convertZoned(int isSigned, const unsigned char* from, unsigned char* to,
                      std::uint32_t length) override;
    void translateMixed(const unsigned char* from, unsigned char* to,
                        std::uint32_t length) override;
};

}  // namespace qel::conv
