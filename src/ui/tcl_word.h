// Words of command lines that a handler builds as text for a nested
// evaluation: whatever characters a user value holds, it stays one Tcl word
// and nothing in it is substituted.
//
//   line += " -bit " + QuotedTclWord(file);   // "x.bit", or {t[exit 3]$x.bit}
//   line += " -chip " + BareTclWord(chip);     // tr6_4, or {a b}
#pragma once

#include <string>

// The value in double quotes when Tcl reads that back as the value itself
// (no '$', '[', ']', '\\' or '"' in it), else Tcl's list quoting of it.
std::string QuotedTclWord(const std::string& value);
// The value as it stands when it is a plain word (not empty; no white space
// and none of $ [ ] \ " { } ;), else Tcl's list quoting of it.
std::string BareTclWord(const std::string& value);
// Tcl's list quoting of one element (the form a one-element list prints).
std::string ListQuotedTclWord(const std::string& value);
