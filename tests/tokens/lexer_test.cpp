#include <gtest/gtest.h>
#include "tokens/lexer.hpp"
TEST(Lexer, Smoke) { EXPECT_TRUE(vantrel::tokens::lex_with_span("a", {}).ok()); }
