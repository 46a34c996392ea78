/*
 * Reads JSON into a property tree and gives out, changes or prints its members. Reading loads the
 * whole file into memory, scans it for nesting depth and only then hands it to the recursive
 * parser. The look-ups work on direct children of the node given, so a caller goes down one level
 * at a time.
 */
#include "config/flash/json_tree.h"

#include <boost/property_tree/json_parser.hpp>

#include <fstream>
#include <iterator>
#include <sstream>

#include "ui/message.h"

namespace cfg {
namespace {

// Deeper nesting than any settings file needs; the reader descends
// recursively, so a file of a million '[' must not reach it.
constexpr int kMaxJsonDepth = 256;

void Report(const std::string& text) { ReportMessage(MSG_PRG, 8000, text.c_str()); }

// The line (from 1) on which nesting first passes the limit, or 0.
int TooDeepLine(const std::string& text) {
  int depth = 0, line = 1;
  bool in_string = false, escape = false;
  for (char c : text) {
    if (c == '\n') ++line;
    if (in_string) {
      // In "a\"[" the backslash sets `escape`, so the quote after it does not end the string and
      // the bracket is not counted as nesting.
      if (escape) escape = false;
      else if (c == '\\') escape = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') {
      // Nesting of exactly 256 passes; the 257th bracket open at once returns its line.
      if (++depth > kMaxJsonDepth) return line;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return 0;
}

}  // namespace

bool ReadJsonFile(const std::string& path, JsonTree& tree) {
  tree.clear();
  if (path.empty()) {
    Report("json file not found.");
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    Report(path + ": cannot open file");
    return false;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    Report(path + ": cannot read file");
    return false;
  }
  if (int line = TooDeepLine(text)) {
    Report(path + "(" + std::to_string(line) + "): nesting too deep");
    return false;
  }
  try {
    std::istringstream s(text);
    boost::property_tree::read_json(s, tree);
  } catch (const boost::property_tree::json_parser_error& e) {
    // This handler must stay ahead of the std::exception one, which would also catch parser errors
    // and lose their line number.
    tree.clear();
    Report(path + "(" + std::to_string(e.line()) + "): " + e.message());
    return false;
  } catch (const std::exception& e) {
    tree.clear();
    Report(path + ": " + e.what());
    return false;
  }
  return true;
}

const JsonTree* FindMember(const JsonTree& tree, const std::string& key) {
  if (key.empty()) return nullptr;
  auto it = tree.find(key);
  if (it == tree.not_found()) return nullptr;
  return &it->second;
}

size_t CountMembers(const JsonTree& tree, const std::string& key) { return key.empty() ? 0 : tree.count(key); }

// A property tree keeps no JSON types, so {}, [] and "" look alike here and all count as objects,
// as does a filled array.
bool IsJsonObject(const JsonTree& node) { return !node.empty() || node.data().empty(); }

bool HasJsonNode(const std::string& key, const JsonTree& tree) {
  const JsonTree* node = FindMember(tree, key);
  if (node == nullptr || !IsJsonObject(*node)) {
    Report("Node " + key + " cannot be searched.");
    return false;
  }
  return true;
}

bool ReadJsonText(const JsonTree& node, const std::string& key, std::string& text) {
  const JsonTree* child = FindMember(node, key);
  if (child == nullptr) {
    Report("No such node (" + key + ")");
    return false;
  }
  // A member that is an object has no text of its own, so it gives "" and still true.
  text = child->data();
  return true;
}

void PutMember(JsonTree& tree, const std::string& key, const JsonTree& child) {
  auto it = tree.find(key);
  if (it != tree.not_found()) {
    // Assigning in place keeps the member's position among its siblings.
    tree.to_iterator(it)->second = child;
    return;
  }
  // push_back takes the key as it is, whereas put() would split "a.b" into a path of two nodes.
  tree.push_back(JsonTree::value_type(key, child));
}

void PutText(JsonTree& tree, const std::string& key, const std::string& text) {
  JsonTree leaf;
  leaf.put_value(text);
  PutMember(tree, key, leaf);
}

bool JsonText(const JsonTree& tree, std::string& text) {
  try {
    std::ostringstream out;
    boost::property_tree::write_json(out, tree, true);
    // Set only after the writer has finished, so a refused tree leaves `text` as it was.
    text = out.str();
    return true;
  } catch (const std::exception& e) {
    Report(e.what());
    return false;
  }
}

}  // namespace cfg
