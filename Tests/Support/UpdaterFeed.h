#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestrove::testing {

// A fresh Ed25519 key pair that signs update feeds the way a release does.
class UpdaterFeedKey {
public:
    UpdaterFeedKey();
    ~UpdaterFeedKey();
    UpdaterFeedKey(const UpdaterFeedKey&) = delete;
    UpdaterFeedKey& operator=(const UpdaterFeedKey&) = delete;

    std::vector<std::uint8_t> publicKey() const;
    std::string publicKeyBase64() const;
    // Base64 of the signature over exactly these bytes.
    std::string sign(const std::string& message) const;
    // The whole feed: the release text and its signature.
    std::string feed(const std::string& version, const std::string& downloadPage) const;

private:
    struct Key;
    std::unique_ptr<Key> key_;
};

// The release text a feed carries, and a feed of any release text and signature.
std::string releaseText(const std::string& version, const std::string& downloadPage);
std::string feedOf(const std::string& release, const std::string& signature);

// A small HTTP/1.1 server on 127.0.0.1 whose replies may carry headers (a redirect's Location).
class UpdaterFeedServer {
public:
    struct Reply {
        int status = 200;
        std::map<std::string, std::string> headers;
        std::string body;
    };
    using Handler = std::function<Reply(const std::string& path)>;

    explicit UpdaterFeedServer(Handler handler);
    ~UpdaterFeedServer();
    UpdaterFeedServer(const UpdaterFeedServer&) = delete;
    UpdaterFeedServer& operator=(const UpdaterFeedServer&) = delete;

    std::string url(const std::string& path) const;
    std::vector<std::string> paths();

private:
    void serve();

    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    bool stopping_ = false;
    std::vector<std::string> paths_;
    std::thread thread_;
};

} // namespace kestrove::testing
