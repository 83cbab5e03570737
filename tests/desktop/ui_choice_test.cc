/*
 * Checks which user interface is chosen from the display variables and the --ui option. A table
 * gives the environment, the option and either the expected kind or a part of the error text. Each
 * pass puts its environment in place, calls chooseUi and restores the variables before the next
 * pass begins.
 */
#include <stdlib.h>

#include <map>
#include <optional>

#include "cli/user_interface.h"
#include "tests/desktop/desktop_fixture.h"

namespace ech31 {
namespace {

// Sets the display variables for one case and puts them back after.
class Environment {
 public:
  // Handles just these three variables: one absent from the map is removed, so that the display of
  // the machine running the tests does not leak into a case.
  explicit Environment(const std::map<std::string, std::string>& values) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
      const char* v = getenv(name);
      // An unset variable is kept apart from one set to an empty text, so that each can be
      // restored as it was.
      saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
      auto it = values.find(name);
      if (it == values.end()) {
        unsetenv(name);
      } else {
        setenv(name, it->second.c_str(), 1);
      }
    }
  }
  ~Environment() {
    for (auto& [name, v] : saved_) {
      if (v) {
        setenv(name.c_str(), v->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(UiChoice, WindowsWhereADisplayAnswersAndWhenAsked) {
  using cli::UiKind;
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    const char* ui;  // nullptr: no --ui
    UiKind want;
    const char* error;  // part of the message, or nullptr
  };
  // The tests have no terminal: without windows the fallback is none.
  const Case cases[] = {
      {"no display", {}, nullptr, UiKind::None, nullptr},
      {"wayland", {{"WAYLAND_DISPLAY", "wayland-0"}}, nullptr, UiKind::Window, nullptr},
      {"a display that does not answer", {{"DISPLAY", ":9876"}}, nullptr, UiKind::None, nullptr},
      {"asked, display silent",
       {{"DISPLAY", ":9876"}},
       "qt",
       UiKind::None,
       "--ui qt: no se puede abrir la pantalla :9876"},
      {"asked, no display", {}, "qt", UiKind::None, "no hay pantalla"},
      {"asked, offscreen", {{"QT_QPA_PLATFORM", "offscreen"}}, "qt", UiKind::Window, nullptr},
      {"console asked with a display",
       {{"WAYLAND_DISPLAY", "w"}},
       "console",
       UiKind::Console,
       nullptr},
      {"none", {}, "none", UiKind::None, nullptr},
      {"unknown", {}, "gtk", UiKind::None, "--ui admite qt, console o none (se dio \"gtk\")"},
  };
  for (const Case& c : cases) {
    // Lives for one pass of the loop; its destructor runs before the next case saves the variables
    // again.
    Environment env(c.env);
    cli::CommandLine cl;
    cl.command = "run";
    if (c.ui) cl.values["--ui"] = c.ui;
    UiKind got = UiKind::None;
    std::optional<std::string> e = cli::chooseUi(cl, got);
    // When an error is expected only its text is compared, and the kind in the table is not looked
    // at. The silent display shows the difference: without --ui it falls back to None with no
    // error, with "qt" it is an error.
    if (c.error) {
      ASSERT_TRUE(e.has_value()) << c.what;
      EXPECT_NE(e->find(c.error), std::string::npos) << c.what << ": " << *e;
    } else {
      EXPECT_FALSE(e.has_value()) << c.what << ": " << e.value_or("");
      EXPECT_EQ(got, c.want) << c.what;
    }
  }
}

}  // namespace
}  // namespace ech31
