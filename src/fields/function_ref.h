#pragma once
// A non-owning reference to a callable, for per-row callbacks of the image passes: no
// allocation, one indirect call. The callable must outlive the reference.

#include <memory>
#include <type_traits>
#include <utility>

namespace curlweave {

template <typename Signature>
class FunctionRef;

template <typename R, typename... Args>
class FunctionRef<R(Args...)> {
public:
    template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FunctionRef>>>
    FunctionRef(F& f)  // NOLINT: implicit by design, like a function pointer
        : object_(std::addressof(f)), call_([](void* o, Args... args) -> R {
              return (*static_cast<F*>(o))(std::forward<Args>(args)...);
          }) {}
    R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

private:
    void* object_;
    R (*call_)(void*, Args...);
};

}  // namespace curlweave
