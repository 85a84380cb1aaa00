#include "KestroveCore/HostExpression.h"

namespace kestrove {

std::string hostExpression(std::string_view column) {
    std::string out(kHostExpression);
    if (column == "url") {
        return out;
    }
    // Every "url" in the expression is the column reference; none is part of another word.
    std::string replaced;
    for (std::size_t at = 0; at < out.size();) {
        if (out.compare(at, 3, "url") == 0) {
            replaced += column;
            at += 3;
        } else {
            replaced += out[at++];
        }
    }
    return replaced;
}

} // namespace kestrove
