#pragma once
// The goods grid of the declaration window as the model knows it: its control
// name and its columns of sums in Belarusian roubles. With the declaration's
// currency "BYN" a sum set in those columns shows with two decimals, grouped
// in threes.
#include <QLatin1StringView>

namespace velaris::decl {

inline constexpr QLatin1StringView kGoodsGridName("NDS_DECLARATION_ITEM");
inline constexpr QLatin1StringView kBynCurrency("BYN");

// The columns of the tax base, the excise sum and the VAT sum.
inline constexpr int kGoodsNdsBaseColumn = 15;
inline constexpr int kGoodsExciseSumColumn = 19;
inline constexpr int kGoodsNdsSumColumn = 20;

inline constexpr bool IsGoodsBynSumColumn(int column)
{
    return column == kGoodsNdsBaseColumn || column == kGoodsExciseSumColumn || column == kGoodsNdsSumColumn;
}

} // namespace velaris::decl
