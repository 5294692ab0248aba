// The name of the machine, as a server names itself when no name is configured.
#pragma once

#include <string>

namespace qel::platform {

// The host name as the system gives it, or empty when the system cannot say.
std::string hostName();

}  // namespace qel::platform
