// The sign-on user exit: loaded once per process, asked for a user id and password, its
// last successful answer remembered for the process.
#pragma once

#include <cstdint>
#include <string>

#include "qel40api.h"

namespace qel::api {

// The exit's module name: QELUEXIT, or the default name when that is unset.
std::string signOnExitName();

// Back to the state of a fresh process: the exit is looked up again at the next call and
// the remembered answer is wiped. For tests.
void forgetSignOnState();

}  // namespace qel::api
