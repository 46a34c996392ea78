/*
 * Pins down the storage and arithmetic rules of the real array: capacity growth, refusal of
 * oversized extents, element rules for NaN and signed zero, 1-based ranges, and shapes of empty
 * results. The tests mostly pass one output array through several calls, so each call must also
 * resize and refill an output that still holds an earlier result. Data is column-major throughout,
 * which is the order the expected lists are written in.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "download/qsx/eyecore/real_array.h"
#include "test_helpers.h"

using namespace qsx;
using namespace qsx_test;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Capacity starts at 16 and doubles until the elements fit: 5 elements stay at 16, while 40 go 16,
// 32, 64. An empty shape keeps capacity 0.
TEST(RealArray, GrowthDoublesFromSixteenAndKeepsTheOldElements) {
  struct Case {
    int rows, cols, expectCapacity;
  } cases[] = {{1, 5, 16}, {1, 40, 64}, {4, 4, 16}, {0, 0, 0}, {1, 1, 16}};
  for (const Case& c : cases) {
    Array a = Empty();
    ASSERT_TRUE(ResizeArray(a.get(), c.rows, c.cols));
    EXPECT_EQ(a->capacity, c.expectCapacity) << c.rows << "x" << c.cols;
  }
  Array a = Row({1, 2, 3});
  const int32_t cap = a->capacity;
  // The extent is raised by hand so that EnsureCapacity sees 100 elements wanted and 3 to carry
  // over. Growth goes 16, 32, 64, 128.
  a->size[1] = 100;
  EnsureCapacity(a.get(), 3);
  EXPECT_EQ(a->capacity, 128);
  EXPECT_GE(a->capacity, cap);
  EXPECT_EQ(a->data[0], 1);
  EXPECT_EQ(a->data[2], 3);
  EXPECT_EQ(a->data[3], 0);  // the new block is zero-filled
}

TEST(RealArray, AnExtentProductBeyondThirtyTwoBitsLeavesTheArrayAsItWas) {
  Array a = Row({7, 8});
  double* before = a->data;
  // 70000 times 70000 is 4.9e9, above the largest signed 32-bit count of 2147483647.
  a->size[0] = 70000;
  a->size[1] = 70000;
  EnsureCapacity(a.get(), 2);
  EXPECT_EQ(a->data, before);
  EXPECT_EQ(a->data[1], 8);
  Array b = Empty();
  EXPECT_FALSE(ResizeArray(b.get(), 70000, 70000));
  EXPECT_EQ(Numel(b.get()), 0);
}

TEST(RealArray, FreeArrayNullsThePointerAndIgnoresNull) {
  RealArray* a = CreateArray(2, 3);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(Values(a), std::vector<double>(6, 0.0));
  // A directly created array gets exactly rows times columns, here 6, without rounding up to 16.
  EXPECT_EQ(a->capacity, 6);
  EXPECT_TRUE(a->ownsData);
  FreeArray(a);
  EXPECT_EQ(a, nullptr);
  // The pointer is null by now, so this second call must do nothing.
  FreeArray(a);
}

TEST(RealArray, ElementRules) {
  // The negative zero is there to tell a copied element from a computed 0, which compare equal and
  // differ just in the sign bit.
  Array x = Row({-2, -0.0, 0, 3, kNaN});
  Array y = Empty();
  SignValues(x.get(), y.get());
  EXPECT_EQ(y->data[0], -1);
  EXPECT_EQ(y->data[3], 1);
  EXPECT_TRUE(std::signbit(y->data[1]) && y->data[1] == 0);  // the element itself
  EXPECT_TRUE(std::isnan(y->data[4]));
  AbsValues(x.get(), y.get());
  EXPECT_FALSE(std::signbit(y->data[1]));
  EXPECT_TRUE(std::isnan(y->data[4]));
  GreaterThan(x.get(), 0, y.get());
  EXPECT_EQ(Values(y.get()), (std::vector<double>{0, 0, 0, 1, 0}));
  // This is not the complement of GreaterThan: a comparison with NaN is false both ways, so the
  // last element is 0 in both results.
  NotGreaterThan(x.get(), 0, y.get());
  EXPECT_EQ(Values(y.get()), (std::vector<double>{1, 1, 1, 0, 0}));
  Array z = Row({1, kNaN, 1});
  // NaN equals nothing, itself included, so asking to replace NaN changes nothing.
  ReplaceValue(z.get(), kNaN, 5, y.get());
  EXPECT_TRUE(std::isnan(y->data[1]));
  EXPECT_EQ(y->data[0], 1);
  ReplaceValue(z.get(), 1, 5, y.get());
  EXPECT_EQ(y->data[2], 5);
  Array m = Make(2, 2, {1, 2, 3, 4});
  Array v = Make(2, 1, {10, 100});
  // Row i is multiplied by element i of v. In storage order that is 1*10, 2*100, 3*10, 4*100.
  ScaleRows(m.get(), v.get(), y.get());
  EXPECT_EQ(Values(y.get()), (std::vector<double>{10, 200, 30, 400}));
}

TEST(RealArray, RangesAndSelections) {
  Array x = Make(2, 4, {1, 2, 3, 4, 5, 6, 7, 8});
  Array y = Empty();
  // A first column after the last one is a valid empty range and keeps the row count, giving 2x0.
  ColumnRange(x.get(), 5, 4, y.get());
  EXPECT_EQ(Shape(y.get()), (std::vector<int>{2, 0}));
  // Columns count from 1 and both ends are included, so 2 to 3 covers storage elements 2 to 5.
  ColumnRange(x.get(), 2, 3, y.get());
  EXPECT_EQ(Values(y.get()), (std::vector<double>{3, 4, 5, 6}));
  ColumnRange(x.get(), 3, 9, y.get());  // beyond x: nothing is read
  EXPECT_EQ(Numel(y.get()), 0);
  RowRange(x.get(), 2, 2, y.get());
  EXPECT_EQ(Values(y.get()), (std::vector<double>{2, 4, 6, 8}));
  Array z = Make(2, 1, {-1, -2});
  // Here x is the target and z the source; column 4 of a two-row array is elements 6 and 7.
  AssignColumns(x.get(), 4, 4, z.get());
  EXPECT_EQ(x->data[6], -1);
  EXPECT_EQ(x->data[7], -2);
  AssignColumns(x.get(), 4, 5, z.get());  // would write past x: nothing happens
  EXPECT_EQ(x->data[7], -2);

  Array col = Empty();
  ASSERT_TRUE(ResizeArray(col.get(), 98304, 1));
  for (int i = 0; i < 98304; ++i) col->data[i] = i;
  // The phase counts from 0: 98304 / 4 gives 24576 values, and the last comes from 3 + 4 * 24575 =
  // 98303.
  StrideExtract(col.get(), 4, 3, y.get());
  ASSERT_EQ(Shape(y.get()), (std::vector<int>{24576, 1}));
  EXPECT_EQ(y->data[0], 3);
  EXPECT_EQ(y->data[24575], 98303);
  Array row = Row({0, 11, 2, 3, 4, 5, 6, 7, 8, 9});
  // A stride longer than the row still yields the one element at the phase, here index 1.
  StrideExtract(row.get(), 320, 1, y.get());
  EXPECT_EQ(Shape(y.get()), (std::vector<int>{1, 1}));
  EXPECT_EQ(y->data[0], 11);
  // A phase equal to the length selects nothing, but the result stays a row.
  StrideExtract(row.get(), 3, 10, y.get());
  EXPECT_EQ(Shape(y.get()), (std::vector<int>{1, 0}));

  Array nz = Row({0, kNaN, 3});
  // Positions are reported from 1, and NaN counts as nonzero because it does not equal 0.
  FindNonzero(nz.get(), y.get());
  EXPECT_EQ(Values(y.get()), (std::vector<double>{2, 3}));
}

TEST(RealArray, ReductionsAndDifferences) {
  // A leading NaN must not become the starting extreme, or the later comparisons with it would all
  // fail.
  EXPECT_EQ(RowMax(Row({kNaN, 2, 7}).get()), 7);
  EXPECT_EQ(RowMin(Row({kNaN, 2, 7}).get()), 2);
  EXPECT_TRUE(std::isnan(RowMax(Row({kNaN, kNaN}).get())));
  EXPECT_EQ(RowSum(Row({}).get()), 0.0);
  EXPECT_TRUE(std::isnan(ColumnMean(Make(0, 1, {}).get())));
  EXPECT_EQ(ColumnMean(Make(3, 1, {1, 2, 6}).get()), 3);
  EXPECT_EQ(ArrayLength(Make(3, 0, {}).get()), 0);
  EXPECT_EQ(ArrayLength(nullptr), 0);
  // The length is the larger extent, but 0 as soon as either extent is 0, as the 3x0 case shows.
  EXPECT_EQ(ArrayLength(Make(3, 7, {}).get()), 7);
  Array y = Empty();
  RowDifference(Row({1}).get(), y.get());
  EXPECT_EQ(Shape(y.get()), (std::vector<int>{1, 0}));
  RowDifference(Row({1, 4, 9}).get(), y.get());
  EXPECT_EQ(Values(y.get()), (std::vector<double>{3, 5}));
  CumulativeSum(Row({1, 2, 3}).get(), y.get());
  EXPECT_EQ(Values(y.get()), (std::vector<double>{1, 3, 6}));
  CumulativeSum(Make(2, 2, {1, 2, 3, 4}).get(), y.get());  // down each column
  EXPECT_EQ(Values(y.get()), (std::vector<double>{1, 3, 3, 7}));
  CumulativeSum(Make(0, 3, {}).get(), y.get());
  EXPECT_EQ(Numel(y.get()), 0);
}

// A zero step or one pointing away from the end gives an empty range, a NaN operand gives a single
// NaN, and an infinite step gives the start alone.
TEST(RealArray, ColonRangeRules) {
  struct Case {
    double a, d, b;
    std::vector<double> expect;  // NaN compares as NaN
  } cases[] = {
      {1, 1, 0, {}},
      {1, -1, 3, {}},
      {1, 0, 3, {}},
      {1, 1, kNaN, {kNaN}},
      {INFINITY, 1, INFINITY, {kNaN}},
      {1, INFINITY, 5, {1}},
      {1, 2, 6, {1, 3, 5}},
      {3, -1, 1, {3, 2, 1}},
      {0, 0.5, 1, {0, 0.5, 1}},
  };
  Array y = Empty();
  for (const Case& c : cases) {
    ColonRange(c.a, c.d, c.b, y.get());
    ASSERT_EQ(Numel(y.get()), static_cast<int>(c.expect.size())) << c.a << ":" << c.d << ":" << c.b;
    for (size_t i = 0; i < c.expect.size(); ++i) {
      if (std::isnan(c.expect[i]))
        EXPECT_TRUE(std::isnan(y->data[i]));
      else
        EXPECT_EQ(y->data[i], c.expect[i]);
    }
  }
  // 0.2 has no exact binary form, yet (3 - 1) / 0.2 must count as 10 steps, and the last element
  // must be exactly 3.
  ColonRange(1, 0.2, 3, y.get());
  ASSERT_EQ(Numel(y.get()), 11);
  EXPECT_EQ(y->data[10], 3.0);
  EXPECT_EQ(y->data[0], 1.0);
  EXPECT_EQ(y->data[5], 2.0);  // the middle of an odd count is (a + last)/2
}

TEST(RealArray, LinSpaceEnds) {
  Array y = Empty();
  LinSpace(-1, 1, 2001, y.get());
  ASSERT_EQ(Numel(y.get()), 2001);
  EXPECT_EQ(y->data[0], -1);
  EXPECT_EQ(y->data[2000], 1);
  EXPECT_NEAR(y->data[1000], 0, 1e-15);
  // With a single point the upper end wins over the lower one.
  LinSpace(-1, 1, 1, y.get());
  EXPECT_EQ(Values(y.get()), std::vector<double>{1});
  LinSpace(-1, 1, 0, y.get());
  EXPECT_EQ(Shape(y.get()), (std::vector<int>{1, 0}));
  LinSpace(-1, 1, kNaN, y.get());
  EXPECT_EQ(Numel(y.get()), 0);
  // The plain difference of the ends, 3e308, would exceed the largest double of about 1.8e308 and
  // become infinite.
  LinSpace(-1.5e308, 1.5e308, 3, y.get());  // the overflow-free form
  EXPECT_EQ(y->data[1], 0);
}

TEST(RealArray, ReshapeTransposeFlipConcat) {
  Array x = Make(2, 3, {1, 2, 3, 4, 5, 6});
  Array y = Empty();
  Reshape(x.get(), 3, 2, y.get());
  EXPECT_EQ(Shape(y.get()), (std::vector<int>{3, 2}));
  Reshape(x.get(), 4, 2, y.get());  // more than x holds: nothing read
  EXPECT_EQ(Numel(y.get()), 0);
  Transpose(x.get(), y.get());
  EXPECT_EQ(Values(y.get()), (std::vector<double>{1, 3, 5, 2, 4, 6}));
  // The order is reversed inside each column, so the column 1, 2 becomes 2, 1 while the columns
  // stay in place.
  FlipRows(x.get(), y.get());
  EXPECT_EQ(Values(y.get()), (std::vector<double>{2, 1, 4, 3, 6, 5}));
  Array z = Make(2, 1, {7, 8});
  ConcatColumns(x.get(), z.get(), y.get());
  EXPECT_EQ(Shape(y.get()), (std::vector<int>{2, 4}));
  EXPECT_EQ(y->data[7], 8);
}

}  // namespace
