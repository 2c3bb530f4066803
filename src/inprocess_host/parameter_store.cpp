/*
 * Keeps the registered parameters as an array of entries, each with its definition, an optional
 * substitute definition and a map of keyframes. Registration and the setters fill the entries;
 * checkout later combines a copy of one definition with the keyframe in force at the asked time.
 * Faults set beforehand are looked up by index and cut an add or a checkout short. One mutex
 * guards entries, faults and the checkout history, while the two counters are atomics that are
 * read without it.
 */
#include "inprocess_host/parameter_store.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace curlweave::inprocess {

ParameterStore::ParameterStore() {
    Entry input;
    std::memset(&input.def, 0, sizeof input.def);
    input.def.param_type = PF_Param_LAYER;
    input.def.u.ld.default_layer = PF_LayerDefault_MYSELF;
    // Takes slot 0, so the first parameter appended afterwards gets index 1.
    entries_.push_back(input);
}

const char* ParameterStore::keep(const char* text) {
    if (text == nullptr) return nullptr;
    // A deque does not move its elements when it grows at the end, so pointers returned earlier
    // stay valid. Texts of a replaced entry remain here until the store is destroyed.
    texts_.emplace_back(text);
    return texts_.back().c_str();
}

PF_Err ParameterStore::add(int32_t index, const PF_ParamDef& def) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Any negative index appends: with three entries, -1 becomes 3.
    const auto target = index < 0 ? static_cast<int32_t>(entries_.size()) : index;
    // Looked up before the range check, so a fault also works for an index past the end. The list
    // stays unchanged.
    if (const auto fault = addFaults_.find(target); fault != addFaults_.end()) return fault->second;
    // An index equal to the size appends; a larger one would leave a gap.
    if (target > static_cast<int32_t>(entries_.size())) return PF_Err_BAD_CALLBACK_PARAM;

    Entry entry;
    entry.def = def;
    entry.def.name[sizeof entry.def.name - 1] = '\0';
    switch (def.param_type) {
        case PF_Param_POPUP: entry.def.u.pd.names = keep(def.u.pd.names); break;
        case PF_Param_CHECKBOX: entry.def.u.bd.label = keep(def.u.bd.label); break;
        case PF_Param_BUTTON: entry.def.u.button_d.label = keep(def.u.button_d.label); break;
        default: break;
    }
    if (target == static_cast<int32_t>(entries_.size())) {
        entries_.push_back(std::move(entry));
    } else {
        // Replacing an entry also drops its keyframes and its reported definition.
        entries_[static_cast<size_t>(target)] = std::move(entry);
    }
    return PF_Err_NONE;
}

int32_t ParameterStore::count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int32_t>(entries_.size());
}

std::optional<PF_ParamDef> ParameterStore::definition(int32_t index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index < 0 || index >= static_cast<int32_t>(entries_.size())) return std::nullopt;
    return entries_[static_cast<size_t>(index)].def;
}

void ParameterStore::setValue(int32_t index, double value) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index < 0 || index >= static_cast<int32_t>(entries_.size())) return;
    auto& keys = entries_[static_cast<size_t>(index)].keyframes;
    keys.clear();
    // The smallest time lies at or before any time asked for. After setValue 5 and setValueAt 8 at
    // time 100, time 99 gives 5 and time 100 gives 8.
    keys[std::numeric_limits<int32_t>::min()] = value;
}

void ParameterStore::setValueAt(int32_t index, int32_t time, double value) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index < 0 || index >= static_cast<int32_t>(entries_.size())) return;
    entries_[static_cast<size_t>(index)].keyframes[time] = value;
}

void ParameterStore::setColor(int32_t index, PF_Pixel color) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index < 0 || index >= static_cast<int32_t>(entries_.size())) return;
    auto& keys = entries_[static_cast<size_t>(index)].keyframes;
    keys.clear();
    keys[std::numeric_limits<int32_t>::min()] = color;
}

void ParameterStore::setColorAt(int32_t index, int32_t time, PF_Pixel color) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index < 0 || index >= static_cast<int32_t>(entries_.size())) return;
    entries_[static_cast<size_t>(index)].keyframes[time] = color;
}

void ParameterStore::reportAs(int32_t index, const PF_ParamDef& def) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index < 0 || index >= static_cast<int32_t>(entries_.size())) return;
    // Only the struct is copied, so texts it points to must outlive their use by checkouts.
    entries_[static_cast<size_t>(index)].reported = def;
}

void ParameterStore::failCheckout(int32_t index, PF_Err err) {
    std::lock_guard<std::mutex> lock(mutex_);
    checkoutFaults_[index] = err;
}

void ParameterStore::failAddAt(int32_t index, PF_Err err) {
    std::lock_guard<std::mutex> lock(mutex_);
    addFaults_[index] = err;
}

void ParameterStore::apply(const Value& value, PF_ParamDef& def) {
    if (const auto* color = std::get_if<PF_Pixel>(&value)) {
        if (def.param_type == PF_Param_COLOR) def.u.cd.value = *color;
        return;
    }
    const double v = std::get<double>(value);
    // Clamping precedes the cast because converting an out-of-range double to an integer is
    // undefined: 3e9 becomes 2147483647. Halves round away from zero, so 2.5 gives 3.
    const auto asInt = [v] {
        if (std::isnan(v)) return 0;
        return static_cast<int32_t>(std::fmax(std::fmin(std::round(v), 2147483647.0), -2147483648.0));
    };
    switch (def.param_type) {
        case PF_Param_FLOAT_SLIDER: def.u.fs_d.value = v; break;
        case PF_Param_SLIDER: def.u.sd.value = asInt(); break;
        case PF_Param_POPUP: def.u.pd.value = asInt(); break;
        case PF_Param_CHECKBOX: def.u.bd.value = v != 0.0 ? 1 : 0; break;
        default: break;
    }
}

PF_Err ParameterStore::checkout(int32_t index, int32_t time, PF_ParamDef& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before the checks, so failed checkouts appear in the history although the counter
    // rises only on success.
    checkedOut_.push_back(index);
    if (const auto fault = checkoutFaults_.find(index); fault != checkoutFaults_.end()) return fault->second;
    if (index < 0 || index >= static_cast<int32_t>(entries_.size())) return PF_Err_BAD_CALLBACK_PARAM;
    const Entry& entry = entries_[static_cast<size_t>(index)];
    out = entry.reported ? *entry.reported : entry.def;
    // The value held at time: the latest keyframe at or before it.
    auto it = entry.keyframes.upper_bound(time);
    // With keys 0, 10 and 20, time 10 finds 20 and steps back to 10. Before the first key there is
    // nothing to step back to, and the definition keeps its own value.
    if (it != entry.keyframes.begin()) apply(std::prev(it)->second, out);
    checkouts_.fetch_add(1);
    return PF_Err_NONE;
}

PF_Err ParameterStore::checkin(const PF_ParamDef&) {
    checkins_.fetch_add(1);
    return PF_Err_NONE;
}

std::vector<int32_t> ParameterStore::checkedOutIndices() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return checkedOut_;
}

}  // namespace curlweave::inprocess
