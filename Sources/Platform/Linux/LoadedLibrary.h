#pragma once

#include <dlfcn.h>
#include <mutex>

// A system library opened the first time one of its functions is needed rather than when the program
// starts, and kept for the life of the process, as a linked library would be.
namespace kestrove::platform::loaded_library {

// Points `function` at the library's symbol of that name; null when it has none.
template <typename Function> void bind(void* handle, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(handle, name));
}

// The library's functions, bound once per process by `bindAll(handle, functions)`. All or nothing:
// when the library cannot be opened or `bindAll` says one is missing, every function stays null.
template <typename Functions, typename BindAll> const Functions& once(const char* soname, BindAll bindAll) {
    static Functions loaded;
    static std::once_flag bound;
    std::call_once(bound, [&] {
        void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
        Functions found;
        if (handle && bindAll(handle, found)) {
            loaded = found;
        }
    });
    return loaded;
}

} // namespace kestrove::platform::loaded_library
