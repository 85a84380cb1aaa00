#include "KestroveCore/BrowserDiscovery.h"

#include "Platform/FileSystem.h"

#include <algorithm>
#include <exception>

namespace kestrove::BrowserDiscovery {

namespace fs = std::filesystem;

namespace {

// "." and ".." removed, links resolved, no trailing separator.
fs::path resolved(const platform::FileSystem& files, const fs::path& url) {
    fs::path path = files.resolveSymlinks(url.lexically_normal());
    if (!path.has_filename() && path.has_relative_path()) {
        path = path.parent_path();
    }
    return path;
}

std::string lastComponent(const fs::path& folder) {
    return folder.filename().string();
}

// Names sort by code point, which is byte order in UTF-8.
void sortByName(std::vector<platform::DirectoryEntry>& entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.path.filename().string() < b.path.filename().string();
    });
}

std::vector<platform::DirectoryEntry> entries(const platform::FileSystem& files, const fs::path& folder) {
    try {
        auto listed = files.list(folder);
        sortByName(listed);
        return listed;
    } catch (const std::exception&) {
        return {};
    }
}

HistorySource source(BrowserKind kind, std::string profile, fs::path path, HistorySource::Engine engine) {
    return HistorySource{browser_kind::rawValue(kind), std::move(profile), std::move(path), engine};
}

// The profiles found in one connected folder. A profile folder that is a link to another profile of
// the same folder would archive every visit twice under two names: each database is kept once, by
// the file it resolves to, and a folder reached directly wins over a link to it.
class ProfileList {
public:
    struct Candidate {
        std::string profile;
        fs::path path;
        fs::path identity;
        bool direct;
    };

    explicit ProfileList(const platform::FileSystem& files) : files_(files) {}

    void add(std::string profile, fs::path path) {
        fs::path identity = files_.resolveSymlinks(path);
        bool direct = identity == path;
        candidates_.push_back({std::move(profile), std::move(path), std::move(identity), direct});
    }

    std::vector<HistorySource> sources(BrowserKind kind, HistorySource::Engine engine) const {
        std::vector<const Candidate*> kept;
        auto seen = [&](const Candidate& c) {
            return std::any_of(
                kept.begin(), kept.end(), [&](const Candidate* k) { return k->identity == c.identity; });
        };
        for (bool direct : {true, false}) {
            for (const auto& c : candidates_) {
                if (c.direct == direct && !seen(c))
                    kept.push_back(&c);
            }
        }
        std::vector<HistorySource> found;
        for (const auto& c : candidates_) { // name order, as listed
            if (std::find(kept.begin(), kept.end(), &c) != kept.end()) {
                found.push_back(source(kind, c.profile, c.path, engine));
            }
        }
        return found;
    }

private:
    const platform::FileSystem& files_;
    std::vector<Candidate> candidates_;
};

} // namespace

bool isReadableDescendant(const platform::FileSystem& files, const fs::path& file, const fs::path& folder) {
    const std::string candidate = files.resolveSymlinks(file.lexically_normal()).string();
    std::string prefix = folder.string();
    if (prefix.empty() || prefix.back() != '/') {
        prefix += '/';
    }
    return candidate.compare(0, prefix.size(), prefix) == 0 && files.isReadable(candidate);
}

std::vector<HistorySource> discover(const platform::FileSystem& files, const BrowserRoot& root) {
    const fs::path folder = resolved(files, root.url);
    std::vector<HistorySource> found;
    switch (root.kind) {
    case BrowserKind::safari: {
        fs::path candidate = folder / "History.db";
        if (isReadableDescendant(files, candidate, folder)) {
            found.push_back(source(root.kind, "default", candidate, HistorySource::Engine::safari));
        }
        break;
    }
    case BrowserKind::firefox: {
        fs::path candidate = folder / "places.sqlite";
        if (isReadableDescendant(files, candidate, folder)) {
            found.push_back(
                source(root.kind, lastComponent(folder), candidate, HistorySource::Engine::firefox));
            break;
        }
        // Every entry is tried: a plain file's candidate simply does not exist.
        ProfileList profiles(files);
        for (const auto& entry : entries(files, folder)) {
            fs::path inside = folder / entry.path.filename() / "places.sqlite";
            if (isReadableDescendant(files, inside, folder)) {
                profiles.add(entry.path.filename().string(), inside);
            }
        }
        found = profiles.sources(root.kind, HistorySource::Engine::firefox);
        break;
    }
    default: {
        fs::path candidate = folder / "History";
        if (isReadableDescendant(files, candidate, folder)) {
            found.push_back(
                source(root.kind, lastComponent(folder), candidate, HistorySource::Engine::chromium));
            break;
        }
        if (root.kind == BrowserKind::opera) {
            break; // Opera keeps one profile directly in its folder.
        }
        ProfileList profiles(files);
        for (const auto& entry : entries(files, folder)) {
            const std::string name = entry.path.filename().string();
            if (!entry.isDirectory || name.empty() || name.front() == '.') {
                continue;
            }
            fs::path inside = folder / name / "History";
            if (isReadableDescendant(files, inside, folder)) {
                profiles.add(name, inside);
            }
        }
        found = profiles.sources(root.kind, HistorySource::Engine::chromium);
        break;
    }
    }
    return found;
}

std::vector<HistorySource> discover(const platform::FileSystem& files,
                                    const std::vector<BrowserRoot>& roots) {
    std::vector<HistorySource> all;
    for (const auto& root : roots) {
        auto found = discover(files, root);
        all.insert(all.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    }
    return all;
}

bool isValid(const platform::FileSystem& files, const BrowserRoot& root) {
    return !discover(files, root).empty();
}

fs::path snapshot(const platform::FileSystem& files, const HistorySource& source, const fs::path& folder) {
    std::string profile = source.profile;
    std::replace(profile.begin(), profile.end(), ' ', '_');
    const std::string base = source.browser + "_" + profile;

    // Profiles "X Y" and "X_Y" share the readable name; the later one gets a numbered name instead
    // of failing on the earlier copy.
    auto taken = [&](const fs::path& destination) {
        for (const char* suffix : {"", "-wal", "-shm"}) {
            fs::path file = destination;
            file += suffix;
            if (files.exists(file)) {
                return true;
            }
        }
        return false;
    };
    fs::path destination = folder / (base + ".db");
    for (int n = 2; taken(destination); ++n) {
        destination = folder / (base + "-" + std::to_string(n) + ".db");
    }

    files.copyFile(source.path, destination);
    for (const char* suffix : {"-wal", "-shm"}) {
        fs::path companion = source.path;
        companion += suffix;
        if (!files.exists(companion)) {
            continue;
        }
        fs::path copy = destination;
        copy += suffix;
        try {
            files.copyFile(companion, copy);
        } catch (const std::exception&) {
            // Read without what the browser still held only in its log.
        }
    }
    return destination;
}

} // namespace kestrove::BrowserDiscovery
