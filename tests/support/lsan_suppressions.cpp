// LeakSanitizer suppressions, compiled into every test suite so every run picks them up.
// Each entry silences a leak inside a library that our code has no handle to free; none may cover
// an allocation our code owns.

extern "C" const char *__lsan_default_suppressions() {
    return
        // libssh 0.10 drops its cached copy of the agent's identity answer without freeing it when
        // ssh_userauth_agent starts again on the same session, which agent authentication does once
        // per identity it tries (88 bytes for a one-key answer).
        "leak:ssh_buffer_new\n";
}
