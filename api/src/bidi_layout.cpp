/*
 * Binds the bidirectional layout module's four entries and drives layout objects for table
 * descriptors. loadLayoutModule looks up every entry, stores them for the process only when all
 * four were found, and chooses Arabic or Hebrew from the local code page. createLayout then
 * creates an object of the descriptor's kind, sets the input and output attributes that
 * layoutValuesOf derives, and stores the transform entry in the descriptor. destroyLayout releases
 * the object and clears both descriptor fields. createLayout calls the stored entries unchecked,
 * so it depends on a successful loadLayoutModule first.
 */
#include "bidi_layout.h"

#include <cstring>
#include <string>
#include <type_traits>

#include "platform/module_loader.h"
#include "qel40api/layout_module.h"
#include "trace_writer.h"

namespace qel::api {

namespace {

constexpr const char* kLayoutModuleName = "kwlayout";

// The entries of the layout module, found at the first bidirectional table. The module
// stays loaded; the entries are looked up again at every such table load.
struct LayoutEntries {
    LayoutCreateFn create = nullptr;
    LayoutSetValuesFn setValues = nullptr;
    LayoutTransformFn transform = nullptr;
    LayoutDestroyFn destroy = nullptr;
};
LayoutEntries& layoutEntries() {
    static LayoutEntries entries;
    return entries;
}

static_assert(std::is_same_v<LayoutTransformFn, ConvLayoutTransform>,
              "the descriptor keeps the module's transform entry");

// Returns the entry's address or null. Only the first missing entry of a load writes the trace
// line, because complete is cleared after it.
void* lookUp(const char* entry, bool& complete) {
    const platform::ModuleLookup found = platform::loadModuleEntry(kLayoutModuleName, entry);
    if (found.address == nullptr && complete) {
        // Not an error: bidirectional tables then convert without layout.
        traceText(TRACE_INFO, std::string("Layout module ") + kLayoutModuleName +
                                  " not used, text is converted without layout: " +
                                  found.loaderMessage);
        complete = false;
    }
    return found.address;
}

}  // namespace

// All four lookups run even after one fails. The stored entries are replaced only when all four
// were found, so a failed load leaves earlier entries in place. Returns kLayoutNone on failure or
// when the code page is neither "1256" nor "1255".
int16_t loadLayoutModule(const char (&localCodePage)[4]) {
    bool complete = true;
    LayoutEntries found;
    found.create = reinterpret_cast<LayoutCreateFn>(lookUp(QEL_LAYOUT_CREATE_ENTRY, complete));
    found.setValues =
        reinterpret_cast<LayoutSetValuesFn>(lookUp(QEL_LAYOUT_SETVALUES_ENTRY, complete));
    found.transform =
        reinterpret_cast<LayoutTransformFn>(lookUp(QEL_LAYOUT_TRANSFORM_ENTRY, complete));
    found.destroy = reinterpret_cast<LayoutDestroyFn>(lookUp(QEL_LAYOUT_DESTROY_ENTRY, complete));
    if (!complete) return kLayoutNone;
    layoutEntries() = found;
    if (std::memcmp(localCodePage, "1256", 4) == 0) return kLayoutArabic;
    if (std::memcmp(localCodePage, "1255", 4) == 0) return kLayoutHebrew;
    return kLayoutNone;
}

// Splits a packed attribute word into five values, in the order of kIds in createLayout. Example:
// 0x01012010 gives text type 1 (visual), orientation 1 (right to left), numerals 2 (national),
// swapping 0 (no) and shaping 0x10 (nominal).
std::array<int32_t, 5> layoutValuesOf(uint32_t attributes) {
    const uint32_t textType = (attributes >> 24) & 0xF;
    const uint32_t orientation = (attributes >> 16) & 0xF;
    const uint32_t numerals = (attributes >> 12) & 0xF;
    const uint32_t swapping = (attributes >> 8) & 0xF;
    const uint32_t shaping = attributes & 0xFF;

    std::array<int32_t, 5> values{};
    values[0] = textType != 0 ? QEL_LAYOUT_TEXT_VISUAL : QEL_LAYOUT_TEXT_IMPLICIT;
    values[1] = orientation == 0   ? QEL_LAYOUT_ORIENTATION_LTR
                : orientation == 1 ? QEL_LAYOUT_ORIENTATION_RTL
                                   : QEL_LAYOUT_ORIENTATION_CONTEXTUAL;
    // Numerals 1 and 3 both mean contextual; 0 and any value above 3 fall to nominal.
    values[2] = numerals == 2                    ? QEL_LAYOUT_NUMERALS_NATIONAL
                : numerals == 1 || numerals == 3 ? QEL_LAYOUT_NUMERALS_CONTEXTUAL
                                                 : QEL_LAYOUT_NUMERALS_NOMINAL;
    values[3] = swapping != 0 ? QEL_LAYOUT_SWAPPING_YES : QEL_LAYOUT_SWAPPING_NO;
    switch (shaping) {
        case 0x10: values[4] = QEL_LAYOUT_TEXT_NOMINAL; break;
        case 0x11: values[4] = QEL_LAYOUT_TEXT_INITIAL; break;
        case 0x12: values[4] = QEL_LAYOUT_TEXT_MIDDLE; break;
        case 0x13: values[4] = QEL_LAYOUT_TEXT_FINAL; break;
        case 0x14: values[4] = QEL_LAYOUT_TEXT_ISOLATED; break;
        // Any shaping byte outside 0x10..0x14, zero included, means shaped text.
        default: values[4] = QEL_LAYOUT_TEXT_SHAPED; break;
    }
    return values;
}

WalkResult createLayout(TableDescriptor& descriptor, const char* firstName,
                        const char* secondName) {
    const LayoutEntries& entries = layoutEntries();
    const bool arabic = descriptor.layoutKind == kLayoutArabic;
    void* object =
        entries.create(arabic ? QEL_LAYOUT_LOCALE_ARABIC : QEL_LAYOUT_LOCALE_HEBREW, nullptr);
    if (object == nullptr) {
        recordStepFailure(descriptor, QEL_LAYOUT_CREATE_ENTRY, 0);
        return WalkResult::kLayoutFailed;
    }
    descriptor.layoutObject = object;

    static constexpr int32_t kIds[5] = {QEL_LAYOUT_TYPE_OF_TEXT, QEL_LAYOUT_ORIENTATION,
                                        QEL_LAYOUT_NUMERALS, QEL_LAYOUT_SWAPPING,
                                        QEL_LAYOUT_TEXT_SHAPING};
    const std::array<int32_t, 5> in = layoutValuesOf(descriptor.inLayout);
    const std::array<int32_t, 5> out = layoutValuesOf(descriptor.outLayout);
    // Each record points into pairs, so pairs must live until setValues returns. Each pair holds
    // the input value first, then the output value.
    int32_t pairs[5][2];
    // Eight records hold the five attributes, the two Arabic code pages and the terminating entry
    // with id 0.
    LayoutValueRecord list[8] = {};
    int n = 0;
    for (int i = 0; i < 5; ++i) {
        pairs[i][0] = in[i];
        pairs[i][1] = out[i];
        list[n++] = {kIds[i], pairs[i]};
    }
    if (arabic) {
        // For Arabic, secondName is the input code page and firstName the output one. Hebrew
        // objects keep the code page given by their locale name.
        list[n++] = {QEL_LAYOUT_INPUT_CODE_PAGE, secondName};
        list[n++] = {QEL_LAYOUT_OUTPUT_CODE_PAGE, firstName};
    }
    list[n] = {0, nullptr};

    int index = 0;
    // On refusal the object is destroyed before the failure is recorded, which leaves layoutObject
    // null.
    if (const int result = entries.setValues(object, list, &index); result != 0) {
        destroyLayout(descriptor);
        recordStepFailure(descriptor, QEL_LAYOUT_SETVALUES_ENTRY, result);
        return WalkResult::kLayoutFailed;
    }
    // The transform entry is set only after every value was accepted.
    descriptor.transformEntry = entries.transform;
    return WalkResult::kOk;
}

WalkResult destroyLayout(TableDescriptor& descriptor) {
    void* object = descriptor.layoutObject;
    // A descriptor without an object counts as success, so a second call changes nothing.
    if (object == nullptr) return WalkResult::kOk;
    // Both fields are cleared before the destroy call, so even a failed destroy leaves the
    // descriptor without an object.
    descriptor.layoutObject = nullptr;
    descriptor.transformEntry = nullptr;
    if (const int result = layoutEntries().destroy(object); result != 0) {
        recordStepFailure(descriptor, QEL_LAYOUT_DESTROY_ENTRY, result);
        return WalkResult::kLayoutFailed;
    }
    return WalkResult::kOk;
}

}  // namespace qel::api
