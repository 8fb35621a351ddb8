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
  const Row rows[] = {
      {{"John Smith,3/200"}, "JOHN SMITH", std::pair{"3/200", "200"}},
      {{"John Smith,3/200"}, "John Smith", std::pair{"3/200", "200"}},
      {{"John Smith,3/200", "JOHN SMITH,4/300"}, "John Smith", std::pair{"4/300", "300"}},
      {{"John Smith,3-200"}, "John Smith", std::nullopt},  // no "/": not an entry
      {{"John Smith/3"}, "John Smith/3", std::nullopt},    // no ","
      {{"John Smith,3/200"}, "John Smith@BBS2", std::nullopt},
      {{"John Smith ,3/200"}, "John Smith", std::nullopt},  // the blank belongs to the name
      {{"\x84rni,3/200"}, "\x8ERNI", std::pair{"3/200", "200"}},  // code-page-437 letters too
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.to);
    const std::optional<RouteTarget> found = RouteList::FromLines(row.lines).Find(row.to);
    ASSERT_EQ(found.has_value(), row.target.has_value());
    if (found) {
      EXPECT_EQ(found->net, row.target->first);
      EXPECT_EQ(found->node, row.target->second);
    }
  }
}

TEST(RouteList, AShortListIsDeletedAndAMissingOneNotLeftBehind) {
  testing::ScratchDir dir;
  const testing::ScopedWorkingDirectory in_station(dir.path());
  const bool missing_found = RouteList::Load().Find("").has_value();
  const bool missing_left = dir.Exists("qrelay.lst");
  dir.Write("qrelay.lst", "A,1/2");  // 5 bytes: holds no entry
  const bool short_found = RouteList::Load().Find("A").has_value();
  const bool short_left = dir.Exists("qrelay.lst");
  dir.Write("qrelay.lst", "A,1/2\r\n");
  const std::optional<RouteTarget> six = RouteList::Load().Find("a");
  EXPECT_FALSE(missing_found);
  EXPECT_FALSE(missing_left);
  EXPECT_FALSE(short_found);
  EXPECT_FALSE(short_left);
  ASSERT_TRUE(six.has_value());
  EXPECT_EQ(six->net, "1/2");
  EXPECT_TRUE(dir.Exists("qrelay.lst"));
}

}  // namespace
}  // namespace tarnvel
