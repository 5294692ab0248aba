#include "tables/conv_table.h"

#include <gtest/gtest.h>

extern "C" {
size_t convTableSizeFromC(void);
size_t tableDescriptorSizeFromC(void);
size_t tableDescriptorTransformOffsetFromC(void);
size_t convTableFileSizeFromC(void);
}

// A C caller and a C++ caller must see the same records (the call API library is
// used from both).
TEST(ConvTableLayout, SameShapeInCAndCpp) {
    EXPECT_EQ(convTableSizeFromC(), sizeof(ConvTable));
    EXPECT_EQ(tableDescriptorSizeFromC(), sizeof(TableDescriptor));
    EXPECT_EQ(tableDescriptorTransformOffsetFromC(), offsetof(TableDescriptor, transformEntry));
    EXPECT_EQ(convTableFileSizeFromC(), size_t{QEL_CONV_TABLE_FILE_SIZE});
}
