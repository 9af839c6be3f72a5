#include "platform/ProcessTree.h"

#include "hook/TerminalInfo.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <optional>

namespace pelu::platform::processes {

namespace {

constexpr int maxParents = 64;
// A stat line is far shorter; a longer read means something else is there.
constexpr qint64 maxStatBytes = 4096;

struct Stat {
    std::string comm;
    long long ppid = 0;
    long long ttyNr = 0;
};

std::optional<Stat> readStat(std::string_view procRoot, long long pid) {
    QFile file(QString::fromUtf8(procRoot.data(), static_cast<qsizetype>(procRoot.size())) + '/' +
               QString::number(pid) + "/stat");
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray line = file.read(maxStatBytes);
    const std::optional<hook::ProcStat> stat =
        hook::parseProcStat(std::string_view(line.constData(), static_cast<size_t>(line.size())));
    if (!stat) {
        return std::nullopt;
    }
    return Stat{std::string(stat->comm), stat->ppid, stat->ttyNr};
}

std::vector<long long> allPids(std::string_view procRoot) {
    std::vector<long long> pids;
    const QDir proc(QString::fromUtf8(procRoot.data(), static_cast<qsizetype>(procRoot.size())));
    for (const QString& name : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const long long pid = name.toLongLong(&number);
        if (number && pid > 0) {
            pids.push_back(pid);
        }
    }
    std::sort(pids.begin(), pids.end());
    return pids;
}

void appendNew(std::vector<long long>& to, const std::vector<long long>& from) {
    for (long long pid : from) {
        if (std::find(to.begin(), to.end(), pid) == to.end()) {
            to.push_back(pid);
        }
    }
}

} // namespace

std::vector<long long> withParents(long long pid, std::string_view procRoot) {
    std::vector<long long> chain;
    while (pid > 1 && chain.size() < maxParents &&
           std::find(chain.begin(), chain.end(), pid) == chain.end()) {
        const std::optional<Stat> stat = readStat(procRoot, pid);
        if (!stat) {
            break;
        }
        chain.push_back(pid);
        pid = stat->ppid;
    }
    return chain;
}

std::vector<long long> onTerminalWithParents(const std::string& tty, std::string_view procRoot) {
    std::vector<long long> found;
    for (long long pid : allPids(procRoot)) {
        const std::optional<Stat> stat = readStat(procRoot, pid);
        if (stat && hook::ttyPathForDevice(stat->ttyNr) == tty) {
            appendNew(found, withParents(pid, procRoot));
        }
    }
    return found;
}

std::vector<long long> named(std::string_view comm, std::string_view procRoot) {
    std::vector<long long> found;
    for (long long pid : allPids(procRoot)) {
        const std::optional<Stat> stat = readStat(procRoot, pid);
        if (stat && stat->comm == comm) {
            found.push_back(pid);
        }
    }
    return found;
}

} // namespace pelu::platform::processes
