/*
 * Signs update feeds with a generated Ed25519 key and serves replies over loopback HTTP. A feed
 * has two layers: releaseText makes a JSON text, sign covers its bytes, and feedOf places text and
 * signature as strings in an outer object. The server answers one connection at a time on its own
 * thread, where the handler runs too; mutex_ guards the recorded paths and the stop flag shared
 * with the test's thread.
 */
#include "UpdaterFeed.h"

#include "Platform/Base64.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace kestrove::testing {

struct UpdaterFeedKey::Key {
    EVP_PKEY* pkey = nullptr;
};

UpdaterFeedKey::UpdaterFeedKey() : key_(std::make_unique<Key>()) {
    key_->pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (!key_->pkey)
        throw std::runtime_error("ED25519 key generation");
}

UpdaterFeedKey::~UpdaterFeedKey() {
    EVP_PKEY_free(key_->pkey);
}

std::vector<std::uint8_t> UpdaterFeedKey::publicKey() const {
    std::vector<std::uint8_t> bytes(32);
    // Goes in as the room available and comes back as the number of bytes written.
    std::size_t length = bytes.size();
    if (EVP_PKEY_get_raw_public_key(key_->pkey, bytes.data(), &length) != 1)
        throw std::runtime_error("public key");
    bytes.resize(length);
    return bytes;
}

std::string UpdaterFeedKey::publicKeyBase64() const {
    return platform::base64Encode(publicKey());
}

std::string UpdaterFeedKey::sign(const std::string& message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::vector<std::uint8_t> signature(64);
    std::size_t length = signature.size();
    // Ed25519 does its own hashing, so no digest is named and the message goes through the
    // one-shot EVP_DigestSign in one piece.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_->pkey) != 1 ||
        EVP_DigestSign(context.get(),
                       signature.data(),
                       &length,
                       reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) != 1) {
        throw std::runtime_error("sign");
    }
    signature.resize(length);
    return platform::base64Encode(signature);
}

std::string UpdaterFeedKey::feed(const std::string& version, const std::string& downloadPage) const {
    // Built once and used for both signature and feed. Carried as a JSON string, the text comes
    // back from parsing byte for byte, where a nested object could be written out differently and
    // no longer match the signature.
    const std::string release = releaseText(version, downloadPage);
    return feedOf(release, sign(release));
}

std::string releaseText(const std::string& version, const std::string& downloadPage) {
    return nlohmann::json{{"version", version}, {"downloadPage", downloadPage}}.dump();
}

std::string feedOf(const std::string& release, const std::string& signature) {
    return nlohmann::json{{"release", release}, {"signature", signature}}.dump();
}

UpdaterFeedServer::UpdaterFeedServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0)
        throw std::runtime_error("socket");
    // The port stays zero, so the kernel picks a free one and getsockname reads back which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(listener_);
        throw std::runtime_error("bind");
    }
    port_ = ntohs(address.sin_port);
    // Started last, since serve() uses the listening socket at once.
    thread_ = std::thread([this] { serve(); });
}

UpdaterFeedServer::~UpdaterFeedServer() {
    {
        // The flag is set before the shutdown that makes accept4 fail, so serve() finds it and
        // returns instead of trying again. The socket is closed after the join, when the thread no
        // longer uses the descriptor.
        std::lock_guard guard(mutex_);
        stopping_ = true;
    }
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
}

std::string UpdaterFeedServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> UpdaterFeedServer::paths() {
    std::lock_guard guard(mutex_);
    return paths_;
}

void UpdaterFeedServer::serve() {
    for (;;) {
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            std::lock_guard guard(mutex_);
            if (stopping_)
                return;
            continue;
        }
        std::string head;
        char buffer[4096];
        while (head.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        // For "GET /feed.json HTTP/1.1" the first space is at 3, so start is 4 and the ten
        // characters up to the next space give /feed.json. A peer that closes without sending
        // leaves head empty; npos + 1 wraps to 0 and an empty path is recorded.
        const std::size_t start = head.find(' ') + 1;
        const std::string path = head.substr(start, head.find(' ', start) - start);
        {
            std::lock_guard guard(mutex_);
            paths_.push_back(path);
        }
        // Called without the lock, so a handler may itself call paths().
        const Reply reply = handler_(path);
        std::string response = "HTTP/1.1 " + std::to_string(reply.status) +
                               " Reply\r\nContent-Length: " + std::to_string(reply.body.size()) +
                               "\r\nConnection: close\r\n";
        for (const auto& [name, value] : reply.headers)
            response += name + ": " + value + "\r\n";
        response += "\r\n" + reply.body;
        std::size_t sent = 0;
        // send may take only part of a long response. MSG_NOSIGNAL turns a client that hung up
        // into an error return instead of a SIGPIPE.
        while (sent < response.size()) {
            const ssize_t n =
                ::send(connection, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
        ::close(connection);
    }
}

} // namespace kestrove::testing
