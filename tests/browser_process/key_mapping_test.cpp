// Keys as the host sends them, turned into GDK key events: each character is
// pressed exactly once, editing keys at key-down, modifiers mapped.
#include <gtest/gtest.h>

#include <gdk/gdk.h>

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include "engine/webkit/key_mapping.h"
#include "engine/webkit/network_errors.h"

namespace {

using engine::KeyEvent;
using engine::KeyEventType;
using engine::webkit::KeyState;
using engine::webkit::SyntheticKey;

// Builds one host key event; a zero `ch` means the event carries no character, and `mods` is the
// host's flag word, where the cases below use 2 with shifted keys and 4 with ctrl.
KeyEvent Key(KeyEventType type, int vk, char16_t ch = 0, std::uint32_t mods = 0) {
  KeyEvent e;
  e.type = type;
  e.windows_key_code = vk;
  e.character = ch;
  e.modifiers = mods;
  return e;
}

// Renders keys as "+" for a press or "-" for a release, then the GDK keyval name and a space, so
// the letter a becomes "+a -a " and an empty sequence becomes "".
std::string Describe(const std::vector<SyntheticKey>& keys) {
  std::string out;
  for (const auto& k : keys) out += std::string(k.press ? "+" : "-") + gdk_keyval_name(k.keyval) + " ";
  return out;
}

// Each case feeds a whole host sequence and compares the combined output. The output is the same
// whichever event emitted the press: a control character's Char adds nothing beyond its key-down,
// and surrogate halves join into one keyval.
TEST(KeyMapping, SequencesBecomeOnePressPerCharacter) {
  const struct {
    const char* what;
    std::vector<KeyEvent> events;
    std::string expected;
  } cases[] = {
      {"a letter",
       {Key(KeyEventType::RawKeyDown, 'A'), Key(KeyEventType::Char, 'A', u'a'), Key(KeyEventType::KeyUp, 'A')},
       "+a -a "},
      {"shifted letter",
       {Key(KeyEventType::RawKeyDown, 'A', 0, 2), Key(KeyEventType::Char, 'A', u'A', 2),
        Key(KeyEventType::KeyUp, 'A', 0, 2)},
       "+A -A "},
      {"backspace: pressed at key-down, its character ignored",
       {Key(KeyEventType::RawKeyDown, 0x08), Key(KeyEventType::Char, 0x08, 8), Key(KeyEventType::KeyUp, 0x08)},
       "+BackSpace -BackSpace "},
      {"arrows and enter",
       {Key(KeyEventType::RawKeyDown, 0x25), Key(KeyEventType::KeyUp, 0x25), Key(KeyEventType::RawKeyDown, 0x0D),
        Key(KeyEventType::Char, 0x0D, 13), Key(KeyEventType::KeyUp, 0x0D)},
       "+Left -Left +Return -Return "},
      {"ctrl+a selects all",
       {Key(KeyEventType::RawKeyDown, 'A', 0, 4), Key(KeyEventType::Char, 'A', 1, 4),
        Key(KeyEventType::KeyUp, 'A', 0, 4)},
       "+a -a "},
      {"a character without its key", {Key(KeyEventType::Char, 0, u'\u00e9')}, "+eacute -eacute "},
      {"digits and punctuation",
       {Key(KeyEventType::RawKeyDown, '1', 0, 2), Key(KeyEventType::Char, '1', u'!', 2),
        Key(KeyEventType::KeyUp, '1', 0, 2)},
       "+exclam -exclam "},
      // Beyond 16 bits a character comes as its two UTF-16 halves.
      {"an emoji in two halves",
       {Key(KeyEventType::Char, 0, 0xD83D), Key(KeyEventType::Char, 0, 0xDE00)},
       "+U+1F600 -U+1F600 "},
      {"a pair with key events between its halves",
       {Key(KeyEventType::RawKeyDown, 0xE7), Key(KeyEventType::Char, 0, 0xD83D), Key(KeyEventType::KeyUp, 0xE7),
        Key(KeyEventType::RawKeyDown, 0xE7), Key(KeyEventType::Char, 0, 0xDC4D), Key(KeyEventType::KeyUp, 0xE7),
        Key(KeyEventType::Char, 0, 0xD83C), Key(KeyEventType::Char, 0, 0xDFFD)},
       "+U+1F44D -U+1F44D +U+1F3FD -U+1F3FD "},
      {"a lone high half is dropped, the next character typed",
       {Key(KeyEventType::Char, 0, 0xD83D), Key(KeyEventType::Char, 0, u'b')},
       "+b -b "},
      {"a high half then a control character: neither types",
       {Key(KeyEventType::Char, 0, 0xD83D), Key(KeyEventType::Char, 0x0D, 13), Key(KeyEventType::Char, 0, 0xDE00)},
       ""},
      {"a lone low half types nothing", {Key(KeyEventType::Char, 0, 0xDE00)}, ""},
      {"of two high halves the second pairs",
       {Key(KeyEventType::Char, 0, 0xD83D), Key(KeyEventType::Char, 0, 0xD83D), Key(KeyEventType::Char, 0, 0xDE00)},
       "+U+1F600 -U+1F600 "},
      {"an emoji typed with its key held",
       {Key(KeyEventType::RawKeyDown, 'A'), Key(KeyEventType::Char, 'A', 0xD83D), Key(KeyEventType::Char, 'A', 0xDE00),
        Key(KeyEventType::KeyUp, 'A')},
       "+U+1F600 -U+1F600 "},
  };
  // Each case starts from a fresh KeyState, so a high half left waiting at the end of one case
  // can't pair with a low half in the next. Within a case, state carries across events, which is
  // how halves separated by VK_PACKET key-down and key-up events still join.
  for (const auto& c : cases) {
    KeyState state;
    std::vector<SyntheticKey> all;
    for (const auto& e : c.events) {
      // Translate may return zero keys (a lone half, a Char already handled at key-down) or a
      // press and a release. Results are appended in event order.
      auto keys = state.Translate(e);
      all.insert(all.end(), keys.begin(), keys.end());
    }
    EXPECT_EQ(Describe(all), c.expected) << c.what;
  }
}

// Each host flag bit maps to one GDK mask, and set bits combine. For example, bits 4 and 6
// together (0x50) give BUTTON1 | BUTTON3, and no flags give no state.
TEST(KeyMapping, ModifierFlags) {
  using engine::webkit::GdkStateFromFlags;
  EXPECT_EQ(GdkStateFromFlags(1u << 1), static_cast<unsigned>(GDK_SHIFT_MASK));
  EXPECT_EQ(GdkStateFromFlags(1u << 2), static_cast<unsigned>(GDK_CONTROL_MASK));
  EXPECT_EQ(GdkStateFromFlags(1u << 3), static_cast<unsigned>(GDK_MOD1_MASK));
  EXPECT_EQ(GdkStateFromFlags((1u << 4) | (1u << 6)), static_cast<unsigned>(GDK_BUTTON1_MASK | GDK_BUTTON3_MASK));
  // Bit 0 maps to the lock mask, and bit 12 maps to MOD5. These are the lowest and highest flags
  // checked here.
  EXPECT_EQ(GdkStateFromFlags(1u << 0), static_cast<unsigned>(GDK_LOCK_MASK));
  EXPECT_EQ(GdkStateFromFlags(1u << 12), static_cast<unsigned>(GDK_MOD5_MASK));
  EXPECT_EQ(GdkStateFromFlags(0), 0u);
}

// Maps a GLib error domain and code to the host's negative error numbers. Several engine failures
// share one host number: both resolver failures give -105, and three cancellations from two
// domains give -3.
TEST(NetworkErrors, TheEnginesFailuresInTheHostsNumbering) {
  using engine::webkit::NetworkErrorCode;
  const struct {
    GQuark domain;
    int code;
    int expected;
  } cases[] = {
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, -102},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, -105},
      {G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, -105},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, -3},
      {G_IO_ERROR, G_IO_ERROR_CANCELLED, -3},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, -3},
      {G_IO_ERROR, G_IO_ERROR_TIMED_OUT, -7},
      {G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, -100},
      {G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, -109},
      {G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, -106},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, -301},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST, -6},
      {WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_TRANSPORT, -2},
      {G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, -2},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI, -301},
      {WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_MIME_TYPE, -2},
  };
  // Only the code is streamed on failure; the same integer can appear in different domains, so
  // EXPECT_EQ's printed expected value helps tell the rows apart.
  for (const auto& c : cases) EXPECT_EQ(NetworkErrorCode(c.domain, c.code), c.expected) << c.code;
}

}  // namespace
