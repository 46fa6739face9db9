#include "option_values.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "number_text.h"

namespace {

bool readPiece(const char* first, const char* last, float& value)
{
    value = 0.0f;
    if (read_number(first, last, value) == NumberRead::ok && std::isfinite(value))
        return true;
    value = 0.0f;  // "inf" and "nan" read as numbers but size nothing
    return false;
}

bool readPiece(const char* first, const char* last, int32_t& value)
{
    value = 0;
    return read_number(first, last, value) == NumberRead::ok;
}

// Reads every comma-separated piece; the result has at least `needed` numbers, missing ones 0.
template <typename T>
std::vector<T> readList(const std::string& text, std::size_t needed, bool* ok)
{
    std::vector<T> numbers;
    bool allRead = true;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t comma = text.find(',', start);
        std::size_t stop = comma == std::string::npos ? text.size() : comma;
        T value;
        allRead = readPiece(text.data() + start, text.data() + stop, value) && allRead;
        numbers.push_back(value);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (ok)
        *ok = allRead && numbers.size() >= needed;
    if (numbers.size() < needed)
        numbers.resize(needed, T(0));
    return numbers;
}

}  // namespace

QRectF parseRectF(const std::string& text, bool* ok)
{
    std::vector<float> n = readList<float>(text, 4, ok);
    return QRectF(n[0], n[1], n[2], n[3]);
}

QRect parseRect(const std::string& text, bool* ok)
{
    std::vector<int32_t> n = readList<int32_t>(text, 4, ok);
    // QRect keeps the right and bottom edges, left + width - 1 and top + height - 1, as ints,
    // and gives the width back as right - left + 1, so width - 1 must be an int too.
    const int64_t right = int64_t(n[0]) + n[2] - 1;
    const int64_t bottom = int64_t(n[1]) + n[3] - 1;
    auto fits = [](int64_t edge) { return edge >= INT32_MIN && edge <= INT32_MAX; };
    if (!fits(right) || !fits(bottom) || n[2] == INT32_MIN || n[3] == INT32_MIN) {
        if (ok)
            *ok = false;
        return QRect();
    }
    return QRect(QPoint(n[0], n[1]), QPoint(int(right), int(bottom)));
}

QPointF parsePointF(const std::string& text, bool* ok)
{
    std::vector<float> n = readList<float>(text, 2, ok);
    return QPointF(n[0], n[1]);
}

float parseFloat(const std::string& text, bool* ok)
{
    float value;
    bool read = readPiece(text.data(), text.data() + text.size(), value);
    if (ok)
        *ok = read;
    return value;
}

int parseInt(const std::string& text, bool* ok)
{
    int32_t value;
    bool read = readPiece(text.data(), text.data() + text.size(), value);
    if (ok)
        *ok = read;
    return value;
}
