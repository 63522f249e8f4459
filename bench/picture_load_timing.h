#pragma once
// The rounds of a picture-load benchmark: a load a round, and the bytes the
// last round kept (kept_MB), for our loader and a library used directly
// alike.

#include "picture/picture_file_loader.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QString>

#include <cstdint>

namespace bench {

// `load` reads the picture once and returns the bytes it keeps.
template <typename Load>
void TimeLoads(benchmark::State& state, Load load)
{
    std::uint64_t kept = 0;
    for (auto _ : state)
        kept = load();
    state.counters["kept_MB"] = double(kept) / 1e6;
}

// A picture through our loader.
inline void ourLoader(benchmark::State& state, const QString& path)
{
    TimeLoads(state, [&] {
        const QImage picture = platform::LoadPicture(path);
        benchmark::DoNotOptimize(picture.constBits());
        return std::uint64_t(picture.sizeInBytes());
    });
}

} // namespace bench
