/*
 * Runs one shared job on several threads at once, the calling thread among them, and returns only
 * after all have returned.
 */
#include "logic/worker_threads.h"

#include <system_error>
#include <thread>
#include <vector>

namespace logic {

void RunOnThreads(unsigned threads, const std::function<void()>& work)
{
    std::vector<std::thread> started;
    started.reserve(threads > 1 ? threads - 1 : 0);
    for (unsigned t = 1; t < threads; ++t) {
        try {
            started.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    auto joinAll = [&started] {
        for (std::thread& thread : started)
            thread.join();
    };
    try {
        work();
    } catch (...) {
        // The started threads are joined before rethrowing, since destroying a joinable
        // std::thread ends the program.
        joinAll();
        throw;
    }
    joinAll();
}

} // namespace logic
