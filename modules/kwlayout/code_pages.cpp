/*
 * Maps numeric code-page names to ICU converters for a fixed set of Arabic and Hebrew pages, and
 * converts between their bytes and UTF-16. icuConverterName accepts digits only and ignores
 * leading zeros, so "0420" and "420" both reach ibm-420. CodePage::open turns that name into an
 * ICU converter with fallbacks enabled, owned through a closer that calls ucnv_close. toUnicode
 * and fromUnicode clear their output first, return 0 on success or on empty input, and return
 * errnoForIcu's value when ICU fails.
 */
#include "code_pages.h"

#include <unicode/ucnv.h>

#include <array>
#include <cerrno>
#include <utility>

#include "icu_result.h"

namespace qel::kwlayout {

namespace {

struct CodePageEntry {
    std::string_view number;
    std::string_view converter;
};

// The Arabic and Hebrew code pages the local conversion lays out, both sides.
constexpr std::array kCodePages{
    CodePageEntry{"420", "ibm-420"},        // Arabic
    CodePageEntry{"424", "ibm-424"},        // Hebrew
    CodePageEntry{"856", "ibm-856"},        // Hebrew
    CodePageEntry{"862", "ibm-862"},        // Hebrew
    CodePageEntry{"864", "ibm-864"},        // Arabic
    CodePageEntry{"1089", "ibm-1089"},      // Arabic (ISO 8859-6)
    CodePageEntry{"1255", "windows-1255"},  // Hebrew
    CodePageEntry{"1256", "windows-1256"},  // Arabic
};

}  // namespace

std::optional<std::string_view> icuConverterName(std::string_view codePageName) {
    if (codePageName.empty() || codePageName.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    const auto firstSignificant = codePageName.find_first_not_of('0');
    // An all-zero name such as "0000" has no significant digit and is refused.
    if (firstSignificant == std::string_view::npos) return std::nullopt;
    codePageName.remove_prefix(firstSignificant);
    for (const auto& entry : kCodePages)
        if (entry.number == codePageName) return entry.converter;
    return std::nullopt;
}

void CodePage::Closer::operator()(UConverter* converter) const { ucnv_close(converter); }

std::optional<CodePage> CodePage::open(std::string_view codePageName) {
    const auto converterName = icuConverterName(codePageName);
    if (!converterName) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // The view is copied into a std::string because ucnv_open needs a zero-terminated name.
    UConverter* converter = ucnv_open(std::string(*converterName).c_str(), &status);
    if (U_FAILURE(status)) return std::nullopt;
    // Pages that hold only presentation forms (864) take a letter's nearest form instead
    // of the substitute, and 864's missing final and medial forms their nearest glyph.
    ucnv_setFallback(converter, true);
    // The stored name keeps any leading zeros it was given.
    return CodePage(std::string(codePageName), converter);
}

int CodePage::toUnicode(std::string_view bytes, std::u16string& text) const {
    text.clear();
    if (bytes.empty()) return 0;
    // Single-byte pages give one unit a byte; the preflight covers any other page.
    text.resize(bytes.size());
    UErrorCode status = U_ZERO_ERROR;
    auto length = ucnv_toUChars(converter_.get(), text.data(), static_cast<int32_t>(text.size()),
                                bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    // ICU returns the needed length when the buffer is short or left unterminated; the second call
    // gets that length plus one unit, so the output fits with its terminator.
    if (status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING) {
        text.resize(static_cast<std::size_t>(length) + 1);
        status = U_ZERO_ERROR;
        length = ucnv_toUChars(converter_.get(), text.data(), static_cast<int32_t>(text.size()),
                               bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    }
    if (U_FAILURE(status)) return errnoForIcu(status);
    // Trims the buffer to the units actually written, which drops the terminator.
    text.resize(static_cast<std::size_t>(length));
    return 0;
}

int CodePage::fromUnicode(std::u16string_view text, std::string& bytes) const {
    bytes.clear();
    if (text.empty()) return 0;
    // Sized for the page's largest character for every UTF-16 unit, plus one, so a single call
    // always has room: 10 units on a single-byte page give 11 bytes.
    bytes.resize(text.size() * static_cast<std::size_t>(ucnv_getMaxCharSize(converter_.get())) + 1);
    UErrorCode status = U_ZERO_ERROR;
    const auto length =
        ucnv_fromUChars(converter_.get(), bytes.data(), static_cast<int32_t>(bytes.size()),
                        text.data(), static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) return errnoForIcu(status);
    // Trims the buffer to the bytes actually written.
    bytes.resize(static_cast<std::size_t>(length));
    return 0;
}

}  // namespace qel::kwlayout
