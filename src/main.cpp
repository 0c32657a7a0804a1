// Process entry: start-up does everything and ends the process itself.
#include "app/run.hpp"

int main(int argc, char **argv) { morvex::app::run(argc, argv); }
