/*
 * Answers questions about a running process from Linux's /proc, keeping no state and reporting
 * failure as 0 or an empty path.
 */
#include "Platform/Linux/ProcessParent.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace kestrove::platform {

int parentProcessOf(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return 0;
    // The command name in parentheses may itself hold spaces and parentheses: read after the last ")".
    auto close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    char state = 0;
    int parent = 0;
    // For "7 (a) b) S 1 ..." the text after the last parenthesis is " S 1 ...", giving state S and
    // parent 1.
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2)
        return 0;
    return parent;
}

std::filesystem::path executableOf(int pid) {
    std::error_code error;
    auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    if (error)
        return {};
    std::string link = target.string();
    const std::string deleted = " (deleted)";
    // The strict comparison keeps the result from becoming empty.
    if (link.size() > deleted.size() && link.ends_with(deleted))
        link.erase(link.size() - deleted.size());
    return link;
}

} // namespace kestrove::platform
