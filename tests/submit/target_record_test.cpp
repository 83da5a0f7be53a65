/*
 * Checks that TargetRecord finds fields whatever the case of their names, keeping trailing blanks
 * in raw() and dropping them in trimmed(). It also checks that substituteAddress undoes itself and
 * that address() recovers the plain address from a padded stored value.
 */
#include "submit/target_record.h"

#include <gtest/gtest.h>

namespace pomwix {
namespace {

TEST(TargetRecord, FieldNamesIgnoreCaseAndKeepTrailingBlanks) {
    TargetRecord r;
    r.set("DVNAM", "Engine   ");
    EXPECT_EQ(r.raw("dvnam"), "Engine   ");
    EXPECT_EQ(r.trimmed("DvNam"), "Engine");
    EXPECT_EQ(r.raw("missing"), "");
}

TEST(TargetRecord, AddressSubstitutionIsItsOwnInverseAndTrimsAfterwards) {
    const std::string plain = "http://www.example.cn/add-url?x=1&y=中";
    const std::string stored = substituteAddress(plain);
    EXPECT_NE(stored, plain);
    EXPECT_EQ(substituteAddress(stored), plain);

    TargetRecord r;
    r.set("dvact", "  " + stored + "   ");
    // address() drops the surrounding blanks and reverses the substitution.
    EXPECT_EQ(r.address("dvact"), plain);
    // Characters outside the substitution's set pass unchanged.
    EXPECT_EQ(substituteAddress("ABC-123_\xD6\xD0"), "ABC-123_\xD6\xD0");
}

}  // namespace
}  // namespace pomwix
