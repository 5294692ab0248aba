// Comparing names the way the run time does: letter case aside.
#pragma once

#include "common/text_compare.h"

namespace qel::api {

using common::equalsIgnoringCase;

}  // namespace qel::api
