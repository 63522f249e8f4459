#pragma once
// The cores this process may run on: those its affinity mask allows
// (taskset, a container's share), not all the machine has, so that work
// is not split into more threads than can run at once, each holding its
// own buffers. Standard library only but for that one question to the
// kernel.

#include <algorithm>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace logic {

inline unsigned UsableCores()
{
#if defined(__linux__)
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return unsigned(CPU_COUNT(&allowed));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace logic
