#pragma once
// How much more memory this process can take without the machine (or the
// container it runs in) having to refuse it or start swapping: the least
// of the free memory the kernel reports (MemAvailable), what is left under
// each memory limit of the process's cgroup (v2, or v1's memory
// controller), and what is left of its address-space limit. Each of these
// already counts what the process holds.

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// Where the facts are read; tests point these at files of their own.
struct MemoryFacts {
    std::string meminfo = "/proc/meminfo";
    std::string ownCgroup = "/proc/self/cgroup";
    std::string cgroupRoot = "/sys/fs/cgroup";
    std::string ownStatm = "/proc/self/statm";
    bool addressSpaceLimit = true; // consult RLIMIT_AS
};

// Bytes, or nothing when none of the facts could be read.
std::optional<std::uint64_t> AvailableMemory(const MemoryFacts& facts = {});

} // namespace platform
