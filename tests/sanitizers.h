// Whether this build runs under AddressSanitizer, for the few tests that cannot (address space caps).
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define RUVELO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RUVELO_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef RUVELO_ADDRESS_SANITIZER
#define RUVELO_ADDRESS_SANITIZER 0
#endif
