#include "spot_set.h"

#include <algorithm>
#include <cmath>

#include "settings.h"

void SpotSet::add(const SpotRecord& record)
{
    records.push_back(record);
    sorted = false;
}

void SpotSet::clear()
{
    records.clear();
    sorted = true;
}

void SpotSet::sort()
{
    // A plain "<" on z is no strict weak order once a z is NaN, and std::sort may then run past
    // the ends of the vector; ordering NaN after every number keeps it one.
    std::sort(records.begin(), records.end(), [](const SpotRecord& p, const SpotRecord& q) {
        return p.z < q.z || (!std::isnan(p.z) && std::isnan(q.z));
    });
    sorted = true;
}

std::vector<SpotRecord> spotsForFrame(const SpotSet& set, double frame)
{
    const double delta = setting_number("spt:delta");
    std::vector<SpotRecord> result;
    if (set.records.empty())
        return result;
    const double lower = (frame - 1.0) - delta;
    const double upper = frame + delta;

    if (set.sorted) {
        // The binary search needs the numbers only; the NaN tail is never in a window.
        const auto numbersEnd = std::partition_point(set.records.begin(), set.records.end(),
                                                     [](const SpotRecord& s) { return !std::isnan(s.z); });
        auto it = std::upper_bound(set.records.begin(), numbersEnd, lower,
                                   [](double value, const SpotRecord& s) { return value < s.z; });
        for (; it != numbersEnd && it->z <= upper; ++it)
            result.push_back(*it);
    } else {
        for (const SpotRecord& s : set.records)
            if (lower < s.z && s.z <= upper)
                result.push_back(s);
    }
    return result;
}
