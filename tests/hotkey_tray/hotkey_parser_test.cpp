/*
 * Checks that parse_hotkey turns a written shortcut into a modifier set and one key code, or into
 * an exact error text. The accepted cases show that case is folded only for the listed spellings,
 * that whitespace around tokens is trimmed, and that repeated or reordered modifiers collapse to
 * one set. The key table goes round through platform::describe, so every spelling must come back
 * as one canonical name. The refused cases pin down which token an error quotes and whether it
 * keeps its surrounding spaces.
 */
#include "hotkey_tray/hotkey_parser.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace q7 {
namespace {

using platform::Modifier;

// Suffix of every unknown-key error. With an empty key the message is "Unknown key: " directly
// followed by this text, so it reads "Unknown key: . Supported keys: ...".
const std::string kKeyError = ". Supported keys: A-Z, 0-9, F1-F12, Space, Tab, Esc, Enter";

// One input text with the modifiers and the key it must parse to. Each modifier is listed once,
// because repeated modifiers in the text, as in "Control+control+ctrl+K", must collapse into a
// single entry.
struct Accepted {
  std::string text;
  HotkeyModifiers modifiers;
  KeyCode key;
};

TEST(ParseHotkey, AcceptsWrittenForms) {
  // Whitespace trimming is not limited to ASCII. The tab, no-break space (U+00A0), ideographic
  // space (U+3000) and paragraph separator (U+2029) case must still give Alt+Space.
  const std::vector<Accepted> cases = {
      {"Alt+Space", {Modifier::Alt}, KeyCode::Space},
      {"alt+space", {Modifier::Alt}, KeyCode::Space},
      {"Alt + Space", {Modifier::Alt}, KeyCode::Space},
      {" Alt+Space ", {Modifier::Alt}, KeyCode::Space},
      {"\tAlt\u00a0+\u3000Space\u2029", {Modifier::Alt}, KeyCode::Space},
      {"Ctrl+Shift+F5", {Modifier::Control, Modifier::Shift}, KeyCode::F5},
      {"Shift+Ctrl+F5", {Modifier::Control, Modifier::Shift}, KeyCode::F5},
      {"Control+control+ctrl+K", {Modifier::Control}, KeyCode::KeyK},
      {"Alt+alt+K", {Modifier::Alt}, KeyCode::KeyK},
      {"shift+Shift+1", {Modifier::Shift}, KeyCode::Digit1},
      {"Win+K", {Modifier::Super}, KeyCode::KeyK},
      {"win+K", {Modifier::Super}, KeyCode::KeyK},
      {"Meta+K", {Modifier::Super}, KeyCode::KeyK},
      {"meta+K", {Modifier::Super}, KeyCode::KeyK},
      {"Super+K", {Modifier::Super}, KeyCode::KeyK},
      {"super+k", {Modifier::Super}, KeyCode::KeyK},
      {"Alt+Ctrl+Shift+Win+Z",
       {Modifier::Alt, Modifier::Control, Modifier::Shift, Modifier::Super},
       KeyCode::KeyZ},
      {"K", {}, KeyCode::KeyK},
      {"Space", {}, KeyCode::Space},
      {"5", {}, KeyCode::Digit5},
      {"f12", {}, KeyCode::F12},
      {"F", {}, KeyCode::KeyF},
      {"Ctrl + K ", {Modifier::Control}, KeyCode::KeyK},
  };
  for (const auto& c : cases) {
    auto parsed = parse_hotkey(c.text);
    // ASSERT ends the loop at the first refused text, so parsed-> is never dereferenced on an
    // error result.
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed->modifiers, c.modifiers) << c.text;
    EXPECT_EQ(parsed->key, c.key) << c.text;
  }
}

// Every key text, in each spelling it is accepted in, names its key: the key's
// name is written out here, not derived from the key codes, and no two keys
// share a code.
TEST(ParseHotkey, KeyTable) {
  // Each entry pairs the name describe() must print with every text accepted for that key.
  // Letters, digits and F-keys are appended by the loops below, giving 6 + 26 + 10 + 12 = 54
  // entries.
  std::vector<std::pair<std::string, std::vector<std::string>>> spellings = {
      {"Space", {"Space", "space"}},
      {"Tab", {"Tab", "tab"}},
      {"Escape", {"Esc", "esc", "Escape", "escape"}},
      {"Enter", {"Enter", "enter", "Return", "return"}},
      {"Delete", {"Delete", "delete"}},
      {"Backspace", {"Backspace", "backspace"}},
  };
  for (char upper : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ")) {
    // Lowercase counterpart by offset, for example 'K' - 'A' + 'a' gives 'k'. Digits get no second
    // spelling.
    const char lower = static_cast<char>(upper - 'A' + 'a');
    spellings.push_back(
        {std::string("Key") + upper, {std::string(1, upper), std::string(1, lower)}});
  }
  for (char digit : std::string("0123456789")) {
    spellings.push_back({std::string("Digit") + digit, {std::string(1, digit)}});
  }
  for (const std::string number : {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}) {
    spellings.push_back({"F" + number, {"F" + number, "f" + number}});
  }
  std::set<KeyCode> codes;
  for (const auto& [name, texts] : spellings) {
    for (const auto& text : texts) {
      // The "Alt+" prefix makes describe() print "Alt+<name>", and it also shows that a lone "F"
      // is read as the letter F, not as an F-key.
      auto parsed = parse_hotkey("Alt+" + text);
      ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.error();
      EXPECT_EQ(platform::describe(*parsed), "Alt+" + name) << text;
      codes.insert(parsed->key);
    }
  }
  // Each of the 54 groups must add exactly one code. Two keys sharing a code would make the set
  // smaller than the list.
  EXPECT_EQ(codes.size(), spellings.size());
}

struct Refused {
  std::string text;
  std::string error;
};

TEST(ParseHotkey, ErrorTexts) {
  // A modifier error quotes the raw token with its spaces ("Ctrl + Foo + K" quotes " Foo "), while
  // a key error quotes the trimmed key ("Alt+ Home " quotes "Home"). A bad modifier is reported
  // before a bad key, as in "Foo+Home". An empty token before '+' counts as an unknown, empty
  // modifier, and a raw byte such as \xff is echoed back as it was written.
  const std::vector<Refused> cases = {
      {"", "Unknown key: " + kKeyError},
      {"Alt+", "Unknown key: " + kKeyError},
      {"Alt+ ", "Unknown key: " + kKeyError},
      {" ", "Unknown key: " + kKeyError},
      {"+Space", "Unknown modifier: "},
      {"Ctrl++", "Unknown modifier: "},
      {" +K", "Unknown modifier:  "},
      {"Foo+K", "Unknown modifier: Foo"},
      {"Ctrl + Foo + K", "Unknown modifier:  Foo "},
      {"Foo+Home", "Unknown modifier: Foo"},
      {"ALT+Space", "Unknown modifier: ALT"},
      {"CTRL+K", "Unknown modifier: CTRL"},
      {"WIN+K", "Unknown modifier: WIN"},
      {"cTRL+K", "Unknown modifier: cTRL"},
      {"Option+K", "Unknown modifier: Option"},
      {"Alt+Home", "Unknown key: Home" + kKeyError},
      {"Alt+ Home ", "Unknown key: Home" + kKeyError},
      {"Alt+SPACE", "Unknown key: SPACE" + kKeyError},
      {"None", "Unknown key: None" + kKeyError},
      {"none", "Unknown key: none" + kKeyError},
      {"F13", "Unknown key: F13" + kKeyError},
      {"F0", "Unknown key: F0" + kKeyError},
      {"F01", "Unknown key: F01" + kKeyError},
      {"F19", "Unknown key: F19" + kKeyError},
      {"Insert", "Unknown key: Insert" + kKeyError},
      {"Up", "Unknown key: Up" + kKeyError},
      {"ArrowUp", "Unknown key: ArrowUp" + kKeyError},
      {"Plus", "Unknown key: Plus" + kKeyError},
      {"Ctrl+,", "Unknown key: ," + kKeyError},
      {"Ctrl+\u00e9", "Unknown key: \u00e9" + kKeyError},
      {"ESC", "Unknown key: ESC" + kKeyError},
      {"Ctrl+KK", "Unknown key: KK" + kKeyError},
      {std::string("Ctrl+\xff"), "Unknown key: \xff" + kKeyError},
  };
  for (const auto& c : cases) {
    auto parsed = parse_hotkey(c.text);
    ASSERT_FALSE(parsed.ok()) << c.text;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }
}

// Parsed hotkeys compare by value, so three spellings of Ctrl+K are one shortcut and adding Shift
// makes a different one.
TEST(ParseHotkey, DifferentSpellingsAreOneShortcut) {
  auto a = parse_hotkey("Ctrl+K");
  auto b = parse_hotkey("control+k");
  auto c = parse_hotkey("Control + K");
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(*a, *c);
  // The Ctrl+Shift+K parse is dereferenced without a check, because that text is known to parse.
  EXPECT_NE(*a, *parse_hotkey("Ctrl+Shift+K"));
}

}  // namespace
}  // namespace q7
