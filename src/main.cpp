// Process entry. Until the window shell exists the program starts its headless core and says so.
#include <cstdio>

int main() {
    std::puts("Morvex: the window is not available yet; the headless core started and has nothing to serve.");
    return 0;
}
