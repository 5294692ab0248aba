/* The layout services module: the interface the call API library expects from the module
 * "kwlayout" (file libkwlayout.so), which lays out bidirectional (Arabic and Hebrew) text
 * for the local conversion. The library loads the module by name, looks the four entries
 * up by name and calls them as described here; a module of your own that keeps this
 * interface can take the place of the one supplied.
 *
 * Usable from C and C++. Include this header on its own; qel40api.h does not include it. */
#ifndef QEL40API_LAYOUT_MODULE_H
#define QEL40API_LAYOUT_MODULE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Entry names. */
#define QEL_LAYOUT_CREATE_ENTRY "m_create_layout"
#define QEL_LAYOUT_SETVALUES_ENTRY "m_setvalues_layout"
#define QEL_LAYOUT_TRANSFORM_ENTRY "m_transform_layout"
#define QEL_LAYOUT_DESTROY_ENTRY "m_destroy_layout"

/* Locale names the library creates layout objects with: the code page after the dot is
 * the object's input and output code page until a values list names others. */
#define QEL_LAYOUT_LOCALE_ARABIC "Ar_AA.1256"
#define QEL_LAYOUT_LOCALE_HEBREW "Iw_IL.1255"

/* One entry of a values list: 16 bytes, natural alignment. A list ends with an entry
 * whose id is 0. */
typedef struct LayoutValueRecord {
    int32_t id;
    const void* value;
} LayoutValueRecord;

/* Attribute ids. For the five text attributes the value points to two int32_t: the value
 * for the input text, then the one for the output text. For the two code page ids it
 * points to a NUL-terminated code page name ("1256", "864", "1255", ...). */
enum {
    QEL_LAYOUT_ORIENTATION = 1,
    QEL_LAYOUT_TYPE_OF_TEXT = 4,
    QEL_LAYOUT_SWAPPING = 16,
    QEL_LAYOUT_NUMERALS = 32,
    QEL_LAYOUT_TEXT_SHAPING = 64,
    QEL_LAYOUT_OUTPUT_CODE_PAGE = 0x8000,
    QEL_LAYOUT_INPUT_CODE_PAGE = 0x40000
};

/* Attribute values. */
enum {
    QEL_LAYOUT_ORIENTATION_LTR = 1,
    QEL_LAYOUT_ORIENTATION_RTL = 2,
    QEL_LAYOUT_ORIENTATION_CONTEXTUAL = 5,

    QEL_LAYOUT_TEXT_VISUAL = 0x100,   /* characters stored in display order */
    QEL_LAYOUT_TEXT_IMPLICIT = 0x300, /* characters stored in logical (reading) order */

    QEL_LAYOUT_SWAPPING_NO = 0x10000,
    QEL_LAYOUT_SWAPPING_YES = 0x20000, /* mirrored characters such as ( and ) are swapped */

    QEL_LAYOUT_NUMERALS_NOMINAL = 0x100000,    /* European digits */
    QEL_LAYOUT_NUMERALS_NATIONAL = 0x200000,   /* Arabic-Indic digits */
    QEL_LAYOUT_NUMERALS_CONTEXTUAL = 0x300000, /* digits follow the preceding letters */

    QEL_LAYOUT_TEXT_SHAPED = 0x1000000,  /* letters in their contextual presentation forms */
    QEL_LAYOUT_TEXT_NOMINAL = 0x2000000, /* letters in their base (unshaped) forms */
    QEL_LAYOUT_TEXT_INITIAL = 0x3000000,
    QEL_LAYOUT_TEXT_MIDDLE = 0x4000000,
    QEL_LAYOUT_TEXT_FINAL = 0x5000000,
    QEL_LAYOUT_TEXT_ISOLATED = 0x6000000
};

/* Result of m_transform_layout that the library also takes as success. */
enum { QEL_LAYOUT_TRANSFORM_DONE = 100 };

/* m_create_layout(locale name, modifier): the modifier is null. Null result: failure. */
typedef void* (*LayoutCreateFn)(const char* localeName, const char* modifier);

/* m_setvalues_layout(object, values list, index): 0 success; otherwise failure, with
 * *index set to the position of the entry refused. */
typedef int (*LayoutSetValuesFn)(void* object, const LayoutValueRecord* values, int* index);

/* m_transform_layout(object, input, input length, output area, output length, four more):
 * *outputLength is the area's size on entry (the item's length) and the bytes produced
 * on return. The library passes null for the four last arguments. A null input with a
 * length resets the object's shaping state and produces nothing. 0 (or 100) success. */
typedef int (*LayoutTransformFn)(void* object, const void* input, size_t inputLength, void* output,
                                 size_t* outputLength, size_t* inputToOutput,
                                 size_t* outputToInput, unsigned char* properties,
                                 size_t* inputIndex);

/* m_destroy_layout(object): 0 success. */
typedef int (*LayoutDestroyFn)(void* object);

#ifdef __cplusplus
} /* extern "C" */
static_assert(sizeof(LayoutValueRecord) == 16 && offsetof(LayoutValueRecord, value) == 8,
              "LayoutValueRecord layout");
#endif

#endif /* QEL40API_LAYOUT_MODULE_H */
