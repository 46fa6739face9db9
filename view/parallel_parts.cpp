#include "parallel_parts.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <numeric>
#include <vector>

int parts_for(int64_t n, int wanted)
{
    if (wanted > 0)
        return wanted;
    const int64_t threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
    return static_cast<int>(std::clamp<int64_t>(n / MINIMUM_PART, 1, threads));
}

int64_t part_begin(int64_t n, int parts, int k)
{
    return n / parts * k + std::min<int64_t>(k, n % parts);
}

void for_each_part(int64_t n, int parts, const std::function<void(int, int64_t, int64_t)>& work)
{
    if (parts <= 1) {
        work(0, 0, n);
        return;
    }
    std::vector<int> ids(static_cast<size_t>(parts));
    std::iota(ids.begin(), ids.end(), 0);
    QtConcurrent::blockingMap(ids, [&](int k) { work(k, part_begin(n, parts, k), part_begin(n, parts, k + 1)); });
}
