#include "fields/interference_field.h"

namespace curlweave {

// Placeholder until the interference field lands: the fourth channel stays as it is.
void packInterferenceFieldIntoSDF(const LayerBufferView*, float, int, int, std::vector<float>&) {}

}  // namespace curlweave
