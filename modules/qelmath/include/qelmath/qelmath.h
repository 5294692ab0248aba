/* The math module qelmath: converts between binary floating point and the numeric item
 * forms of the client (little-endian binary, ASCII zoned decimal, packed decimal) with
 * a given number of decimal places. */
#ifndef QELMATH_QELMATH_H
#define QELMATH_QELMATH_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Types of a numeric descriptor: the item types of the parameter descriptions, plus
 * the floating-point value. */
#define QEL_NUMERIC_BIN 1
#define QEL_NUMERIC_FLOAT 4 /* length 4: single precision, 8: double precision */
#define QEL_NUMERIC_NUM 6
#define QEL_NUMERIC_NUMC 7
#define QEL_NUMERIC_PACK 8
#define QEL_NUMERIC_PACF 9

/* Results of XRAFLSET. */
#define QEL_MATH_OK 0
#define QEL_MATH_INVALID 8   /* a descriptor, a length or the source data is not valid */
#define QEL_MATH_OVERFLOW 12 /* the target cannot hold the value */

/* Ten bytes describing one side of a conversion. The last two bytes are not read. */
#pragma pack(push, 1)
typedef struct NumericDescriptor {
    int32_t length;        /* item length in bytes */
    int16_t type;          /* QEL_NUMERIC_... */
    int16_t decimalPlaces; /* of the numeric item (a floating-point side ignores it) */
    unsigned char unused[2];
} NumericDescriptor;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(NumericDescriptor) == 10, "NumericDescriptor size");
static_assert(offsetof(NumericDescriptor, type) == 4, "NumericDescriptor layout");
static_assert(offsetof(NumericDescriptor, decimalPlaces) == 6, "NumericDescriptor layout");
#else
_Static_assert(sizeof(NumericDescriptor) == 10, "NumericDescriptor size");
#endif

/* Converts the source item into the target item, writing exactly the target length.
 * One side is a floating-point value, the other a numeric item whose decimal places
 * apply; values are rounded half away from zero. Returns QEL_MATH_OK,
 * QEL_MATH_OVERFLOW (target not written) or QEL_MATH_INVALID (target not written). */
int32_t XRAFLSET(const void* source, const NumericDescriptor* sourceDescriptor, void* target,
                 const NumericDescriptor* targetDescriptor);

#ifdef __cplusplus
}
#endif

#endif /* QELMATH_QELMATH_H */
