#pragma once

#include <dlfcn.h>

namespace kestrove::testing {

// Whether this process has loaded the shared library, asked without loading it.
inline bool libraryLoaded(const char* name) {
    void* handle = ::dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
    if (handle) {
        ::dlclose(handle);
    }
    return handle != nullptr;
}

} // namespace kestrove::testing
