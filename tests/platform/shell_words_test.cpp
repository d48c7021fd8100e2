#include "platform/shell_words.h"

#include <gtest/gtest.h>

namespace {

using Words = std::vector<std::string>;

TEST(ShellWords, CutsAsAShellCutsAndInterpretsNothingElse) {
  struct Case {
    const char* name;
    std::string line;
    std::optional<Words> words;
  };
  const Case cases[] = {
      {"blanks separate", "pass  show\tmail/x\n", Words{"pass", "show", "mail/x"}},
      {"leading and trailing blanks", "  gpg  ", Words{"gpg"}},
      {"nothing", " \t ", Words{}},
      {"single quotes keep all", R"(cat 'my file' 'a"b\c')", Words{"cat", "my file", R"(a"b\c)"}},
      {"double quotes keep blanks", R"(echo "a  b")", Words{"echo", "a  b"}},
      {"escapes inside double quotes", R"(x "\$ \` \" \\ \n \a")", Words{"x", R"($ ` " \ \n \a)"}},
      {"a backslash outside quotes", R"(a\ b \'c \\)", Words{"a b", "'c", "\\"}},
      {"a backslash joins lines", "one\\\ntwo \"three\\\nfour\"", Words{"onetwo", "threefour"}},
      {"parts of one word join", R"(pre'fix'"mid"\ end)", Words{"prefixmid end"}},
      {"empty quotes are a word", R"(a '' "" b)", Words{"a", "", "", "b"}},
      {"no expansion", "echo $HOME ~ * a;b a|b `x` $(y) #c",
       Words{"echo", "$HOME", "~", "*", "a;b", "a|b", "`x`", "$(y)", "#c"}},
      {"an unclosed single quote", "echo 'abc", std::nullopt},
      {"an unclosed double quote", R"(echo "abc\")", std::nullopt},
      {"a backslash at the end", "echo abc\\", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Split_Shell_Words(c.line), c.words) << c.name;
}

}  // namespace
