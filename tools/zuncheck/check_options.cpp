/*
 * Sets one flag for each recognised dash option, and notes whether any was seen.
 */
#include "check_options.h"

namespace qel::zuncheck {

CheckOptions parseCheckOptions(std::span<const char* const> arguments) {
    CheckOptions options;
    for (const char* argument : arguments) {
        // Null entries are skipped, and so are arguments without a leading '-'. argument[1] is
        // read only after a '-', so a bare "-" reads its terminator and matches no case.
        if (argument == nullptr || argument[0] != '-') continue;
        bool* flag = nullptr;
        switch (argument[1]) {
            case 'z': case 'Z': flag = &options.zolt; break;
            case 'n': case 'N': flag = &options.nex; break;
            case 'o': case 'O': flag = &options.oracle; break;
            case 'b': case 'B': flag = &options.btrieve; break;
            case 'h': case 'H': flag = &options.help; break;
            default: break;
        }
        if (flag == nullptr) continue;
        *flag = true;
        options.any = true;
    }
    return options;
}

}  // namespace qel::zuncheck
