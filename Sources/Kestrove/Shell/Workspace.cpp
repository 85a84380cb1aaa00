#include "Kestrove/Shell/Workspace.h"

namespace kestrove {

namespace {

struct Entry {
    Workspace workspace;
    const char* raw;
    const char* heading;
    const char* symbol;
    const char* subtitle;
};

constexpr Entry entries[] = {
    {Workspace::attention, "Attention", "LIVE", "eye", "Real focused time, live"},
    {Workspace::tabs, "Tabs", "LIVE", "rectangle.stack", "Open Chrome tabs"},
    {Workspace::dashboard, "Dashboard", "ARCHIVE", "chart.bar.xaxis", "Unified browsing archive"},
    {Workspace::history, "History", "ARCHIVE", "clock.arrow.circlepath", "Every visit, every browser"},
    {Workspace::router, "Router", "SETUP", "link.circle", "Where links open"},
    {Workspace::permissions, "Permissions", "SETUP", "lock.shield", "Access and grants"},
};

const Entry& entry(Workspace workspace) {
    return entries[static_cast<int>(workspace)];
}

} // namespace

const QList<Workspace>& Workspaces::allCases() {
    static const QList<Workspace> cases = [] {
        QList<Workspace> list;
        for (const Entry& e : entries) {
            list.append(e.workspace);
        }
        return list;
    }();
    return cases;
}

QString Workspaces::rawValue(Workspace workspace) {
    return QString::fromUtf8(entry(workspace).raw);
}

std::optional<Workspace> Workspaces::fromRaw(const QString& raw) {
    for (const Entry& e : entries) {
        if (raw == QString::fromUtf8(e.raw)) {
            return e.workspace;
        }
    }
    return std::nullopt;
}

QString Workspaces::heading(Workspace workspace) {
    return QString::fromUtf8(entry(workspace).heading);
}

QString Workspaces::symbol(Workspace workspace) {
    return QString::fromUtf8(entry(workspace).symbol);
}

QString Workspaces::subtitle(Workspace workspace) {
    return QString::fromUtf8(entry(workspace).subtitle);
}

} // namespace kestrove
