// The engine list as core data: one row per target record of the listed catalogue, with the
// outcome of its latest submission. A front end shows the rows (the GUI through a table model) and
// follows their change events; every text is code page 936 bytes.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pomwix {

// The row images of the list. None for a row not yet submitted.
enum class RowImage : int { None = -1, Success = 0, Failure = 1, InProgress = 2 };

// The status column's texts.
inline constexpr std::string_view kStatusSubmitting = "Now Submitting......";
inline constexpr std::string_view kStatusSuccess = "Submit Success";
inline constexpr std::string_view kStatusFail = "Submit fail";

// Record number <-> row <-> Tag: row r shows record number r + 1, and the request and the timer of
// row r carry the Tag r + 1000.
constexpr int tagForRecord(int recordNumber) { return recordNumber + 999; }
constexpr int recordForTag(int tag) { return tag - 999; }
constexpr int rowForRecord(int recordNumber) { return recordNumber - 1; }
constexpr int rowForTag(int tag) { return rowForRecord(recordForTag(tag)); }

// Row r shows record number r + 1.
struct EngineRow {
    std::string caption;  // "(" record number ")" and the trimmed `dvnam`
    std::string region;   // the trimmed `local`, or the fixed FFA region text
    std::string status;   // empty when loaded; then one of the status texts above
    RowImage image = RowImage::None;
};

// Collects changed row indices between two refreshes of a view and hands them back as contiguous
// spans [first, last], so that a model can announce one change per span instead of one per row.
class RowChangeBatch {
public:
    void add(int row) { rows_.push_back(row); }
    bool empty() const { return rows_.empty(); }
    // The spans of the rows added since the last call, ascending; clears the batch.
    std::vector<std::pair<int, int>> takeSpans();

private:
    std::vector<int> rows_;
};

}  // namespace pomwix
