// The lines of a plain SQL script that must not reach a psql already put in restricted mode under
// a key of our own: a plain dump's own "\restrict KEY" before its first statement and its matching
// "\unrestrict KEY" after its last. Each becomes an empty line, so psql numbers every other line as
// the file does. Invariant: nothing else is changed, and no more than a few KiB is ever held back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvex::backup {

class ScriptRestrictFilter {
public:
    // The bytes to pass on for the next piece of the script; some may be held back till later.
    std::string feed(std::string_view bytes);
    // What is still held back, once the script has ended.
    std::string finish();

private:
    void settle(const std::string &line, std::string &out);
    void settle_long_line(std::string &out);

    bool before_first_statement_ = true;
    std::optional<std::string> key_;  // the script's own restrict key, its line dropped
    std::string line_;                // the start of the current line, held until it is judged
    bool passing_ = false;            // the rest of the current line goes straight on
    std::string pending_;             // a candidate closing "\unrestrict" line and what followed it
};

}  // namespace morvex::backup
