#pragma once
// The host's parameter list for one effect instance: the definitions the effect registered,
// and values by index that can change over time (held keyframes). Checkouts hand out the
// definition with the value at the asked time. Thread-safe; checkouts can be made to fail.

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/effect_entry.h"

namespace curlweave::inprocess {

class ParameterStore {
public:
    ParameterStore();  // holds the input layer at index 0, as the host supplies it

    // add_param: index -1 appends. Texts the definition points to are copied.
    PF_Err add(int32_t index, const PF_ParamDef& def);
    int32_t count() const;
    // As registered (its texts point into the store); nullopt for an unknown index.
    std::optional<PF_ParamDef> definition(int32_t index) const;

    // Values: a keyframe at time holds from that time on; setValue holds at every time. A value
    // is applied by the definition's kind (slider, popup item, checkbox 0/1).
    void setValue(int32_t index, double value);
    void setValueAt(int32_t index, int32_t time, double value);
    void setColor(int32_t index, PF_Pixel color);
    void setColorAt(int32_t index, int32_t time, PF_Pixel color);
    // Checkouts of index report def (kind and all) instead of the registered definition.
    void reportAs(int32_t index, const PF_ParamDef& def);

    // Faults, set between calls.
    void failCheckout(int32_t index, PF_Err err);
    void failAddAt(int32_t index, PF_Err err);  // the add that would create index returns err

    PF_Err checkout(int32_t index, int32_t time, PF_ParamDef& out);
    PF_Err checkin(const PF_ParamDef& def);
    int64_t checkouts() const { return checkouts_.load(); }
    int64_t outstandingCheckouts() const { return checkouts_.load() - checkins_.load(); }
    std::vector<int32_t> checkedOutIndices() const;  // every index checked out so far, in order

private:
    using Value = std::variant<double, PF_Pixel>;
    struct Entry {
        PF_ParamDef def{};
        std::optional<PF_ParamDef> reported;
        std::map<int32_t, Value> keyframes;  // time → value held from then on
    };
    const char* keep(const char* text);  // mutex_ held
    static void apply(const Value& value, PF_ParamDef& def);

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::deque<std::string> texts_;  // stable storage for copied texts
    std::map<int32_t, PF_Err> checkoutFaults_;
    std::map<int32_t, PF_Err> addFaults_;
    std::vector<int32_t> checkedOut_;
    std::atomic<int64_t> checkouts_{0};
    std::atomic<int64_t> checkins_{0};
};

}  // namespace curlweave::inprocess
