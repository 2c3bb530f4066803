// The parameter table's rows against the record they convert into: each read parameter feeds a
// field of its own, and its default lands on the record's default unless the row says otherwise.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/host_params.h"
#include "host_test_support.h"

namespace curlweave {
namespace {

using test::differingFields;
using test::joinedNames;

// The host delivering the row's default, or a value unlike both that default and the record's.
RawParameterValues delivering(const HostParam& row, bool tableDefault) {
    RawParameterValues raw;
    if (row.kind == ParamKind::Color) {
        raw.*row.rawColor = tableDefault ? row.rgb : std::array<uint8_t, 3>{1, 2, 3};
    } else if (row.kind == ParamKind::Checkbox) {
        raw.set(row.index, tableDefault ? row.defaultValue : 1.0 - row.defaultValue);
    } else {
        // Integers truncate; a slider at the top of its range goes down instead (values beyond
        // it are clamped).
        const bool atTop = row.kind != ParamKind::Popup && row.defaultValue + 1.25 > row.range.validMax;
        raw.set(row.index, tableDefault ? row.defaultValue : row.defaultValue + (atTop ? -1.25 : 1.25));
    }
    return raw;
}

EngineParams convertedAlone(const HostParam& row, const RawParameterValues& raw) {
    EngineParams p;
    row.apply(p, raw, row, 1.0f);
    return p;
}

// Pre-render reads exactly the rows with a conversion: every control but the layers and the button.
TEST(HostParams, EachReadParameterFeedsAFieldOfItsOwn) {
    std::map<std::string, std::string> fedBy;
    for (const HostParam& row : kHostParams) {
        SCOPED_TRACE(row.name);
        const bool control = row.kind != ParamKind::GroupStart && row.kind != ParamKind::GroupEnd;
        const bool read = control && row.kind != ParamKind::Layer && row.kind != ParamKind::Button;
        ASSERT_EQ(row.apply != nullptr, read);
        ASSERT_EQ(row.rawColor != nullptr, row.kind == ParamKind::Color);
        if (!read) continue;
        const auto changed = differingFields(convertedAlone(row, delivering(row, false)), EngineParams{});
        ASSERT_EQ(changed.size(), 1u) << joinedNames(changed);
        const auto [it, fresh] = fedBy.emplace(changed[0], row.name);
        EXPECT_TRUE(fresh) << changed[0] << " is fed by " << it->second << " as well";
    }
}

TEST(HostParams, TableDefaultsAreTheRecordDefaultsExceptWhereMarked) {
    for (const HostParam& row : kHostParams) {
        if (row.apply == nullptr) continue;
        SCOPED_TRACE(row.name);
        const auto changed = differingFields(convertedAlone(row, delivering(row, true)), EngineParams{});
        EXPECT_EQ(changed.size(), row.differsFromRecord ? 1u : 0u) << joinedNames(changed);
    }
}

// Undeliverable parameters fall back to the table's defaults, except the colours, which keep the
// record's: so the fallback record differs from the default record in the marked fields only.
TEST(HostParams, FallbacksDifferFromTheRecordInTheMarkedNonColourFields) {
    const EngineParams fallbacks = convertHostParameters(HostFrameTiming{}, RawParameterValues{});
    const auto changed = differingFields(fallbacks, EngineParams{});
    std::vector<std::string> marked;
    for (const HostParam& row : kHostParams) {
        if (!row.differsFromRecord || row.kind == ParamKind::Color) continue;
        marked.push_back(differingFields(convertedAlone(row, delivering(row, true)), EngineParams{}).at(0));
    }
    EXPECT_EQ(changed, marked);
}

}  // namespace
}  // namespace curlweave
