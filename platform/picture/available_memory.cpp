#include "picture/available_memory.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

namespace platform {

namespace {

std::optional<std::uint64_t> numberIn(const std::string& path)
{
    std::ifstream file(path);
    std::uint64_t value = 0;
    if (file >> value)
        return value;
    return std::nullopt; // missing, or "max"
}

std::optional<std::uint64_t> memAvailable(const std::string& meminfo)
{
    std::ifstream file(meminfo);
    std::string key;
    std::uint64_t kilobytes = 0;
    std::string unit;
    while (file >> key >> kilobytes >> unit)
        if (key == "MemAvailable:")
            return kilobytes * 1024;
    return std::nullopt;
}

// A value of a cgroup's memory.stat ("inactive_file 123").
std::uint64_t statValue(const std::string& stat, const std::string& name)
{
    std::ifstream file(stat);
    std::string key;
    std::uint64_t value = 0;
    while (file >> key >> value)
        if (key == name)
            return value;
    return 0;
}

// What is left under `limit` of `usage`, the files of one cgroup level.
// The usage counts the page cache, of which the inactive file pages are
// given back at once when memory is asked for: they are not in use, as
// the kernel's own working-set accounting has it.
std::optional<std::uint64_t> leftUnder(const std::string& limit, const std::string& usage, const std::string& stat,
                                       const std::string& inactiveFile)
{
    const std::optional<std::uint64_t> max = numberIn(limit);
    if (!max)
        return std::nullopt;
    std::uint64_t used = numberIn(usage).value_or(0);
    used -= std::min(used, statValue(stat, inactiveFile));
    return *max > used ? *max - used : 0;
}

// The least room left under the limits of the process's cgroup and of every
// cgroup above it.
std::optional<std::uint64_t> cgroupRoom(const MemoryFacts& facts)
{
    std::ifstream own(facts.ownCgroup);
    std::optional<std::uint64_t> room;
    std::string line;
    while (std::getline(own, line)) {
        // "0::/path" (v2) or "N:memory:/path" (v1, memory controller).
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const bool v2 = controllers.empty();
        if (!v2 && controllers.find("memory") == std::string::npos)
            continue;
        std::string path = line.substr(second + 1);
        // A hybrid layout mounts the v2 hierarchy under "unified".
        std::string root = facts.cgroupRoot + (v2 ? "" : "/memory");
        if (v2 && !std::ifstream(root + path + "/cgroup.procs") && std::ifstream(root + "/unified" + path + "/cgroup.procs"))
            root += "/unified";
        for (;;) {
            const std::string folder = root + path;
            const std::optional<std::uint64_t> left =
                v2 ? leftUnder(folder + "/memory.max", folder + "/memory.current", folder + "/memory.stat", "inactive_file")
                   : leftUnder(folder + "/memory.limit_in_bytes", folder + "/memory.usage_in_bytes",
                               folder + "/memory.stat", "total_inactive_file");
            if (left)
                room = std::min(room.value_or(*left), *left);
            if (path.empty() || path == "/")
                break;
            path = path.substr(0, path.find_last_of('/'));
        }
    }
    return room;
}

std::optional<std::uint64_t> addressSpaceRoom(const MemoryFacts& facts)
{
    rlimit limit{};
    if (!facts.addressSpaceLimit || ::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    std::ifstream statm(facts.ownStatm);
    std::uint64_t pages = 0;
    statm >> pages;
    const std::uint64_t used = pages * std::uint64_t(::sysconf(_SC_PAGESIZE));
    return limit.rlim_cur > used ? std::uint64_t(limit.rlim_cur) - used : 0;
}

} // namespace

std::optional<std::uint64_t> AvailableMemory(const MemoryFacts& facts)
{
    std::optional<std::uint64_t> room;
    for (const std::optional<std::uint64_t> bound : {memAvailable(facts.meminfo), cgroupRoom(facts), addressSpaceRoom(facts)})
        if (bound)
            room = std::min(room.value_or(*bound), *bound);
#ifdef VELTRASCOPE_FUZZ_MEMORY_BYTES
    // The fuzz build: the fuzzer's own memory limit is the machine.
    room = std::min<std::uint64_t>(room.value_or(VELTRASCOPE_FUZZ_MEMORY_BYTES), VELTRASCOPE_FUZZ_MEMORY_BYTES);
#endif
    return room;
}

} // namespace platform
