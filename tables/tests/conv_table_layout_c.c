/* Compiled as C: the shared layouts must have the same shape for C callers. */
#include "tables/conv_table.h"

size_t convTableSizeFromC(void) {
    return sizeof(ConvTable);
}
size_t tableDescriptorSizeFromC(void) {
    return sizeof(TableDescriptor);
}
size_t tableDescriptorTransformOffsetFromC(void) {
    return offsetof(TableDescriptor, transformEntry);
}
size_t convTableFileSizeFromC(void) {
    return sizeof(ConvTableFile);
}
