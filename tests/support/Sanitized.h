#pragma once

// True in the AddressSanitizer build, where our code runs several times
// slower: time bounds that measure our own work are wider there.
namespace testsupport {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTREL_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(VANTREL_TEST_SANITIZED)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace testsupport
