#pragma once

// Shared by the fuzz targets: the platform's services, a private scratch folder for the process and
// byte helpers. Each target includes it from its one file.

#include "Platform/Services.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>

namespace kestrove::fuzz {

// The machine's own capabilities, made at the first use: the targets run over them as the program
// does, handed to what they call.
inline const platform::Services& services() {
    static const platform::Services machine = platform::makeLinuxServices();
    return machine;
}

// Created on first use, removed when the process ends normally.
inline const std::filesystem::path& scratchFolder() {
    struct Folder {
        std::filesystem::path path;
        Folder() {
            std::string pattern = (std::filesystem::temp_directory_path() / "kestrove-fuzz-XXXXXX").string();
            if (!mkdtemp(pattern.data())) {
                std::abort();
            }
            path = pattern;
        }
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static Folder folder;
    return folder.path;
}

inline void writeFile(const std::filesystem::path& file, const std::uint8_t* data, std::size_t size) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::abort();
    }
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n <= 0) {
            std::abort();
        }
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
}

inline std::string_view textOf(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// A property the target checks; a violation is a finding like a crash.
inline void check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

} // namespace kestrove::fuzz
