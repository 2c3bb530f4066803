#pragma once
// Invariant checks. A failed check is a bug in this code, never bad input: it prints the
// expression (and, for the comparisons, both values), the file and the line to stderr and
// aborts. CURLWEAVE_CHECK* always run. CURLWEAVE_DCHECK* run where CURLWEAVE_DEBUG_CHECKS is
// defined (the debug and sanitizer builds); elsewhere their operands are not evaluated at all,
// only type-checked, so a check may be as costly as it needs to be.

#include <cstdio>
#include <cstdlib>
#include <type_traits>

namespace curlweave::check_detail {

template <typename T>
void printValue(const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        std::fputs(value ? "true" : "false", stderr);
    } else if constexpr (std::is_enum_v<T>) {
        printValue(static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        std::fprintf(stderr, "%lld", static_cast<long long>(value));
    } else if constexpr (std::is_integral_v<T>) {
        std::fprintf(stderr, "%llu", static_cast<unsigned long long>(value));
    } else if constexpr (std::is_floating_point_v<T>) {
        std::fprintf(stderr, "%.9g", static_cast<double>(value));
    } else if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>) {
        std::fprintf(stderr, "%p", static_cast<const void*>(value));
    } else {
        static_assert(std::is_arithmetic_v<T>, "checked comparisons print numbers, enums and pointers only");
    }
}

[[noreturn]] inline void fail(const char* file, int line, const char* expression) {
    std::fprintf(stderr, "%s:%d: Check failed: %s\n", file, line, expression);
    std::fflush(stderr);
    std::abort();
}

template <typename A, typename B>
[[noreturn]] void failComparison(const char* file, int line, const char* a, const char* op, const char* b,
                                 const A& va, const B& vb) {
    std::fprintf(stderr, "%s:%d: Check failed: %s %s %s with %s = ", file, line, a, op, b, a);
    printValue(va);
    std::fprintf(stderr, ", %s = ", b);
    printValue(vb);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::abort();
}

}  // namespace curlweave::check_detail

#define CURLWEAVE_CHECK(cond) \
    ((cond) ? static_cast<void>(0) : ::curlweave::check_detail::fail(__FILE__, __LINE__, #cond))

// Each operand is evaluated once.
#define CURLWEAVE_CHECK_OP_(a, b, op)                                                                   \
    do {                                                                                                \
        const auto& curlweaveCheckA_ = (a);                                                             \
        const auto& curlweaveCheckB_ = (b);                                                             \
        if (!(curlweaveCheckA_ op curlweaveCheckB_)) {                                                  \
            ::curlweave::check_detail::failComparison(__FILE__, __LINE__, #a, #op, #b, curlweaveCheckA_, \
                                                      curlweaveCheckB_);                                \
        }                                                                                               \
    } while (false)

#define CURLWEAVE_CHECK_EQ(a, b) CURLWEAVE_CHECK_OP_(a, b, ==)
#define CURLWEAVE_CHECK_NE(a, b) CURLWEAVE_CHECK_OP_(a, b, !=)
#define CURLWEAVE_CHECK_LT(a, b) CURLWEAVE_CHECK_OP_(a, b, <)
#define CURLWEAVE_CHECK_LE(a, b) CURLWEAVE_CHECK_OP_(a, b, <=)
#define CURLWEAVE_CHECK_GT(a, b) CURLWEAVE_CHECK_OP_(a, b, >)
#define CURLWEAVE_CHECK_GE(a, b) CURLWEAVE_CHECK_OP_(a, b, >=)

#if defined(CURLWEAVE_DEBUG_CHECKS)

#define CURLWEAVE_DCHECK(cond) CURLWEAVE_CHECK(cond)
#define CURLWEAVE_DCHECK_EQ(a, b) CURLWEAVE_CHECK_EQ(a, b)
#define CURLWEAVE_DCHECK_NE(a, b) CURLWEAVE_CHECK_NE(a, b)
#define CURLWEAVE_DCHECK_LT(a, b) CURLWEAVE_CHECK_LT(a, b)
#define CURLWEAVE_DCHECK_LE(a, b) CURLWEAVE_CHECK_LE(a, b)
#define CURLWEAVE_DCHECK_GT(a, b) CURLWEAVE_CHECK_GT(a, b)
#define CURLWEAVE_DCHECK_GE(a, b) CURLWEAVE_CHECK_GE(a, b)

#else

// An unevaluated operand: no code, but the expression must still compile and the names in it
// count as used.
#define CURLWEAVE_DCHECK(cond) static_cast<void>(sizeof(static_cast<bool>(cond)))
#define CURLWEAVE_DCHECK_EQ(a, b) CURLWEAVE_DCHECK((a) == (b))
#define CURLWEAVE_DCHECK_NE(a, b) CURLWEAVE_DCHECK((a) != (b))
#define CURLWEAVE_DCHECK_LT(a, b) CURLWEAVE_DCHECK((a) < (b))
#define CURLWEAVE_DCHECK_LE(a, b) CURLWEAVE_DCHECK((a) <= (b))
#define CURLWEAVE_DCHECK_GT(a, b) CURLWEAVE_DCHECK((a) > (b))
#define CURLWEAVE_DCHECK_GE(a, b) CURLWEAVE_DCHECK((a) >= (b))

#endif
