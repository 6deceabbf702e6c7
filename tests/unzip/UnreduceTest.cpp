// Methods 2 to 5 on hand-made streams: the follower stage and the marker stage with its
// lengths and distances for each factor, and corrupt follower data.
#include "unzip/methods/Unreduce.h"
#include "LegacyTestSupport.h"
#include "base/Exceptions.h"

#include <gtest/gtest.h>

#include <map>

using namespace legacy_test;

namespace {

// Writes the follower sets (255 down to 0) and then bytes coded against them.
class ReduceWriter {
  public:
    explicit ReduceWriter(std::map<int, std::vector<uint8_t>> sets = {}) : sets_(sets) {
        for (int v = 255; v >= 0; --v) {
            const auto& set = sets_[v];
            w_.Bits(static_cast<uint32_t>(set.size()), 6);
            for (uint8_t f : set) w_.Bits(f, 8);
        }
    }
    ReduceWriter& Byte(uint8_t c) {
        const auto& set = sets_[last_];
        auto it = std::find(set.begin(), set.end(), c);
        if (set.empty()) {
            w_.Bits(c, 8);
        } else if (it == set.end()) {
            w_.Bits(1, 1).Bits(c, 8);
        } else {
            w_.Bits(0, 1).Bits(static_cast<uint32_t>(it - set.begin()),
                             FollowerIndexBits(static_cast<int>(set.size())));
        }
        last_ = c;
        return *this;
    }
    ReduceWriter& Bytes(const std::vector<uint8_t>& bytes) {
        for (uint8_t b : bytes) Byte(b);
        return *this;
    }
    TBitWriter& Raw() { return w_; }
    MethodInput Input(int factor, int32_t size) const {
        MethodInput in;
        in.method = static_cast<uint8_t>(factor + 1);
        in.data = w_.bytes();
        in.size = size;
        return in;
    }

  private:
    std::map<int, std::vector<uint8_t>> sets_;
    TBitWriter w_;
    uint8_t last_ = 0;
};

std::vector<uint8_t> Seq(std::initializer_list<int> values) {
    std::vector<uint8_t> v;
    for (int x : values) v.push_back(static_cast<uint8_t>(x));
    return v;
}

} // namespace

TEST(Unreduce, FollowerIndexBits) {
    std::map<int, int> expected = {{1, 1}, {2, 1}, {3, 2},  {4, 2},  {5, 3},
                                   {8, 3}, {9, 4}, {16, 4}, {17, 5}, {32, 5}};
    for (auto [n, bits] : expected) EXPECT_EQ(FollowerIndexBits(n), bits) << n;
}

TEST(Unreduce, MarkerStage) {
    struct Case {
        const char* name;
        int factor;
        std::vector<uint8_t> bytes;
        std::vector<uint8_t> output;
    } cases[] = {
        {"0x90 then 0 is a single 0x90", 1, Seq({'a', 0x90, 0, 'b'}), Seq({'a', 0x90, 'b'})},
        // Length 5 + 3 = 8 from distance 2 + 1 = 3.
        {"factor 1 copy", 1, Seq({'a', 'b', 'c', 0x90, 0x05, 0x02}),
         Seq({'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b'})},
        // Factor 1: the top bit of V is the distance's high byte: 0x81 -> length 1 + 3,
        // distance 1 * 256 + 0 + 1 = 257, all before the start.
        {"factor 1 high distance bits", 1, Seq({'z', 0x90, 0x81, 0x00}), Seq({'z', 0, 0, 0, 0})},
        // Factor 2: V = 0x3F has all length bits set: a further length byte (2) follows:
        // length 63 + 2 + 3 = 68, distance 0 + 1.
        {"factor 2 extra length byte", 2, Seq({'q', 0x90, 0x3F, 2, 0}),
         std::vector<uint8_t>(69, 'q')},
        // Factor 4: V = 0x21: length 1 + 3, distance 2 * 256 + 1 + 1 = 514.
        {"factor 4 high distance bits", 4, Seq({'x', 0x90, 0x21, 0x01}), Seq({'x', 0, 0, 0, 0})},
        {"factor 3 copy", 3, Seq({'k', 'l', 0x90, 0x02, 0x01}),
         Seq({'k', 'l', 'k', 'l', 'k', 'l', 'k'})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MethodRun run = RunMethod(
            ReduceWriter().Bytes(c.bytes).Input(c.factor, static_cast<int32_t>(c.output.size())));
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.crc, Crc32Of(run.output));
    }
}

TEST(Unreduce, FollowerSetsPredictTheNextByte) {
    // After 0 (the start) comes 'a' from a set of one (1-bit index); after 'a' one of three
    // followers (2-bit index) or a plain byte behind a 1 flag; after 'c' an empty set.
    ReduceWriter w({{0, Seq({'a'})}, {'a', Seq({'x', 'b', 'c'})}});
    auto text = Seq({'a', 'b', 'a', 'c', 'a', 'a', 'z', 'a', 'c', 'c'});
    MethodRun run = RunMethod(w.Bytes(text).Input(2, static_cast<int32_t>(text.size())));
    EXPECT_EQ(run.output, text);
}

TEST(Unreduce, CorruptFollowerDataEndsDecoding) {
    {
        SCOPED_TRACE("a count above 32");
        TBitWriter w;
        w.Bits(33, 6);
        for (int i = 0; i < 200; ++i) w.Bits('a', 8);
        MethodInput in;
        in.method = 2;
        in.data = w.bytes();
        in.size = 50;
        EXPECT_TRUE(RunMethod(in).output.empty());
    }
    {
        SCOPED_TRACE("an index beyond the set");
        ReduceWriter w({{0, Seq({'a', 'b', 'c'})}});
        w.Raw().Bits(0, 1).Bits(3, 2); // index 3 of a set of three
        w.Raw().Bits(0x41414141, 32);
        EXPECT_TRUE(RunMethod(w.Input(1, 10)).output.empty());
    }
}

TEST(Unreduce, AnInvalidFactorFailsAtTheFirstCopy) {
    MethodInput in = ReduceWriter().Bytes(Seq({'a', 0x90, 0x01, 0x00, 'b'})).Input(1, 10);
    in.method = 6; // factor 5, as only a direct call can give
    try {
        RunMethod(in, Unreduce);
        ADD_FAILURE() << "no failure";
    } catch (const EAbZipInvalidFactor& e) { EXPECT_EQ(e.ErrorCode, 6); }
}

TEST(Unreduce, TheExpectedSizeEndsDecoding) {
    auto input = ReduceWriter().Bytes(Seq({'a', 'b', 'c', 'd'})).Input(1, 2);
    EXPECT_EQ(RunMethod(input).output, Seq({'a', 'b'}));
}
