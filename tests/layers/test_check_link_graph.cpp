// The link-graph check on small graphs (a tree, then circles) and on this
// source tree's own CMake graph.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

std::string Script() { return (qn_test::SourceDir() / "scripts" / "check_link_graph.sh").string(); }

// A graph file as cmake --graphviz writes it: the nodes, then the links.
std::string Dot(const std::string& links) {
  // Five targets, node0 to node4. The "node [" block holds drawing attributes and must not be
  // counted as a sixth.
  return "digraph \"qn\" {\n"
         "node [\n  fontsize = \"12\"\n];\n"
         "    \"node0\" [ label = \"qn_ui\", shape = octagon ];\n"
         "    \"node1\" [ label = \"qn_svf\", shape = octagon ];\n"
         "    \"node2\" [ label = \"qn_vecgen\", shape = octagon ];\n"
         "    \"node3\" [ label = \"qn_svfgen\", shape = octagon ];\n"
         "    \"node4\" [ label = \"Threads::Threads\", shape = pentagon ];\n" +
         links + "}\n";
}

qn_test::RunResult Check(const std::string& dot) {
  qn_test::TempDir dir;
  qn_test::WriteFile(dir.path() / "links.dot", dot);
  return qn_test::RunProgram("/bin/bash", {Script(), (dir.path() / "links.dot").string()});
}

TEST(CheckLinkGraph, TreesPassCirclesFail) {
  const std::string tree =
      "    \"node1\" -> \"node0\"  // qn_svf -> qn_ui\n"
      "    \"node2\" -> \"node1\"  // qn_vecgen -> qn_svf\n"
      "    \"node3\" -> \"node2\"  // qn_svfgen -> qn_vecgen\n"
      "    \"node3\" -> \"node1\"  // qn_svfgen -> qn_svf\n"
      "    \"node0\" -> \"node4\"  // qn_ui -> Threads::Threads\n";
  // Links added to the tree carry no trailing comment, so the names in the output have to come
  // from the labels. With node0 -> node3 two circles close, one of three links and one of four
  // through qn_vecgen; the expected output holds just the shorter. Each circle is written from the
  // name that sorts first, so qn_svf leads there.
  const struct {
    std::string links;
    int code;
    std::string out;
  } cases[] = {
      {tree, 0, "check_link_graph: 5 targets, 5 links, no circle\n"},
      {tree + "    \"node2\" -> \"node3\"\n", 1, "check_link_graph: link circle: qn_svfgen -> qn_vecgen -> qn_svfgen\n"},
      {tree + "    \"node0\" -> \"node3\"\n", 1,
       "check_link_graph: link circle: qn_svf -> qn_ui -> qn_svfgen -> qn_svf\n"},
      {tree + "    \"node4\" -> \"node4\"\n", 1, "check_link_graph: link circle: Threads::Threads -> Threads::Threads\n"},
  };
  for (const auto& c : cases) {
    const qn_test::RunResult r = Check(Dot(c.links));
    EXPECT_EQ(r.exit_code, c.code) << c.links;
    // Circles are printed on the standard output, unlike the problems of the layering check.
    EXPECT_EQ(r.out, c.out) << c.links;
  }
}

TEST(CheckLinkGraph, ThisSourceTreeLinksWithoutCircle) {
  qn_test::TempDir dir;
  // The scratch folder is passed as a separate argument, apart from the source tree.
  const qn_test::RunResult r =
      qn_test::RunProgram("/bin/bash", {Script(), "--configure", qn_test::SourceDir().string(), dir.path().string()});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // Searching backwards from position 0 can match only there, so this asks that the output begins
  // with the text. The counts stay open, as they change with the tree.
  EXPECT_EQ(r.out.rfind("check_link_graph: ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find(" links, no circle\n"), std::string::npos) << r.out;
}

}  // namespace
