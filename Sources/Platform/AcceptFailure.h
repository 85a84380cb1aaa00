#pragma once

#include <cerrno>
#include <chrono>

namespace kestrove::platform {

// What a listener does when accept() fails, the same for every listener of the program.
enum class AcceptFailure {
    retry,          // interrupted, or the peer gave up first: try again at once
    nothingWaiting, // a non-blocking listener with no connection waiting
    // Out of descriptors or memory: the waiting connection keeps the listener ready, so trying again
    // at once would spin; wait acceptPause first, letting ended connections give theirs back.
    outOfResources,
    broken, // the listener itself is gone
};

inline constexpr std::chrono::milliseconds acceptPause{100};

inline AcceptFailure acceptFailure(int error) {
    switch (error) {
    case EINTR:
    case ECONNABORTED:
        return AcceptFailure::retry;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
        return AcceptFailure::nothingWaiting;
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
        return AcceptFailure::outOfResources;
    default:
        return AcceptFailure::broken;
    }
}

} // namespace kestrove::platform
