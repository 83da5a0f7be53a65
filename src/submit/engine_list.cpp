/*
 * Sorts and dedupes the collected rows, then merges neighbours into spans: rows 5, 3, 4, 3, 9 give
 * [3,5] and [9,9], and the batch is left empty.
 */
#include "submit/engine_list.h"

#include <algorithm>

namespace pomwix {

std::vector<std::pair<int, int>> RowChangeBatch::takeSpans() {
    std::sort(rows_.begin(), rows_.end());
    rows_.erase(std::unique(rows_.begin(), rows_.end()), rows_.end());
    std::vector<std::pair<int, int>> spans;
    for (int row : rows_) {
        if (!spans.empty() && spans.back().second + 1 == row)
            spans.back().second = row;
        else
            spans.emplace_back(row, row);
    }
    rows_.clear();
    return spans;
}

}  // namespace pomwix
