// Code page data of the simplified Chinese table module: ASCII/GB2312 on the client,
// EBCDIC with bracketed double bytes on the server. Defined in the generated
// tuqcnchs_data.cpp.
#pragma once

#include "tables/conv_table.h"

namespace tuqcnchs {

extern const unsigned char kClientToServerSingle[256];
extern const unsigned char kServerToClientSingle[256];
extern const ConvDoubleRow* const kClientToServerRowArray[256];
extern const ConvDoubleRow* const kServerToClientRowArray[256];

}  // namespace tuqcnchs
