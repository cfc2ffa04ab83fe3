#pragma once

// Which sanitizer the tests are built with, for the few tests that cannot run under one: gcc
// names each with a macro, clang only through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define VANTREL_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTREL_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef VANTREL_ADDRESS_SANITIZER
#define VANTREL_ADDRESS_SANITIZER 0
#endif

#if defined(__SANITIZE_THREAD__)
#define VANTREL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VANTREL_THREAD_SANITIZER 1
#endif
#endif
#ifndef VANTREL_THREAD_SANITIZER
#define VANTREL_THREAD_SANITIZER 0
#endif
