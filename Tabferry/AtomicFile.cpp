#include "Tabferry/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace tabferry {

bool writeAtomically(const std::filesystem::path& target, std::string_view bytes) {
    std::string temporary = (target.parent_path() / ".tabferry-XXXXXX").string();
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        return false;
    bool ok = true;
    for (std::size_t written = 0; ok && written < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = false;
        } else {
            written += static_cast<std::size_t>(n);
        }
    }
    if (ok && ::fsync(fd) != 0)
        ok = false;
    if (::close(fd) != 0)
        ok = false;
    if (ok && std::rename(temporary.c_str(), target.c_str()) != 0)
        ok = false;
    // Only our own half-made temporary is removed; answer files stay for the application.
    if (!ok)
        ::unlink(temporary.c_str());
    return ok;
}

} // namespace tabferry
