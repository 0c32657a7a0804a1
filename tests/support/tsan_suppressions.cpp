// ThreadSanitizer suppressions, compiled into every test suite so every run picks them up.
// Each entry silences a report whose synchronisation TSan cannot see; none may cover our code.

extern "C" const char *__tsan_default_suppressions() {
    return
        // libstdc++ is not instrumented: the reference counts of exception_ptr and of the message
        // in std::runtime_error are invisible to TSan, so an exception handed to another thread
        // (a work failure rethrown by race_with_token) looks freed under its reader when the last
        // owner lets go of it.
        "called_from_lib:libstdc++.so\n"
        // Asio releases an any_executor's shared target with a release decrement and an acquire
        // fence; TSan does not model fences.
        "race:boost::asio::execution::detail::shared_target_executor\n"
        // GLib synchronises its threads (the D-Bus worker behind the credential store) with futexes
        // and atomics of its own, which TSan does not see; our code runs in none of these libraries.
        "race:libglib-2.0.so\n"
        "race:libgobject-2.0.so\n"
        "race:libgio-2.0.so\n"
        "race:libsecret-1.so\n"
        // glibc guards its time zone state (read by mktime, which libzip calls for each entry's
        // date) with an internal lock that TSan does not see.
        "race:tzset_internal\n";
}
