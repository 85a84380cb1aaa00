#include "KestroveCore/Classifier.h"

#include "KestroveCore/HostExpression.h"
#include "KestroveCore/Text.h"
#include "KestroveCore/URLParts.h"
#include "Platform/JsonText.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <unordered_set>

namespace kestrove {

using nlohmann::json;

namespace {

constexpr std::size_t kBatchSize = 1000;
// A reply holds one short result per input sent; these bound it with room to spare, in bytes on the
// wire and in memory once parsed, so that a runaway service cannot take the program's memory.
constexpr std::size_t kReplyBytes = 64 * 1024, kReplyBytesPerInput = 1024;
constexpr std::size_t kParsedBytes = 1024 * 1024, kParsedBytesPerInput = 4 * 1024;
const char* const kEndpoint = "https://classify.kestrove.app/v1/classify";

void checkCancelled(const platform::Cancellation* cancellation) {
    if (cancellation && cancellation->isCancelled())
        throw platform::CancelledError();
}

std::string lowerASCII(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string hostOf(std::string_view url) {
    auto parts = parseURL(url);
    return parts ? parts->host : std::string();
}

bool isLoopback(const std::string& host) {
    return host == "127.0.0.1" || host == "::1" || host == "localhost";
}

// A tag the user set while a run was under way is theirs: the automatic result never replaces it.
const std::string insertDomainSQL =
    "    INSERT INTO domain_categories\n    (host, category, confidence) VALUES (?,?,?)\n"
    "    ON CONFLICT(host) DO UPDATE SET category = excluded.category, confidence = excluded.confidence\n"
    "    WHERE domain_categories.source IS NOT 'user'";
const std::string insertPageSQL =
    "    INSERT INTO page_categories\n    (url, category, confidence) VALUES (?,?,?)\n"
    "    ON CONFLICT(url) DO UPDATE SET category = excluded.category, confidence = excluded.confidence\n"
    "    WHERE page_categories.source IS NOT 'user'";

} // namespace

Classifier::Classifier(std::shared_ptr<SQLiteStore> db,
                       std::shared_ptr<platform::HttpClient> http,
                       std::string endpoint)
    : Classifier(
          std::move(db),
          [http = std::move(http)](const platform::HttpRequest& request,
                                   const platform::Cancellation* cancellation) {
              if (!http)
                  throw platform::HttpError("no HTTP client");
              return http->send(request, cancellation);
          },
          std::move(endpoint)) {}

Classifier::Classifier(std::shared_ptr<SQLiteStore> db, Transport transport, std::string endpoint)
    : db(std::move(db)), transport(std::move(transport)), endpoint_(std::move(endpoint)) {
    if (!isAcceptableEndpoint(endpoint_)) {
        throw std::invalid_argument("not a classification endpoint: " + endpoint_);
    }
    endpointHost_ = hostOf(endpoint_);
}

std::string Classifier::defaultEndpoint() {
    return kEndpoint;
}

bool Classifier::isAcceptableEndpoint(std::string_view endpoint) {
    auto parts = parseURL(endpoint);
    if (!parts || !parts->hasHost() || !parts->user.empty() || !parts->password.empty() ||
        !parts->query.empty() || !parts->fragment.empty() ||
        endpoint.find_first_of("?#@") != std::string_view::npos) {
        return false;
    }
    if (parts->path != "/v1/classify")
        return false;
    const std::string scheme = lowerASCII(parts->scheme);
    return scheme == "https" || (scheme == "http" && isLoopback(lowerASCII(parts->host)));
}

std::string Classifier::disclosure() {
    return "Optional classification sends domain names, page titles (up to 140 characters) and URL paths (up "
           "to 60 "
           "characters) to " +
           hostOf(kEndpoint) +
           " when you choose Tag. Domain hints include up to three short page titles. URL credentials, query "
           "strings "
           "and fragments are excluded, but titles and paths may still contain personal information. These "
           "requests "
           "are not anonymous; the service also receives your network address. Turning this off cancels "
           "active "
           "requests and stops remaining batches. Data already sent cannot be recalled; existing local tags "
           "are kept. "
           "Skip this and all local browsing features still work.";
}

const std::vector<std::string>& Classifier::domainLabels() {
    static const std::vector<std::string> labels = {"development",
                                                    "ai-tools",
                                                    "cloud-infra",
                                                    "documentation",
                                                    "social-media",
                                                    "video",
                                                    "music",
                                                    "news",
                                                    "shopping",
                                                    "finance",
                                                    "communication",
                                                    "productivity",
                                                    "search",
                                                    "gaming",
                                                    "entertainment",
                                                    "education",
                                                    "travel",
                                                    "health",
                                                    "other"};
    return labels;
}

const std::vector<std::string>& Classifier::pageLabels() {
    static const std::vector<std::string> labels = {"programming",
                                                    "devops-infra",
                                                    "ai-ml",
                                                    "web-dev",
                                                    "data",
                                                    "news",
                                                    "entertainment",
                                                    "gaming",
                                                    "finance",
                                                    "shopping",
                                                    "social-media",
                                                    "music",
                                                    "video-entertainment",
                                                    "tutorial-docs",
                                                    "science",
                                                    "politics",
                                                    "sports",
                                                    "health",
                                                    "travel",
                                                    "food",
                                                    "productivity",
                                                    "communication",
                                                    "search-homepage",
                                                    "nsfw",
                                                    "other"};
    return labels;
}

std::optional<std::string> Classifier::pageInput(std::string_view url, std::string_view title) {
    auto parts = parseURL(url);
    if (!parts)
        return std::nullopt;
    const std::string scheme = lowerASCII(parts->scheme);
    if (scheme != "http" && scheme != "https")
        return std::nullopt;
    if (!parts->hasHost())
        return std::nullopt;
    std::string path;
    if (text::characterCount(parts->path) >= 2)
        path = " " + text::prefixCharacters(parts->path, 60);
    return parts->host + path + " \u2014 " + text::prefixCharacters(title, 140);
}

std::string Classifier::domainInput(const std::string& host) {
    std::vector<std::string> hints;
    db->forEach("    SELECT MAX(title) t, COUNT(*) c FROM visits\n    WHERE " + std::string(kHostExpression) +
                    " = ? AND title != ''\n    GROUP BY url ORDER BY c DESC LIMIT 3",
                {host},
                [&](const Row& row) {
                    if (auto title = row["t"].text())
                        hints.push_back(text::prefixCharacters(*title, 60));
                });
    std::string joined;
    for (std::size_t i = 0; i < hints.size(); ++i) {
        if (i > 0)
            joined += " | ";
        joined += hints[i];
    }
    const std::string name = hostOf("https://" + host);
    return name + " \u2014 " + (hints.empty() ? name : text::prefixCharacters(joined, 220));
}

std::vector<Classifier::Labelled> Classifier::classify(const std::vector<std::string>& texts,
                                                       const std::vector<std::string>& labels,
                                                       const Log& log,
                                                       const platform::Cancellation* cancellation) {
    std::vector<Labelled> results;
    const std::unordered_set<std::string> known(labels.begin(), labels.end());
    for (std::size_t first = 0; first < texts.size(); first += kBatchSize) {
        const std::size_t count = std::min(kBatchSize, texts.size() - first);
        const std::vector<std::string> batch(texts.begin() + static_cast<std::ptrdiff_t>(first),
                                             texts.begin() + static_cast<std::ptrdiff_t>(first + count));
        checkCancelled(cancellation);

        platform::HttpRequest request;
        request.method = "POST";
        request.url = endpoint_;
        request.timeout = std::chrono::seconds(60);
        request.headers = {{"content-type", "application/json"}};
        request.body =
            json{{"inputs", batch}, {"labels", labels}}.dump(-1, ' ', false, json::error_handler_t::replace);
        request.maximumResponseBytes = kReplyBytes + count * kReplyBytesPerInput;

        if (log)
            log("classifying " + std::to_string(count) + "\u2026");
        const platform::HttpResponse response = transport(request, cancellation);
        checkCancelled(cancellation);
        if (response.status != 200)
            throw ClassifierError(1, endpointHost_ + " request failed");

        // A reply too large for the batch, or not JSON at all, is as invalid as a wrong one; the
        // parser's own words are no use to the user.
        const ClassifierError invalid(2, "Invalid classifier response; no tags saved for this stage.");
        if (response.body.size() > request.maximumResponseBytes ||
            platform::jsonTextParsedSize(response.body) > kParsedBytes + count * kParsedBytesPerInput) {
            throw invalid;
        }
        const json body = json::parse(response.body, nullptr, false);
        if (body.is_discarded())
            throw invalid;
        json items = json::array();
        if (body.is_object()) {
            auto it = body.find("results");
            if (it != body.end() && it->is_array() &&
                std::all_of(it->begin(), it->end(), [](const json& item) { return item.is_object(); })) {
                items = *it;
            }
        }
        if (items.size() != batch.size())
            throw invalid;
        std::vector<Labelled> batchResults;
        for (std::size_t i = 0; i < items.size(); ++i) {
            auto label = items[i].find("label");
            auto confidence = items[i].find("confidence");
            if (label == items[i].end() || !label->is_string())
                throw invalid;
            if (confidence == items[i].end() || !confidence->is_number())
                throw invalid;
            if (!known.count(label->get<std::string>()))
                throw invalid;
            const double value = confidence->get<double>();
            if (!std::isfinite(value) || value < 0 || value > 1)
                throw invalid;
            batchResults.push_back({batch[i], label->get<std::string>(), value});
        }
        results.insert(results.end(), batchResults.begin(), batchResults.end());
    }
    return results;
}

Classifier::Result
Classifier::run(std::int64_t pageLimit, const Log& log, const platform::Cancellation* cancellation) {
    checkCancelled(cancellation);
    Result result;

    // Domains.
    std::vector<std::string> hosts;
    db->forEach("    SELECT " + std::string(kHostExpression) +
                    " h, COUNT(*) c FROM visits\n    WHERE lower(url) LIKE 'https://%' OR lower(url) LIKE "
                    "'http://%'\n"
                    "    GROUP BY h ORDER BY c DESC",
                {},
                [&](const Row& row) { hosts.push_back(row["h"].text().value_or("")); });
    std::unordered_set<std::string> knownHosts;
    db->forEach("SELECT host FROM domain_categories", {}, [&](const Row& row) {
        if (auto host = row["host"].text())
            knownHosts.insert(*host);
    });
    std::vector<std::string> newHosts;
    for (auto& host : hosts) {
        if (!host.empty() && !knownHosts.count(host))
            newHosts.push_back(std::move(host));
    }
    if (!newHosts.empty()) {
        std::vector<std::string> inputs;
        inputs.reserve(newHosts.size());
        for (const auto& host : newHosts)
            inputs.push_back(domainInput(host));
        const std::vector<Labelled> labelled = classify(inputs, domainLabels(), log, cancellation);
        result.domains = db->writeTransaction([&] {
            checkCancelled(cancellation);
            std::int64_t stored = 0;
            PreparedStatement insert(*db, insertDomainSQL);
            for (std::size_t i = 0; i < labelled.size(); ++i) {
                stored += insert.execute({newHosts[i], labelled[i].label, labelled[i].confidence});
            }
            return stored;
        });
        if (log)
            log(std::to_string(result.domains) + " domains classified");
    }

    // Pages.
    std::unordered_set<std::string> knownURLs;
    std::vector<std::pair<std::string, std::string>> candidates;
    Rows rows = db->query(
        "    SELECT url, MAX(title) t, COUNT(*) c FROM visits\n    WHERE title != '' AND url LIKE 'http%'\n"
        "    GROUP BY url ORDER BY c DESC LIMIT ?",
        {pageLimit});
    db->forEach("SELECT url FROM page_categories", {}, [&](const Row& row) {
        if (auto url = row["url"].text())
            knownURLs.insert(*url);
    });
    for (const Row& row : rows) {
        auto url = row["url"].text();
        auto title = row["t"].text();
        if (!url || url->empty() || knownURLs.count(*url) || !title || title->empty())
            continue;
        if (auto input = pageInput(*url, *title))
            candidates.emplace_back(*url, *input);
    }
    if (!candidates.empty()) {
        std::vector<std::string> inputs;
        inputs.reserve(candidates.size());
        for (const auto& candidate : candidates)
            inputs.push_back(candidate.second);
        const std::vector<Labelled> labelled = classify(inputs, pageLabels(), log, cancellation);
        result.pages = db->writeTransaction([&] {
            checkCancelled(cancellation);
            std::int64_t stored = 0;
            PreparedStatement insert(*db, insertPageSQL);
            for (std::size_t i = 0; i < labelled.size(); ++i) {
                stored += insert.execute({candidates[i].first, labelled[i].label, labelled[i].confidence});
            }
            return stored;
        });
        if (log)
            log(std::to_string(result.pages) + " pages classified");
    }

    // Coverage.
    auto count = [&](const std::string& sql) -> std::optional<std::int64_t> {
        Rows found = db->query(sql);
        if (found.empty() || found.front().size() == 0)
            return std::nullopt;
        return found.front().at(0).intValue();
    };
    const std::int64_t covered =
        count("    SELECT COUNT(*) FROM visits v JOIN domain_categories c\n    ON c.host = " +
              hostExpression("v.url"))
            .value_or(0);
    std::int64_t all = count("SELECT COUNT(*) FROM visits").value_or(1);
    if (all == 0)
        all = 1;
    result.coveragePct = static_cast<double>(covered) * 100.0 / static_cast<double>(all);
    return result;
}

} // namespace kestrove
