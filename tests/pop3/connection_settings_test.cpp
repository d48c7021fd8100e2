// The TLS and PORT settings as read from tolvik.ini.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "pop3/tls_setting.h"

namespace {

TEST(TlsSetting, TakesOnOffOrStarttlsAndWithoutOneFollowsThePort) {
  struct Case {
    const char* tls;
    const char* port;
    std::optional<TlsMode> mode;
  };
  // A word in tls outranks the port, whatever its case: "off" with 995 is Off. With tls empty the
  // port decides, by its number and not its spelling: "0995" is On like "995", while "99" and
  // "9950" are Off. An unknown word gives nullopt and does not fall back to the port, as "yes"
  // with 995 shows.
  const Case cases[] = {
      {"", "995", TlsMode::On},
      {"", "0995", TlsMode::On},
      {"", "110", TlsMode::Off},
      {"", "", TlsMode::Off},
      {"", "99", TlsMode::Off},
      {"", "9950", TlsMode::Off},
      {"on", "110", TlsMode::On},
      {"ON", "110", TlsMode::On},
      {"off", "995", TlsMode::Off},
      {"Off", "995", TlsMode::Off},
      {"starttls", "110", TlsMode::Starttls},
      {"STARTTLS", "995", TlsMode::Starttls},
      {"yes", "995", std::nullopt},
      {"tls", "110", std::nullopt},
      {"stls", "110", std::nullopt},
      {"on off", "110", std::nullopt},
      {"1", "110", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tls) + " / " + c.port);
    EXPECT_EQ(Tls_Setting(c.tls, c.port), c.mode);
  }
}

TEST(TlsSetting, TheRefusalNamesTheValueTheKeyAndWhatItTakes) {
  EXPECT_EQ(Unknown_Tls_Setting_Text("yes"),
            "Unknown value \"yes\" of TLS in the [mail] section of tolvik.ini: TLS takes on, off or starttls.");
}

TEST(PortNumber, IsAWholeNumberFromOneTo65535) {
  struct Case {
    const char* text;
    std::optional<int> port;
  };
  // The whole text has to be a number, so "110x" and "1 10" give nullopt and not the digits they
  // start with. 0 and 65536 lie just outside the range, and a sign is refused even where the
  // number after it would fit.
  const Case cases[] = {{"110", 110},         {"995", 995},           {"0995", 995},          {"1", 1},
                        {"65535", 65535},     {"", std::nullopt},     {"0", std::nullopt},    {"65536", std::nullopt},
                        {"-1", std::nullopt}, {"110x", std::nullopt}, {"1 10", std::nullopt}, {"+110", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Port_Number(c.text), c.port);
  }
}

}  // namespace
