#include <algorithm>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "byte_offset.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Values = std::vector<int32_t>;

// Every part but the first on a thread of its own, the first on the calling thread.
void parts_on_threads(size_t parts, const std::function<void(size_t)>& job)
{
    std::vector<std::thread> threads;
    for (size_t i = 1; i < parts; ++i)
        threads.emplace_back(job, i);
    if (parts > 0)
        job(0);
    for (std::thread& t : threads)
        t.join();
}

// An encoder of its own: the shortest form of each difference, as detector software writes it.
void put_difference(Bytes& out, int64_t d)
{
    if (d > -128 && d < 128) {
        out.push_back(static_cast<unsigned char>(d));
    } else if (d > -32768 && d < 32768) {
        out.push_back(0x80);
        out.push_back(static_cast<unsigned char>(d & 0xFF));
        out.push_back(static_cast<unsigned char>((d >> 8) & 0xFF));
    } else {
        const uint32_t u = static_cast<uint32_t>(static_cast<int32_t>(d));
        for (unsigned char b : {0x80, 0x00, 0x80})
            out.push_back(b);
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<unsigned char>(u >> (8 * i)));
    }
}

Bytes encode(const Values& values)
{
    Bytes out;
    int64_t previous = 0;
    for (int32_t v : values) {
        put_difference(out, int64_t{v} - previous);
        previous = v;
    }
    return out;
}

// A decoder of its own, written straight from the rules, byte by byte.
Values model_decode(const Bytes& s, int64_t count)
{
    Values out;
    int64_t sum = 0;
    size_t i = 0;
    while (i < s.size() && static_cast<int64_t>(out.size()) < count) {
        int64_t d = static_cast<int8_t>(s[i++]);
        if (d == -128) {
            if (s.size() - i < 2)
                break;
            d = static_cast<int16_t>(s[i] | s[i + 1] << 8);
            i += 2;
            if (d == -32768) {
                if (s.size() - i < 4)
                    break;
                d = static_cast<int32_t>(uint32_t{s[i]} | uint32_t{s[i + 1]} << 8 | uint32_t{s[i + 2]} << 16 |
                                         uint32_t{s[i + 3]} << 24);
                i += 4;
            }
        }
        sum += d;
        out.push_back(static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX)));
    }
    return out;
}

Values decode(const Bytes& s, int64_t count, ByteOffsetKernel kernel)
{
    Values out;
    const char* first = reinterpret_cast<const char*>(s.data());
    decompress_byte_offset(out, first, first + s.size(), count, kernel);
    return out;
}

struct ByteCase {
    const char* name;
    Bytes stream;
    int64_t count;
    Values expected;
};

const int64_t ALL = 1000;

const ByteCase BYTE_CASES[] = {
    {"one byte", {0x05}, ALL, {5}},
    {"1, 2 and 4-byte differences",
     {0x05, 0x80, 0xE8, 0x03, 0x80, 0x00, 0x80, 0xA0, 0x86, 0x01, 0x00},
     ALL,
     {5, 1005, 101005}},
    {"negative one-byte differences", {0xFF, 0x81, 0x7F}, ALL, {-1, -128, -1}},
    {"16-bit extremes", {0x80, 0xFF, 0x7F, 0x80, 0x01, 0x80}, ALL, {32767, 0}},
    {"clamped above, sum kept",
     {0x80, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0x7F, 0x0A, 0xEC},
     ALL,
     {2147483647, 2147483647, 2147483637}},
    {"clamped below, sum kept",
     {0x80, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80, 0xFF, 0x02, 0x02},
     ALL,
     {INT32_MIN, INT32_MIN, -2147483647, -2147483645}},
    {"ends on an escape byte", {0x01, 0x80}, ALL, {1}},
    {"ends one byte into a 16-bit difference", {0x01, 0x80, 0x05}, ALL, {1}},
    {"ends inside a 32-bit difference", {0x01, 0x80, 0x00, 0x80, 0x01, 0x02, 0x03}, ALL, {1}},
    {"ends right after the 32-bit escape", {0x02, 0x80, 0x00, 0x80}, ALL, {2}},
    {"count stops early", {0x01, 0x01, 0x01, 0x01}, 2, {1, 2}},
    {"count zero", {0x01, 0x01}, 0, {}},
    {"negative count", {0x01, 0x01}, -5, {}},
    {"empty stream", {}, ALL, {}},
};

class ByteOffsetKernelTest : public ::testing::TestWithParam<ByteOffsetKernel> {
protected:
    void SetUp() override
    {
        if (!byte_offset_kernel_supported(GetParam()))
            GTEST_SKIP() << byte_offset_kernel_name(GetParam()) << " not available on this processor";
    }
};

TEST_P(ByteOffsetKernelTest, DecodesTheByteSequences)
{
    for (const ByteCase& c : BYTE_CASES) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode(c.stream, c.count, GetParam()), c.expected);

        // The same after a long run of zero differences, so that block decoding reaches the case.
        Bytes padded(45, 0x00);
        padded.insert(padded.end(), c.stream.begin(), c.stream.end());
        Values expected = c.count > 0 ? Values(45, 0) : Values();
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        EXPECT_EQ(decode(padded, c.count > 0 ? 45 + c.count : c.count, GetParam()), expected);
    }
}

TEST_P(ByteOffsetKernelTest, AppendsToWhatTheVectorHolds)
{
    Bytes stream(40, 0x01);
    Values out = {7, 8};
    const char* first = reinterpret_cast<const char*>(stream.data());
    decompress_byte_offset(out, first, first + stream.size(), 40, GetParam());
    ASSERT_EQ(out.size(), 42u);
    EXPECT_EQ(out[0], 7);
    EXPECT_EQ(out[1], 8);
    EXPECT_EQ(out[2], 1);  // the running sum starts at 0 for every stream
    EXPECT_EQ(out[41], 40);
}

TEST_P(ByteOffsetKernelTest, RunsOfSmallDifferencesNearThe32BitLimitsClampLikeTheRules)
{
    // Long runs of one-byte differences starting close to each limit cross it inside a block.
    const int64_t starts[] = {INT32_MAX - 300, INT32_MAX - 2000, INT32_MAX,
                              INT32_MIN + 300, INT32_MIN + 5000, int64_t{INT32_MAX} + 50};
    for (int64_t start : starts) {
        for (int step : {127, -127, 5, -5}) {
            SCOPED_TRACE(std::to_string(start) + " step " + std::to_string(step));
            Bytes s;
            if (start > INT32_MAX) {  // reach a sum above the range with two 32-bit differences
                put_difference(s, INT32_MAX);
                put_difference(s, start - INT32_MAX);
            } else {
                put_difference(s, start);
            }
            for (int i = 0; i < 200; ++i)
                s.push_back(static_cast<unsigned char>(static_cast<int8_t>(i % 3 == 2 ? -step : step)));
            EXPECT_EQ(decode(s, ALL, GetParam()), model_decode(s, ALL));
        }
    }
}

// Values like a detector frame: a low background, bright spots, gaps marked -1, rare extremes.
Values random_frame_values(std::mt19937_64& rng, size_t n)
{
    std::poisson_distribution<int> background(3);
    std::uniform_int_distribution<int> kind(0, 999);
    std::uniform_int_distribution<int32_t> spot(100, 1000000);
    std::uniform_int_distribution<int32_t> extreme(-(1 << 30), 1 << 30);
    Values v(n);
    for (size_t i = 0; i < n; ++i) {
        const int k = kind(rng);
        v[i] = k < 900 ? background(rng) : k < 960 ? -1 : k < 995 ? spot(rng) : extreme(rng);
    }
    return v;
}

TEST_P(ByteOffsetKernelTest, RandomFramesSurviveARoundTrip)
{
    std::mt19937_64 rng(20240611);
    std::uniform_int_distribution<size_t> size(0, 3000);
    for (int round = 0; round < 200; ++round) {
        const Values values = random_frame_values(rng, size(rng));
        const Bytes stream = encode(values);
        ASSERT_EQ(decode(stream, static_cast<int64_t>(values.size()), GetParam()), values) << "round " << round;
        // Asking for more values than the stream holds gives what it holds.
        ASSERT_EQ(decode(stream, ALL * 10, GetParam()), values) << "round " << round;
    }
}

TEST_P(ByteOffsetKernelTest, TruncatedStreamsMatchTheRules)
{
    std::mt19937_64 rng(7);
    const Bytes stream = encode(random_frame_values(rng, 400));
    for (size_t length = 0; length <= stream.size(); ++length) {
        const Bytes cut(stream.begin(), stream.begin() + static_cast<ptrdiff_t>(length));
        ASSERT_EQ(decode(cut, ALL, GetParam()), model_decode(cut, ALL)) << "length " << length;
    }
}

TEST_P(ByteOffsetKernelTest, GarbageStreamsMatchTheRules)
{
    // Random bytes rich in escape bytes and extreme values, with sums that leave the 32-bit range.
    std::mt19937_64 rng(99);
    const unsigned char favourites[] = {0x80, 0x00, 0x7F, 0xFF, 0x01, 0x81};
    std::uniform_int_distribution<int> pick(0, 9);
    std::uniform_int_distribution<int> any_byte(0, 255);
    std::uniform_int_distribution<size_t> size(0, 2000);
    for (int round = 0; round < 300; ++round) {
        Bytes s(size(rng));
        for (unsigned char& b : s) {
            const int p = pick(rng);
            b = p < 6 ? favourites[p] : static_cast<unsigned char>(any_byte(rng));
        }
        const int64_t count = static_cast<int64_t>(size(rng));
        ASSERT_EQ(decode(s, count, GetParam()), model_decode(s, count)) << "round " << round;
    }
}

TEST_P(ByteOffsetKernelTest, AbsurdCountsReserveNoMoreThanTheStreamCanFill)
{
    const Bytes stream(100, 0x01);
    Values out;
    const char* first = reinterpret_cast<const char*>(stream.data());
    decompress_byte_offset(out, first, first + stream.size(), int64_t{1} << 50, GetParam());
    EXPECT_EQ(out.size(), 100u);
    EXPECT_LE(out.capacity(), 100u);
}

TEST_P(ByteOffsetKernelTest, DecodingIntoGivenMemoryWritesExactlyTheDecodedValues)
{
    // Large enough for the path that streams past the caches, with a cut-off escape at the end,
    // and at output addresses of every alignment that matters to the streaming stores.
    std::mt19937_64 rng(11);
    const Values values = random_frame_values(rng, 1300000);
    Bytes stream = encode(values);
    stream.insert(stream.end(), {0x80, 0x00, 0x80, 0x01});
    const Values expected = model_decode(stream, ALL * ALL * ALL);
    ASSERT_EQ(expected, values);
    const char* first = reinterpret_cast<const char*>(stream.data());
    const char* end = first + stream.size();
    for (int64_t count : {int64_t{1300000}, int64_t{1299999}, int64_t{1} << 40}) {
        const size_t room = byte_offset_room(first, end, count);
        ASSERT_EQ(room, std::min<size_t>(static_cast<size_t>(count), stream.size()));
        for (size_t offset : {0, 1, 3, 15}) {
            SCOPED_TRACE("count " + std::to_string(count) + " offset " + std::to_string(offset));
            Values memory(offset + room + 16, -7);
            const size_t got = decompress_byte_offset_into(memory.data() + offset, first, end, count, GetParam());
            const size_t want = std::min<size_t>(values.size(), static_cast<size_t>(count));
            ASSERT_EQ(got, want);
            EXPECT_TRUE(std::equal(values.begin(), values.begin() + static_cast<ptrdiff_t>(want),
                                   memory.begin() + static_cast<ptrdiff_t>(offset)));
            // Nothing before the output, nor past the values decoded, is touched.
            EXPECT_TRUE(std::all_of(memory.begin(), memory.begin() + static_cast<ptrdiff_t>(offset),
                                    [](int32_t v) { return v == -7; }));
            EXPECT_TRUE(std::all_of(memory.begin() + static_cast<ptrdiff_t>(offset + got), memory.end(),
                                    [](int32_t v) { return v == -7; }));
        }
    }
}

TEST_P(ByteOffsetKernelTest, SmallOutputsDecodedIntoGivenMemoryMatchTheRules)
{
    std::mt19937_64 rng(5);
    for (int round = 0; round < 50; ++round) {
        const Bytes stream = encode(random_frame_values(rng, static_cast<size_t>(round) * 37));
        const char* first = reinterpret_cast<const char*>(stream.data());
        Values memory(byte_offset_room(first, first + stream.size(), ALL * 10));
        memory.resize(decompress_byte_offset_into(memory.data(), first, first + stream.size(), ALL * 10, GetParam()));
        ASSERT_EQ(memory, model_decode(stream, ALL * 10)) << "round " << round;
    }
}

// Streams that a cut in the wrong place would decode wrongly, each decoded in parts of a few
// bytes on several threads.
TEST_P(ByteOffsetKernelTest, DecodingInPartsGivesTheValuesOfOneThread)
{
    std::mt19937_64 rng(31);
    // Escapes whose last bytes hold no 0x80, between runs one byte short of a clean cut: a cut
    // after too short a clean run lands inside an escape.
    Bytes escapes_everywhere;
    for (int i = 0; i < 400; ++i) {
        escapes_everywhere.insert(escapes_everywhere.end(), 13, static_cast<unsigned char>(i % 5));
        put_difference(escapes_everywhere, i % 2 ? -0x01020304LL : 0x01020304LL);
        put_difference(escapes_everywhere, i % 3 ? 1000 : -1000);
    }
    // Runs of the largest one-byte steps across both ends of the 32-bit range: a part that
    // starts from a wrong sum clamps elsewhere.
    Bytes clamped;
    put_difference(clamped, INT32_MAX - 3000);
    for (int step : {127, -127, -127, 127})
        clamped.insert(clamped.end(), 6000, static_cast<unsigned char>(static_cast<int8_t>(step)));
    put_difference(clamped, int64_t{INT32_MIN} - INT32_MAX);
    clamped.insert(clamped.end(), 6000, static_cast<unsigned char>(static_cast<int8_t>(-127)));
    // Bytes rich in escape bytes, and the same cut off inside an escape.
    Bytes garbage(20000);
    const unsigned char favourites[] = {0x80, 0x00, 0x7F, 0xFF, 0x01};
    std::uniform_int_distribution<int> pick(0, 30);
    for (unsigned char& b : garbage) {
        const int p = pick(rng);
        b = p < 5 ? favourites[p] : static_cast<unsigned char>(p);
    }
    Bytes cut_off = encode(random_frame_values(rng, 20000));
    cut_off.insert(cut_off.end(), {0x80, 0x00, 0x80, 0x01});

    const struct {
        const char* name;
        Bytes stream;
    } streams[] = {{"frame", encode(random_frame_values(rng, 20000))},
                   {"escapes everywhere", escapes_everywhere},
                   {"clamped", clamped},
                   {"garbage", garbage},
                   {"cut off inside an escape", cut_off},
                   {"no clean run", Bytes(3000, 0x80)},
                   {"shorter than a part", Bytes(10, 0x01)}};
    for (const auto& c : streams) {
        const char* first = reinterpret_cast<const char*>(c.stream.data());
        const char* end = first + c.stream.size();
        const int64_t all = static_cast<int64_t>(model_decode(c.stream, ALL * ALL).size());
        for (int64_t count : {all, all - 1, all / 3, ALL * ALL}) {
            const Values expected = model_decode(c.stream, count);
            for (unsigned threads : {2u, 3u, 8u})
                for (size_t smallest_part : {1u, 15u, 100u}) {
                    SCOPED_TRACE(std::string(c.name) + ", count " + std::to_string(count) + ", " +
                                 std::to_string(threads) + " threads, parts of " + std::to_string(smallest_part));
                    Values memory(byte_offset_room(first, end, count) + 16, -7);
                    const size_t got = decompress_byte_offset_into(memory.data(), first, end, count, GetParam(),
                                                                   threads, smallest_part, parts_on_threads);
                    ASSERT_EQ(got, expected.size());
                    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), memory.begin()));
                    ASSERT_TRUE(std::all_of(memory.begin() + static_cast<ptrdiff_t>(got), memory.end(),
                                            [](int32_t v) { return v == -7; }));
                }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllKernels, ByteOffsetKernelTest,
                         ::testing::Values(ByteOffsetKernel::scalar, ByteOffsetKernel::sse2, ByteOffsetKernel::avx2,
                                           ByteOffsetKernel::avx512bw),
                         [](const ::testing::TestParamInfo<ByteOffsetKernel>& info) {
                             return std::string(byte_offset_kernel_name(info.param));
                         });

TEST(ByteOffset, TheDefaultDecoderIsASupportedKernelAndAgreesWithTheRules)
{
    const ByteOffsetKernel kernel = byte_offset_kernel_in_use();
    EXPECT_TRUE(byte_offset_kernel_supported(kernel));
    std::mt19937_64 rng(3);
    const Bytes stream = encode(random_frame_values(rng, 5000));
    Values out;
    const char* first = reinterpret_cast<const char*>(stream.data());
    decompress_byte_offset(out, first, first + stream.size(), 5000);
    EXPECT_EQ(out, model_decode(stream, 5000));

    // A frame large enough to be decoded on several threads where the machine has them.
    const Bytes large = encode(random_frame_values(rng, 3000000));
    const char* from = reinterpret_cast<const char*>(large.data());
    Values memory(byte_offset_room(from, from + large.size(), ALL * ALL * ALL));
    memory.resize(decompress_byte_offset_into(memory.data(), from, from + large.size(), ALL * ALL * ALL));
    EXPECT_EQ(memory, model_decode(large, ALL * ALL * ALL));
}

// The reader's entry point hands a large frame to the part queue set for it, in no more parts
// than the queue allows, and gives the values of one thread; a small frame, or a queue of one
// part, stays on the calling thread. Without a queue nothing is split.
TEST(ByteOffset, TheEntryPointSplitsLargeFramesOnTheQueueSetForIt)
{
    std::mt19937_64 rng(5);
    const Bytes large = encode(random_frame_values(rng, 5000000));
    const Bytes small = encode(random_frame_values(rng, 100000));
    const struct {
        const char* name;
        const Bytes* stream;
        unsigned most;  // 0: no queue set
        bool split;
    } cases[] = {{"no queue", &large, 0, false},        {"one part", &large, 1, false},
                 {"three parts", &large, 3, true},      {"eight parts", &large, 8, true},
                 {"small frame, eight parts", &small, 8, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        size_t most_seen = 0, runs = 0;
        if (c.most > 0)
            set_byte_offset_part_queue({[&c] { return c.most; },
                                        [&](size_t parts, const std::function<void(size_t)>& job) {
                                            ++runs;
                                            most_seen = std::max(most_seen, parts);
                                            parts_on_threads(parts, job);
                                        }});
        else
            set_byte_offset_part_queue({});
        const char* first = reinterpret_cast<const char*>(c.stream->data());
        const char* end = first + c.stream->size();
        Values memory(byte_offset_room(first, end, ALL * ALL * ALL), -7);
        memory.resize(decompress_byte_offset_into(memory.data(), first, end, ALL * ALL * ALL));
        set_byte_offset_part_queue({});
        EXPECT_EQ(memory, model_decode(*c.stream, ALL * ALL * ALL));
        EXPECT_EQ(runs > 0, c.split);
        EXPECT_LE(most_seen, c.most);
        if (c.split) {
            EXPECT_GT(most_seen, 1u);
        }
    }
}

// The count without decoding agrees with the rules' decoder on garbage rich in escapes, cut
// escapes included, for limits below, at and above what the stream gives.
TEST(ByteOffset, CountingGivesWhatDecodingWouldAppend)
{
    std::mt19937_64 rng(41);
    const unsigned char favourites[] = {0x80, 0x00, 0x80, 0x01, 0x7F};
    std::uniform_int_distribution<int> pick(0, 7);
    std::uniform_int_distribution<int> any_byte(0, 255);
    std::uniform_int_distribution<size_t> size(0, 600);
    for (int round = 0; round < 300; ++round) {
        Bytes s(size(rng));
        for (unsigned char& b : s) {
            const int p = pick(rng);
            b = p < 5 ? favourites[p] : static_cast<unsigned char>(any_byte(rng));
        }
        const char* first = reinterpret_cast<const char*>(s.data());
        const size_t all = model_decode(s, ALL).size();
        for (size_t limit : {size_t{0}, all / 2, all, all + 1, size_t{1} << 40}) {
            ASSERT_EQ(byte_offset_count(first, first + s.size(), limit), model_decode(s, static_cast<int64_t>(limit)).size())
                << "round " << round << ", limit " << limit;
        }
    }
}

}  // namespace
