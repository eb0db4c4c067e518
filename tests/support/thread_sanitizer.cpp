// What ThreadSanitizer is told to leave alone in the test programs (built with ORVANTA_SANITIZE=thread).
// Nothing here takes effect in other builds.

#if defined(__SANITIZE_THREAD__)
#define ORVANTA_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVANTA_THREAD_SANITIZER 1
#endif
#endif

#ifdef ORVANTA_THREAD_SANITIZER
// Read by ThreadSanitizer at start.
extern "C" const char* __tsan_default_suppressions() {
    // cpp-httplib, the fake servers' library, is Debian's shared library built without the sanitizer,
    // so ThreadSanitizer sees little of its synchronisation: two server threads reading a function-local
    // static (the request-method table) that a third made first pass the thread-safe static's guard
    // inside the library, unseen, and so do the route tables, filled before a child process sends the
    // request that reads them. Such reports name the library in a stack. "called_from_lib" would be
    // narrower in name but blinds ThreadSanitizer to the library's locks and socket calls as well, which
    // then turns every handler of the tests into a report.
    return "race:libcpp-httplib.so\n";
}
#endif
