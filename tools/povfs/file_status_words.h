// A file status of the library in words, for the program's messages.
#pragma once

#include <string>

namespace qel::povfs {

// "duplicate key (status 5)"; an unknown status is given by its number alone.
std::string fileStatusInWords(int status);

}  // namespace qel::povfs
