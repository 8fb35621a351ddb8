/*
 * Checks how a recipient's name is looked up in a list of "name,address" lines. One table feeds
 * lines straight into the list; the other tests write qrelay.lst into a scratch directory and make
 * that the working directory first, because Load takes no path. Both ways end in Find, whose empty
 * result means that no entry matched.
 */
#include "radio/route_list.h"

#include <gtest/gtest.h>

#include "support/station.h"

namespace tarnvel {
namespace {

TEST(RouteList, LookupRows) {
  struct Row {
    std::vector<std::string> lines;
    const char* to;
    std::optional<std::pair<std::string, std::string>> target;  // net and node texts
  };
  // A later entry for the same name replaces the earlier one, so 4/300 wins over 3/200. A later
  // line holding a control byte is no entry at all and leaves the earlier one in force.
  const Row rows[] = {
      {{"John Smith,3/200"}, "JOHN SMITH", std::pair{"3/200", "200"}},
      {{"John Smith,3/200"}, "John Smith", std::pair{"3/200", "200"}},
      {{"John Smith,3/200", "JOHN SMITH,4/300"}, "John Smith", std::pair{"4/300", "300"}},
      {{"John Smith,3-200"}, "John Smith", std::nullopt},  // no "/": not an entry
      {{"John Smith/3"}, "John Smith/3", std::nullopt},    // no ","
      {{"John Smith,3/200"}, "John Smith@BBS2", std::nullopt},
      {{"John Smith ,3/200"}, "John Smith", std::nullopt},        // the blank belongs to the name
      {{"\x84rni,3/200"}, "\x8ERNI", std::pair{"3/200", "200"}},  // code-page-437 letters too
      {{"Pat\tDoe,3/200"}, "Pat\tDoe", std::nullopt},             // a control byte: no entry
      {{"Pat Doe,3/200\x1b[2J"}, "Pat Doe", std::nullopt},
      {{"Pat Doe,3/200", "Pat Doe,4/300\x7f"}, "Pat Doe", std::pair{"3/200", "200"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.to);
    const std::optional<RouteTarget> found = RouteList::FromLines(row.lines).Find(row.to);
    // Must stop the test on a mismatch: the lines below dereference row.target whenever something
    // was found.
    ASSERT_EQ(found.has_value(), row.target.has_value());
    if (found) {
      EXPECT_EQ(found->address, row.target->first);
      EXPECT_EQ(found->node, row.target->second);
    }
  }
}

TEST(RouteList, AShortListIsDeletedAndAMissingOneNotLeftBehind) {
  testing::ScratchDir dir;
  const testing::ScopedWorkingDirectory in_station(dir.path());
  const bool missing_found = RouteList::Load().Find("").has_value();
  // Taken right after Load and before the next Write, which would put the file back and hide what
  // Load did to it.
  const bool missing_left = dir.Exists("qrelay.lst");
  dir.Write("qrelay.lst", "A,1/2");  // 5 bytes: holds no entry
  const bool short_found = RouteList::Load().Find("A").has_value();
  const bool short_left = dir.Exists("qrelay.lst");
  // The same entry with its line end is 7 bytes long. It is found and the file stays, so the
  // deletion above goes by length and not by content.
  dir.Write("qrelay.lst", "A,1/2\r\n");
  const std::optional<RouteTarget> six = RouteList::Load().Find("a");
  EXPECT_FALSE(missing_found);
  EXPECT_FALSE(missing_left);
  EXPECT_FALSE(short_found);
  EXPECT_FALSE(short_left);
  ASSERT_TRUE(six.has_value());
  EXPECT_EQ(six->address, "1/2");
  EXPECT_TRUE(dir.Exists("qrelay.lst"));
}

TEST(RouteList, LoadReadsTheLinesAndTheLastEntryWins) {
  testing::ScratchDir dir;
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  std::string bytes;
  for (int i = 0; i < 2000; ++i)
    bytes += "Name " + std::to_string(i) + "," + std::to_string(i) + "/1\r\n";
  bytes += "pat doe,4/300\r\n\nnot an entry\r\nPAT DOE,5/301\r\n";
  bytes += "/x,6\r\n";                  // "/" before ",": still an entry
  bytes += "Lf One,9/1\nLf Two,9/2\n";  // LF line ends, as Linux editors write
  bytes +=
      "Kim,7/7\x1A"
      "Kim,8/8\r\n";  // nothing after Ctrl-Z
  dir.Write("qrelay.lst", bytes);
  const RouteList list = RouteList::Load();
  // The lookups run with the old directory back in place, so they cannot lean on the relative file
  // name.
  std::filesystem::current_path(old);
  struct Row {
    const char* to;
    const char* net;
    const char* node;
  };
  // The address is what follows the comma, but the node is what follows the "/" in the whole line:
  // "/x,6" gives address "6" and node "x,6".
  const Row rows[] = {{"Pat Doe", "5/301", "301"}, {"NAME 1999", "1999/1", "1"},
                      {"/X", "6", "x,6"},          {"Lf One", "9/1", "1"},
                      {"lf two", "9/2", "2"},      {"kim", "7/7", "7"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.to);
    const std::optional<RouteTarget> found = list.Find(row.to);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->address, row.net);
    EXPECT_EQ(found->node, row.node);
  }
  // The loop above ends at "Name 1999", so this is the first number without an entry.
  EXPECT_FALSE(list.Find("Name 2000").has_value());
  EXPECT_FALSE(list.Find("not an entry").has_value());
}

}  // namespace
}  // namespace tarnvel
