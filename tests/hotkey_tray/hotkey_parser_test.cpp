#include "hotkey_tray/hotkey_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace q7 {
namespace {

using platform::Modifier;

const std::string kKeyError = ". Supported keys: A-Z, 0-9, F1-F12, Space, Tab, Esc, Enter";

struct Accepted {
  std::string text;
  HotkeyModifiers modifiers;
  KeyCode key;
};

TEST(ParseHotkey, AcceptsWrittenForms) {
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
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
    EXPECT_EQ(parsed->modifiers, c.modifiers) << c.text;
    EXPECT_EQ(parsed->key, c.key) << c.text;
  }
}

// Every key text of the table, in both accepted cases where it has them.
TEST(ParseHotkey, KeyTable) {
  std::vector<std::pair<std::string, KeyCode>> keys;
  for (int i = 0; i < 26; ++i) {
    auto key = static_cast<KeyCode>(static_cast<int>(KeyCode::KeyA) + i);
    keys.push_back({std::string(1, static_cast<char>('A' + i)), key});
    keys.push_back({std::string(1, static_cast<char>('a' + i)), key});
  }
  for (int i = 0; i < 10; ++i) {
    keys.push_back({std::string(1, static_cast<char>('0' + i)),
                    static_cast<KeyCode>(static_cast<int>(KeyCode::Digit0) + i)});
  }
  for (int i = 1; i <= 12; ++i) {
    auto key = static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + i - 1);
    keys.push_back({"F" + std::to_string(i), key});
    keys.push_back({"f" + std::to_string(i), key});
  }
  const std::vector<std::pair<std::string, KeyCode>> named = {
      {"Space", KeyCode::Space},
      {"space", KeyCode::Space},
      {"Tab", KeyCode::Tab},
      {"tab", KeyCode::Tab},
      {"Esc", KeyCode::Escape},
      {"esc", KeyCode::Escape},
      {"Escape", KeyCode::Escape},
      {"escape", KeyCode::Escape},
      {"Enter", KeyCode::Enter},
      {"enter", KeyCode::Enter},
      {"Return", KeyCode::Enter},
      {"return", KeyCode::Enter},
      {"Delete", KeyCode::Delete},
      {"delete", KeyCode::Delete},
      {"Backspace", KeyCode::Backspace},
      {"backspace", KeyCode::Backspace},
  };
  keys.insert(keys.end(), named.begin(), named.end());
  for (const auto& [text, key] : keys) {
    auto parsed = parse_hotkey("Alt+" + text);
    ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.error();
    EXPECT_EQ(parsed->key, key) << text;
    EXPECT_EQ(platform::describe(*parsed), "Alt+" + platform::key_code_name(key));
  }
}

struct Refused {
  std::string text;
  std::string error;
};

TEST(ParseHotkey, ErrorTexts) {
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

TEST(ParseHotkey, DifferentSpellingsAreOneShortcut) {
  auto a = parse_hotkey("Ctrl+K");
  auto b = parse_hotkey("control+k");
  auto c = parse_hotkey("Control + K");
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(*a, *c);
  EXPECT_NE(*a, *parse_hotkey("Ctrl+Shift+K"));
}

}  // namespace
}  // namespace q7
