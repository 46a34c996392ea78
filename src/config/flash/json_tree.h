// The JSON side of the settings files: reading a file into a property tree
// with every failure reported instead of thrown, and member look-ups that
// take a name as one key (a name with '.' is never split into a path).
#pragma once

#include <boost/property_tree/ptree.hpp>

#include <string>

namespace cfg {

using JsonTree = boost::property_tree::ptree;

// Parses the file into `tree` (emptied first).  An empty path reports
// PRG-8000 "json file not found."; a file that cannot be opened, a syntax
// error, a truncated file or nesting deeper than the reader takes reports
// PRG-8000 with the reader's text ("<path>: cannot open file",
// "<path>(<line>): <what>"); false in every such case.
bool ReadJsonFile(const std::string& path, JsonTree& tree);

// The first member called `key` (exact), or null.  Array elements have
// empty keys and are never found by a name.
const JsonTree* FindMember(const JsonTree& tree, const std::string& key);
// How many members are called `key`.
size_t CountMembers(const JsonTree& tree, const std::string& key);
// An object (or an empty value): no text of its own.  A number, string or
// boolean leaf is not an object.
bool IsJsonObject(const JsonTree& node);

// True when `tree` has a member `key` that is an object; otherwise reports
// PRG-8000 "Node <key> cannot be searched." and gives false.
bool HasJsonNode(const std::string& key, const JsonTree& tree);

// The text of member `key` of `node`; false (and PRG-8000 "No such node
// (<key>)") when the node has no such member.
bool ReadJsonText(const JsonTree& node, const std::string& key, std::string& text);

// Adds (or replaces) the member `key` holding `child`, keeping `key` whole.
void PutMember(JsonTree& tree, const std::string& key, const JsonTree& child);
void PutText(JsonTree& tree, const std::string& key, const std::string& text);

// The pretty-printed form of the tree (every leaf a JSON string); false
// when the writer refuses the tree.
bool JsonText(const JsonTree& tree, std::string& text);

}  // namespace cfg
