// Settings of the sanitizer runtimes, read before main by every test and fuzz program of the
// sanitizer build. ASAN_OPTIONS, LSAN_OPTIONS and UBSAN_OPTIONS in the environment still win.

extern "C" {

// No single allocation of ours comes near a gigabyte: one that does is a fault (an image made
// from a small file's header, say), reported where it is asked for.
const char *__asan_default_options()
{
    return "detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:"
           "max_allocation_size_mb=1024";
}

// Leaks are reported at exit; only those inside the libraries the suppression file names are not.
const char *__lsan_default_options()
{
    return "suppressions=" TETRAVUE_LSAN_SUPPRESSIONS ":print_suppressions=0";
}

const char *__ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

} // extern "C"
