// The data connection is reset (an RST, not an orderly end) in the middle
// of an upload and in the middle of a listing, during a publishing run,
// against every server, passive and active. The proxy carries the data
// connections for these rows. See fault_row_check.h for what every row must
// hold; above all, the file cut off by the reset must not stay on the
// server under its final name without being queued again.

#include "fault_row_check.h"

#include <gtest/gtest.h>

namespace {

std::vector<FaultRow> DataResetRows()
{
    // All but the last few bytes of the first file (big.bin): the client
    // has sent it all and ended its side before the reset reaches the
    // server. Likewise the third file (img/logo.gif, 30 KB) cut after five
    // bytes. The listing is that of a server holding an older copy of the
    // site and forty stale pages.
    const qint64 nearTheEnd = 300 * 1024 - 10;
    return {
        {"DataResetDuringStor", FaultRule::DataReset("STOR", 1, 100 * 1024)},
        {"DataResetAtTheEndOfStor", FaultRule::DataReset("STOR", 1, nearTheEnd)},
        {"DataResetAtTheStartOfStor", FaultRule::DataReset("STOR", 3, 5)},
        {"DataResetDuringListing", FaultRule::DataReset("LIST", 1, 500), 300 * 1024, true},
    };
}

std::vector<FaultCase> DataResetCases()
{
    std::vector<FaultCase> out = FaultCases(DataResetRows(), allServerKinds(), true);
    for (const FaultCase &active : FaultCases(DataResetRows(), allServerKinds(), false))
        out.push_back(active);
    return out;
}

class FaultDataReset : public testing::TestWithParam<FaultCase>
{
};

TEST_P(FaultDataReset, RunEndsKeepsItsWorkAndTheNextRunCompletesTheSite)
{
    CheckFaultCase(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Publish, FaultDataReset, testing::ValuesIn(DataResetCases()),
                         [](const testing::TestParamInfo<FaultCase> &info) { return FaultCaseName(info.param); });

} // namespace
