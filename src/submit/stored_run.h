// A catalogue's stored run as the status table keeps it: the range of the last run and its
// failure list. Shared by the status table and the run engine.
#pragma once

#include <string>

namespace pomwix {

struct StoredRun {
    std::string fail;   // failure list: one decimal record number per line, each line ending CR LF
    std::string first;  // first record number of the range, as entered
    std::string end;    // last record number of the range, as entered
    bool operator==(const StoredRun&) const = default;
};

}  // namespace pomwix
