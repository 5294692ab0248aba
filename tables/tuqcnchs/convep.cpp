// The table module's only export: CONVEP hands out the static table record. The record
// and its row arrays are constant data, so every call returns the same address and the
// same contents.
#include "platform/export.h"
#include "tables/conv_table.h"
#include "tuqcnchs_data.h"

namespace {

const ConvTable kTable = {
    {'T', 'U', 'Q', 'A', 'H', 'C', 'T', 'B'},
    {'t', 'u', 'q', 'c', 'n', 'c', 'h', 's'},
    {'0', '3', '/', '1', '3', '/', '0', '0'},
    {'A', '0', ' ', ' '},
    tuqcnchs::kClientToServerSingle,
    tuqcnchs::kServerToClientSingle,
    tuqcnchs::kClientToServerRowArray,
    tuqcnchs::kServerToClientRowArray,
    {0xFE, 0xFE},
    {0xFE, 0xFE},
    QEL_CODE_SET_INTEL,
    QEL_CODE_SET_EBCDIC,
    {0, 0, 0, 0, 0, 0},
};

}  // namespace

extern "C" QEL_EXPORT const ConvTable* CONVEP(void) {
    return &kTable;
}
