// The one text form of floating-point numbers in answers and refusal texts: the shortest digits that
// read back as the same value, plain notation from 1e-7 up to 1e21 and an exponent beyond (as the
// interface's own JSON.stringify writes them), and ".0" on whole numbers so they still read as floats.
#pragma once

#include <string>

namespace morvex::records {

// Finite values only; callers decide what a NaN or an infinity becomes.
void append_shortest_float(std::string &out, double value);
void append_shortest_float(std::string &out, float value);

// The double that reads as the float's own shortest digits: a float shown through a plain widening
// would turn 0.1f into 0.10000000149011612, which is not what the database holds. Finite values only.
double widened_shortest(float value);

// What a cell shows for a value a JSON number cannot hold: "NaN", "Infinity" or "-Infinity".
const char *non_finite_text(double value);

}  // namespace morvex::records
