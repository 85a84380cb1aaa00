// Does one thing that needs a system library loaded on demand and prints what came of it, so that a
// test can run it with that library hidden. Links neither libcurl nor libcrypto itself.
//
//   MissingLibraryProbe feed <url>                    the update feed's download
//   MissingLibraryProbe verify <feed file> <key file> the update feed's signature
//   MissingLibraryProbe http <url>                    a request as the classifier sends it

#include "Platform/HttpClient.h"
#include "Platform/Linux/CurlHttpClient.h"
#include "Platform/Linux/SignedFeedUpdater.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

using namespace kestrove::platform;

namespace {

std::string contents(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    const std::string what = argv[1];
    try {
        if (what == "feed" && argc == 3) {
            SignedFeedUpdater::fetchFeed(argv[2], 64 * 1024, std::chrono::seconds(30), true, nullptr);
        } else if (what == "verify" && argc == 4) {
            const std::string key = contents(argv[3]);
            SignedFeedUpdater::verifyFeed(contents(argv[2]),
                                          std::vector<std::uint8_t>(key.begin(), key.end()));
        } else if (what == "http" && argc == 3) {
            HttpRequest request;
            request.url = argv[2];
            CurlHttpClient(64 * 1024).send(request, nullptr);
        } else {
            return 2;
        }
        std::printf("ok\n");
    } catch (const MissingLibraryError& error) {
        std::printf("missing library: %s\n", error.what());
    } catch (const UpdaterError& error) {
        std::printf("%d: %s\n", error.code, error.what());
    } catch (const std::exception& error) {
        std::printf("failed: %s\n", error.what());
    }
    return 0;
}
