#pragma once

#include "KestroveCore/SQLiteStore.h"
#include "Platform/HttpClient.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrove {

// Errors in the domain "classifier": 1 the service did not answer 200, 2 the answer failed the checks
// (not JSON, too large for the batch, or not the results asked for).
class ClassifierError : public std::exception {
public:
    static constexpr const char* domain = "classifier";

    ClassifierError(int code, std::string description) : code(code), description(std::move(description)) {}
    const char* what() const noexcept override { return description.c_str(); }
    bool operator==(const ClassifierError& other) const {
        return code == other.code && description == other.description;
    }

    int code;
    std::string description;
};

// Labels the archive's untagged domains and pages through the classification service, with the
// user's consent, and stores the labels as automatic tags.
class Classifier {
public:
    struct Result {
        std::int64_t domains = 0;
        std::int64_t pages = 0;
        double coveragePct = 0;
    };
    using Log = std::function<void(const std::string&)>;
    // Sends one request; ends it when the cancellation is cancelled.
    using Transport =
        std::function<platform::HttpResponse(const platform::HttpRequest&, const platform::Cancellation*)>;

    // The endpoint is a setting: an https URL with the path "/v1/classify"; plain http only to this
    // machine's loopback address. Throws std::invalid_argument for any other endpoint. Without a client
    // every request fails.
    Classifier(std::shared_ptr<SQLiteStore> db,
               std::shared_ptr<platform::HttpClient> http,
               std::string endpoint = defaultEndpoint());
    // Sends through the transport given instead of an HTTP client.
    Classifier(std::shared_ptr<SQLiteStore> db,
               Transport transport,
               std::string endpoint = defaultEndpoint());

    // Throws DBError, ClassifierError, the transport's errors and platform::CancelledError.
    Result run(std::int64_t pageLimit, const Log& log, const platform::Cancellation* cancellation = nullptr);

    // "host /path — title", or none for a URL that is not http(s) with a host.
    static std::optional<std::string> pageInput(std::string_view url, std::string_view title);

    static std::string defaultEndpoint();
    static bool isAcceptableEndpoint(std::string_view endpoint);
    // The consent text, naming the default endpoint's host.
    static std::string disclosure();
    static const std::vector<std::string>& domainLabels();
    static const std::vector<std::string>& pageLabels();

    std::shared_ptr<SQLiteStore> db;
    Transport transport;

private:
    struct Labelled {
        std::string input;
        std::string label;
        double confidence;
    };
    std::vector<Labelled> classify(const std::vector<std::string>& texts,
                                   const std::vector<std::string>& labels,
                                   const Log& log,
                                   const platform::Cancellation* cancellation);
    std::string domainInput(const std::string& host);

    std::string endpoint_;
    std::string endpointHost_;
};

} // namespace kestrove
