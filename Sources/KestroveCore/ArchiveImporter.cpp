#include "KestroveCore/ArchiveImporter.h"

#include "KestroveCore/ArchiveStore.h"
#include "Platform/FileSystem.h"
#include "Platform/Paths.h"
#include "Platform/Services.h"

#include <set>

namespace kestrove::ArchiveImporter {

std::filesystem::path legacyURL(const platform::Paths& paths) {
    return paths.home() / "kestrove/out/kestrove.db";
}

bool needsImport(const platform::Services& services) {
    return services.fileSystem->exists(legacyURL(*services.paths));
}

bool importIfNeeded(ArchiveStore& archive, const platform::Services& services) {
    SQLiteStore& db = *archive.db;
    Rows flag = db.query("SELECT value FROM meta WHERE key='imported_python'");
    if (!flag.empty() && flag.front()["value"].text() == "1") {
        return false;
    }
    if (!needsImport(services)) {
        return false;
    }
    // Damage met while the legacy file is attached may be that file's own; the import then fails and
    // changes nothing, and the archive's own damage shows at its next statement.
    return db.withAttachedFile([&] {
        // The legacy file is only read: attach it read-only so nothing can change it.
        db.execute("ATTACH DATABASE ? AS old", {SQLiteStore::readOnlyURI(legacyURL(*services.paths))});
        auto detach = [&] {
            try {
                db.execute("DETACH DATABASE old");
            } catch (const DBError&) {
            }
        };
        std::set<std::string> tables;
        try {
            for (const Row& row : db.query("SELECT name FROM old.sqlite_master WHERE type='table'")) {
                if (auto name = row["name"].text()) {
                    tables.insert(*name);
                }
            }
        } catch (const DBError&) {
            detach();
            throw;
        }
        try {
            db.writeTransaction([&] {
                if (tables.contains("visits")) {
                    db.execute("INSERT OR IGNORE INTO visits SELECT * FROM old.visits");
                    ArchiveStore::indexVisitTexts(db);
                    ArchiveStore::forgetMergedFiles(db);
                }
                if (tables.contains("searches")) {
                    db.execute("INSERT OR IGNORE INTO searches SELECT * FROM old.searches");
                }
                if (tables.contains("focus")) {
                    db.execute(
                        "INSERT OR IGNORE INTO focus (start_utc, end_utc, app, url, title, ticks, active_s) "
                        "SELECT start_utc, end_utc, app, url, title, ticks, active_s FROM old.focus");
                }
                db.execute("INSERT OR REPLACE INTO meta (key, value) VALUES ('imported_python','1')");
            });
        } catch (const DBError&) {
            detach();
            throw;
        }
        detach();
        return true;
    });
}

} // namespace kestrove::ArchiveImporter
