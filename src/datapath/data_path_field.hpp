#pragma once
// The data path field: where the player types the data path on the data
// path page. The page draws its row, the entry types into it, the recovery
// box redraws it.
namespace corvelle {

constexpr int kDataPathRow = 8;
// The entry prints one blank at the column before the field, which is
// blank already: typing then starts on the field's first dot.
constexpr int kFieldLeadColumn = 20;
constexpr int kFieldColumn = kFieldLeadColumn + 1;
constexpr int kFieldDots = 31;

}  // namespace corvelle
