// Opens arbitrary table and memo bytes and walks every field of every visible record.
// Input layout: byte 0 bit 0 chooses the key (set: the key below, clear: none); bytes 1..2 (little
// endian) give the length of the table part; the rest after it is the memo file (absent when empty).
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/dbf_table.h"

namespace {
constexpr char kFuzzKey[] = "fuzz-key";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const bool withKey = (data[0] & 1) != 0;
    const std::size_t rest = size - 3;
    const std::size_t split = std::min<std::size_t>(static_cast<std::size_t>(data[1] | data[2] << 8), rest);
    std::string dbf(reinterpret_cast<const char*>(data + 3), split);
    const std::string dbt(reinterpret_cast<const char*>(data + 3 + split), rest - split);
    auto table =
        pomwix::DbfTable::fromBytes("fuzz.dbf", std::move(dbf), dbt.empty() ? nullptr : &dbt, withKey ? kFuzzKey : "");
    if (!table) return 0;
    std::size_t total = 0;
    for (table->first(); !table->eof(); table->next())
        for (const auto& f : table->fields())
            if (auto v = table->field(f.name)) total += v->size();
    for (int n = 0; n <= table->physicalCount() + 1; ++n)
        if (table->setRecordNumber(n)) (void)table->value(n, 0);
    (void)table->edit();  // refused: a table read from memory is never written
    return total == static_cast<std::size_t>(-1) ? 1 : 0;
}
