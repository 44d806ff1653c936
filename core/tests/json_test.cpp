/*
 * Tests the JSON helpers from vesko/json.hpp. parse_json must normalise numbers: integral values
 * such as 1.0 or 1e2 read as integers, and integers beyond 2^53 become doubles. It must return a
 * discarded value on bad text, while member, member_path, value_or, truthy and number_or must look
 * values up without throwing or adding keys.
 */
#include <gtest/gtest.h>

#include "vesko/json.hpp"

using namespace vesko;

TEST(ParseJson, NumbersReadAsJavaScriptReadsThem) {
  struct Case {
    const char* text;
    const char* dumped;
  };
  const Case cases[] = {
      {"1.0", "1"},
      {"1e2", "100"},
      {"-0.0", "0"},
      {"0.5", "0.5"},
      {"-3", "-3"},
      {"9007199254740993", "9.007199254740992e+15"},  // beyond 2^53: a double, as in the pages
      {"[2.50, {\"seed\": 7.0}]", "[2.5,{\"seed\":7}]"},
  };
  // Comparing the dumped text checks both the stored type and how it is formatted.
  for (const auto& c : cases) EXPECT_EQ(parse_json(c.text).dump(), c.dumped) << c.text;
  EXPECT_TRUE(parse_json("1.0").is_number_integer());
}

TEST(ParseJson, BadTextIsDiscardedNotThrown) {
  for (const char* bad : {"", "{", "[1,]", "{\"a\":1} x", "nul"}) EXPECT_TRUE(parse_json(bad).is_discarded()) << bad;
}

TEST(JsonHelpers, LookupsNeverThrowOrInsert) {
  Json v = parse_json(R"({"a": {"b": null, "c": 0, "d": "x"}, "list": [1]})");
  EXPECT_EQ(member_path(v, {"a", "d"})->get<std::string>(), "x");
  EXPECT_EQ(member_path(v, {"a", "zz"}), nullptr);
  EXPECT_EQ(member_path(v, {"list", "a"}), nullptr);
  EXPECT_EQ(value_or(member_path(v, {"a", "b"}), Json(5)), 5);
  EXPECT_FALSE(truthy(member_path(v, {"a", "c"})));
  EXPECT_TRUE(truthy(member(v, "list")));
  EXPECT_EQ(number_or(member_path(v, {"a", "d"}), 2.5), 2.5);
  // Confirms that the failed lookups above did not insert the missing key into v.
  EXPECT_FALSE(v["a"].contains("zz"));
}
