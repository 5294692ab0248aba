// The four C entries of the layout module. Each turns the caller's arguments into a call
// on a LayoutObject; no exception leaves them and every failure is a result.
#include <cerrno>
#include <new>

#include "layout_object.h"
#include "platform/export.h"

using qel::kwlayout::LayoutObject;

extern "C" {

QEL_EXPORT void* m_create_layout(const char* localeName, const char* /*modifier*/) {
    if (localeName == nullptr) return nullptr;
    try {
        auto object = LayoutObject::create(localeName);
        return object ? new LayoutObject(std::move(*object)) : nullptr;
    } catch (...) {
        return nullptr;
    }
}

QEL_EXPORT int m_setvalues_layout(void* object, const LayoutValueRecord* values, int* index) {
    if (object == nullptr || values == nullptr) return EINVAL;
    try {
        return static_cast<LayoutObject*>(object)->setValues(values, index);
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    } catch (...) {
        return EIO;
    }
}

QEL_EXPORT int m_transform_layout(void* object, const void* input, size_t inputLength,
                                  void* output, size_t* outputLength, size_t* /*inputToOutput*/,
                                  size_t* /*outputToInput*/, unsigned char* /*properties*/,
                                  size_t* /*inputIndex*/) {
    if (object == nullptr) return EINVAL;
    // A null input resets the shaping state between items; no state outlives a call here.
    if (input == nullptr) {
        if (outputLength != nullptr) *outputLength = 0;
        return 0;
    }
    if (output == nullptr || outputLength == nullptr) return EINVAL;
    try {
        return static_cast<const LayoutObject*>(object)->transform(
            static_cast<const unsigned char*>(input), inputLength,
            static_cast<unsigned char*>(output), outputLength);
    } catch (const std::bad_alloc&) {
        return ENOMEM;
    } catch (...) {
        return EIO;
    }
}

QEL_EXPORT int m_destroy_layout(void* object) {
    if (object == nullptr) return EINVAL;
    delete static_cast<LayoutObject*>(object);
    return 0;
}

}  // extern "C"
