// Products by number-theoretic transforms, judged by Python's own integer products: the largest
// coefficients (every limb 999999999, so each coefficient is far above 2^64 and every carry runs
// on), random limbs, squares, unbalanced factors, the shortest factors, and a factor's kept
// transforms used again for another product and replaced for one of another length.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "db/cassandra/decimal_ntt_product.hpp"
#include "platform/program_run.hpp"

namespace morvex::db::cassandra {
namespace {

using Limbs = std::vector<std::uint32_t>;

constexpr std::uint32_t largest_limb = 999'999'999;

std::string limbs_text(const Limbs &limbs) {
    std::string text;
    for (const std::uint32_t limb : limbs) text += std::to_string(limb) + " ";
    return text;
}

TEST(NttProduct, AgreesWithPythonIntegerProducts) {
    std::mt19937 random(57);
    const auto random_limbs = [&random](std::size_t size) {
        Limbs limbs(size);
        for (auto &limb : limbs) limb = random() % (largest_limb + 1);
        return limbs;
    };
    struct Case {
        Limbs a, b;
    };
    std::vector<Case> cases;
    for (const std::size_t size : {1, 2, 3, 400, 1000, 4096, 20'000}) {
        cases.push_back({Limbs(size, largest_limb), Limbs(size, largest_limb)});
        cases.push_back({random_limbs(size), random_limbs(size + size / 3)});
    }
    cases.push_back({Limbs(1, largest_limb), Limbs(20'000, largest_limb)});
    cases.push_back({random_limbs(3), random_limbs(25'001)});
    Limbs zeros_inside = random_limbs(5000);
    std::fill(zeros_inside.begin() + 1000, zeros_inside.begin() + 4000, 0);
    cases.push_back({zeros_inside, random_limbs(777)});

    NttMultiplier multiplier;
    std::string input;
    for (const auto &each : cases) {
        const auto product = multiplier.product(each.a, each.b, {});
        ASSERT_TRUE(product);
        ASSERT_EQ(product->size(), each.a.size() + each.b.size());
        input += limbs_text(each.a) + "|" + limbs_text(each.b) + "|" + limbs_text(*product) + "\n";
    }
    // Squares: the same limbs as both factors take one transform.
    for (const Limbs &factor : {Limbs(5000, largest_limb), random_limbs(12'345)}) {
        const auto square = multiplier.product(factor, factor, {});
        ASSERT_TRUE(square);
        input += limbs_text(factor) + "|" + limbs_text(factor) + "|" + limbs_text(*square) + "\n";
    }
    // One factor's transforms kept: made by the first product, used by the second (same length),
    // replaced by the third (longer), used by the fourth.
    const Limbs kept = random_limbs(3000);
    NttMultiplier::Transformed kept_transforms;
    for (const Limbs &other : {random_limbs(3000), Limbs(2900, largest_limb), random_limbs(9000), random_limbs(8000)}) {
        const auto product = multiplier.product(other, kept, {}, &kept_transforms);
        ASSERT_TRUE(product);
        input += limbs_text(other) + "|" + limbs_text(kept) + "|" + limbs_text(*product) + "\n";
    }

    // Limbs to an integer by halves, so that long ones take Python's fast products, not a quadratic
    // loop.
    const std::string script = R"(
import sys
from functools import cache
@cache
def shift(limbs):
    return 10 ** (9 * limbs)
def value(limbs):
    if len(limbs) <= 64:
        total = 0
        for limb in reversed(limbs): total = total * 10**9 + limb
        return total
    half = len(limbs) // 2
    return value(limbs[half:]) * shift(half) + value(limbs[:half])
checked = 0
for number, line in enumerate(sys.stdin):
    a, b, product = ([int(limb) for limb in part.split()] for part in line.split("|"))
    if value(a) * value(b) != value(product) or max(product) >= 10**9:
        print("differs: case", number, "sizes", len(a), len(b))
    checked += 1
print("checked", checked)
)";
    const auto judged = testing::run_program({"/usr/bin/python3", "-c", script}, {}, input);
    EXPECT_EQ(judged.exit_status, 0);
    EXPECT_EQ(judged.output, "checked " + std::to_string(cases.size() + 6) + "\n");
}

TEST(NttProduct, AStopBetweenThePrimesGivesNothing) {
    const Limbs factor(5000, largest_limb);
    int asked = 0;
    const auto product = NttMultiplier().product(factor, factor, [&asked] { return ++asked == 2; });
    EXPECT_FALSE(product);
    EXPECT_EQ(asked, 2);
}

}  // namespace
}  // namespace morvex::db::cassandra
