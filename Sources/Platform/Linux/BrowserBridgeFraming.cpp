/*
 * Moves length-prefixed messages over a file descriptor and judges their text as a separate step.
 * readFrame and writeFrame deal only in bytes and sizes, through readFully and writeFully, which
 * absorb short transfers and interrupted calls. isMessage and parseMessage look at the payload
 * afterwards, so a frame read with status message may still hold text they turn down. No state is
 * kept between calls: readFrame takes the next byte of the stream as the start of a length.
 */
#include "Platform/Linux/BrowserBridgeFraming.h"

#include "Platform/JsonText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrove::platform::bridge {

namespace {

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// Waits until the stream has something to read or the deadline passed.
bool waitReadable(int fd, const Deadline& deadline) {
    // The time left is worked out anew on each turn, so interrupted polls do not stretch the
    // deadline. The deadline must hold a value here; readFully tests that first.
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            *deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        // The cap keeps the count within an int. A poll that runs out returns 0 and the loop goes
        // round: a deadline 150 s away is waited for as 60, 60 and 30 s.
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

// Reads exactly size bytes; returns how many were read before the end of the stream.
std::size_t readFully(int fd, char* buffer, std::size_t size, bool& failed, const Deadline& deadline) {
    std::size_t done = 0;
    while (done < size) {
        // Waiting before each read holds a peer that sends byte by byte to one deadline for the
        // whole. Without a deadline the read itself blocks.
        if (deadline && !waitReadable(fd, deadline)) {
            failed = true;
            return done;
        }
        ssize_t n = ::read(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            failed = true;
            return done;
        }
        // The end of the stream is no failure: failed stays false and the short count tells the
        // caller.
        if (n == 0)
            return done;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// After false, part of the data may already be sent, so the stream no longer stands between
// frames.
bool writeFully(int fd, const char* data, std::size_t size) {
    struct stat info {};
    // send works only on sockets, while stdout may be a pipe, so the kind of descriptor picks the
    // call.
    const bool socket = ::fstat(fd, &info) == 0 && S_ISSOCK(info.st_mode);
    while (size > 0) {
        // A socket whose peer went away must not raise SIGPIPE.
        ssize_t n = socket ? ::send(fd, data, size, MSG_NOSIGNAL) : ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The lead byte gives the number of bytes to follow and the top bits, and each following byte adds
// six more: E2 82 AC goes from 0x2 to 0x82 to 0x20AC. Empty text passes.
bool validUTF8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        std::uint32_t point = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            point = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            point = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            point = c & 0x07;
        } else {
            return false;
        }
        // The last byte of the sequence sits at i + extra and must exist before the loop reads it.
        if (i + extra >= text.size())
            return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            point = (point << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and points past Unicode are not UTF-8.
        static constexpr std::uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        // The table is indexed by extra: C0 80 decodes to 0, below the 0x80 that two bytes must
        // reach.
        if (point < smallest[extra] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// Looks no further than the first character after JSON whitespace; whether the object is well
// formed is left to the parser.
bool startsWithObject(std::string_view payload) {
    const std::size_t first = payload.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && payload[first] == '{';
}

} // namespace

Frame readFrame(int fd, std::size_t limit, std::optional<std::chrono::steady_clock::time_point> deadline) {
    Frame frame;
    char header[4];
    bool failed = false;
    const std::size_t got = readFully(fd, header, sizeof header, failed, deadline);
    if (failed) {
        frame.status = ReadStatus::failed;
        return frame;
    }
    // Only a stream that stops before the first header byte ended cleanly; one to three bytes are
    // a cut frame.
    if (got == 0) {
        frame.status = ReadStatus::end;
        return frame;
    }
    if (got < sizeof header) {
        frame.status = ReadStatus::truncated;
        return frame;
    }
    std::memcpy(&frame.announced, header, sizeof header);
    // The body stays unread in the stream, so another readFrame would take its first bytes for a
    // length. A length equal to the limit passes.
    if (frame.announced > limit) {
        frame.status = ReadStatus::tooLong;
        return frame;
    }
    frame.payload.resize(frame.announced);
    // A length of zero reads nothing and gives a message with an empty payload, which isMessage
    // refuses.
    const std::size_t body = readFully(fd, frame.payload.data(), frame.announced, failed, deadline);
    if (failed) {
        frame.status = ReadStatus::failed;
    } else if (body < frame.announced) {
        frame.status = ReadStatus::truncated;
    } else {
        frame.status = ReadStatus::message;
        return frame;
    }
    // A partial body is dropped, while announced keeps the length the peer gave.
    frame.payload.clear();
    return frame;
}

bool writeFrame(int fd, std::string_view payload, std::size_t limit) {
    if (payload.size() > limit)
        return false;
    // The limit must fit in 32 bits for this cast to keep the size, as both frame limits in the
    // header do.
    const auto length = static_cast<std::uint32_t>(payload.size());
    std::string frame(sizeof length + payload.size(), '\0');
    std::memcpy(frame.data(), &length, sizeof length);
    std::memcpy(frame.data() + sizeof length, payload.data(), payload.size());
    return writeFully(fd, frame.data(), frame.size());
}

// The checks run left to right, so the full grammar check sees only text that passed the others.
// It also refuses anything but whitespace after the object.
bool isMessage(std::string_view payload) {
    return validUTF8(payload) && jsonTextNestingWithin(payload, nestingLimit) && startsWithObject(payload) &&
           nlohmann::json::accept(payload.begin(), payload.end());
}

nlohmann::json parseMessage(std::string_view payload) {
    // The size is judged from the text, before parsing, so a message over the limit is refused
    // without its tree being built.
    if (!validUTF8(payload) || !jsonTextNestingWithin(payload, nestingLimit) || !startsWithObject(payload) ||
        jsonTextParsedSize(payload) > parseLimit) {
        return nlohmann::json(nlohmann::json::value_t::discarded);
    }
    // With exceptions turned off, malformed text gives a discarded value, which is_object then
    // answers with false.
    auto parsed = nlohmann::json::parse(payload.begin(), payload.end(), nullptr, false);
    return parsed.is_object() ? parsed : nlohmann::json(nlohmann::json::value_t::discarded);
}

void releaseMemory(std::size_t frameSize) {
    // Small frames reuse what the heap keeps; large ones would otherwise pin their peak for good.
    if (frameSize >= 256 * 1024)
        ::malloc_trim(0);
}

std::filesystem::path socketPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An unset, empty or relative value gives an empty path; the first character of an empty
    // string is its terminator, not a slash.
    if (!runtime || runtime[0] != '/')
        return {};
    return std::filesystem::path(runtime) / "kestrove-browser-bridge";
}

} // namespace kestrove::platform::bridge
