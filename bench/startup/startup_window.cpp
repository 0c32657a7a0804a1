// Start-up benchmark: time from exec to the first top-level window being mapped on the X display, for
// the program and for a minimal WebKitGTK window that loads an empty page (the floor on this stack),
// alternated over several runs; prints the medians and their ratio. Run it under Xvfb:
//   xvfb-run -a bench_startup_window <morvex binary> [runs]
// Each run of the program gets a fresh HOME, so no stored page data makes it faster or slower. Each
// start runs in a process group of its own that is ended and reaped whole before the next start: a
// web process left over from one run would still write into the home being removed and take the
// processor from the next run.
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::duration<double, std::milli>;

constexpr auto map_deadline = std::chrono::seconds(30);

// Waits for a top-level, window-manager-managed window to be mapped; nullopt at the deadline.
std::optional<Clock::time_point> wait_for_map(Display *display, Clock::time_point deadline) {
    const int fd = ConnectionNumber(display);
    for (;;) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && !event.xmap.override_redirect) return Clock::now();
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return std::nullopt;
        pollfd ready{fd, POLLIN, 0};
        poll(&ready, 1, static_cast<int>(left));
    }
}

// Ends every process of the group (the program and the web engine's processes it started) and
// reaps them all: the bench is their subreaper, so those the program leaves become its children.
void end_process_group(pid_t group) {
    kill(-group, SIGTERM);
    for (;;) {
        int status = 0;
        if (waitpid(-group, &status, 0) < 0 && errno != EINTR) return;  // ECHILD: none is left
    }
}

// One start: exec in a new process group, wait for the window, end the group. nullopt when no
// window came.
std::optional<Milliseconds> time_one_start(Display *display, const std::string &binary,
                                           const std::filesystem::path &home) {
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    std::vector<std::string> environment{"HOME=" + home.string()};
    for (char **entry = environ; *entry != nullptr; ++entry)
        if (std::string_view(*entry).substr(0, 5) != "HOME=") environment.emplace_back(*entry);
    std::vector<char *> envp;
    for (auto &entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = binary;
    char *argv[] = {program.data(), nullptr};

    XSync(display, True);  // drop what earlier runs left
    const auto start = Clock::now();
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, binary.c_str(), nullptr, &attributes, argv, envp.data());
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return std::nullopt;
    const auto mapped = wait_for_map(display, start + map_deadline);
    end_process_group(child);
    if (!mapped) return std::nullopt;
    return Milliseconds(*mapped - start);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: bench_startup_window <morvex binary> [runs]\n");
        return 2;
    }
    const std::string program = argv[1];
    const int runs = argc == 3 ? std::max(1, std::atoi(argv[2])) : 10;
    const std::string peer = MORVEX_BENCH_PEER_PATH;
    // The web engine's processes outlive the program for a moment; as their subreaper the bench can
    // wait for them.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    Display *display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "no X display; run under xvfb-run -a\n");
        return 2;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    const auto scratch = std::filesystem::temp_directory_path() / ("morvex-bench-startup-" + std::to_string(getpid()));

    std::vector<double> ours, floor;
    // One unmeasured start of each fills the file cache for both alike.
    time_one_start(display, peer, scratch / "home");
    time_one_start(display, program, scratch / "home");
    for (int run = 0; run < runs; ++run) {
        const auto peer_time = time_one_start(display, peer, scratch / "home");
        const auto our_time = time_one_start(display, program, scratch / "home");
        if (!peer_time || !our_time) {
            std::fprintf(stderr, "run %d: %s never showed a window\n", run, !our_time ? "the program" : "the peer");
            std::filesystem::remove_all(scratch);
            return 1;
        }
        floor.push_back(peer_time->count());
        ours.push_back(our_time->count());
    }
    std::filesystem::remove_all(scratch);
    XCloseDisplay(display);
    const double ours_median = median(ours), floor_median = median(floor);
    std::printf("start-up to visible window, median of %d: program %.0f ms, empty WebKitGTK window %.0f ms\n", runs,
                ours_median, floor_median);
    std::printf("ratio program / empty window: %.2f (target <= 1.1)\n", ours_median / floor_median);
    return 0;
}
