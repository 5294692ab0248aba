// Code pages of the layout module: the names callers use ("1256", "0864", ...) and the
// ICU converters that turn their bytes into UTF-16 and back.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

struct UConverter;

namespace qel::kwlayout {

// The ICU converter name for a code page name given as decimal digits, leading zeros
// allowed; nothing for a name that is not one of the module's code pages.
std::optional<std::string_view> icuConverterName(std::string_view codePageName);

// An opened ICU converter for one code page. Characters a page cannot represent go out
// as the converter's fallback when it has one, else as the page's substitute character,
// so conversions only fail on resource errors.
class CodePage {
public:
    // Nothing when the name is unknown or ICU cannot open its converter.
    static std::optional<CodePage> open(std::string_view codePageName);

    // Bytes of this code page to UTF-16. Returns 0 or an errno value.
    int toUnicode(std::string_view bytes, std::u16string& text) const;
    // UTF-16 to bytes of this code page. Returns 0 or an errno value.
    int fromUnicode(std::u16string_view text, std::string& bytes) const;

    const std::string& name() const { return name_; }

private:
    struct Closer {
        void operator()(UConverter* converter) const;
    };
    CodePage(std::string name, UConverter* converter) : name_(std::move(name)), converter_(converter) {}

    std::string name_;
    std::unique_ptr<UConverter, Closer> converter_;
};

}  // namespace qel::kwlayout
