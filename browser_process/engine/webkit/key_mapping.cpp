/*
 * Turns the host's key events into GDK key presses and releases. Translate converts the modifier
 * flags with GdkStateFromFlags and the key codes with KeyvalFromVirtualKey. KeyState remembers a
 * waiting high surrogate and the character key that is down, so the order of key-down, character
 * and key-up decides when a press and its release are sent. Events must reach Translate in the
 * order the host sent them.
 */
#include "engine/webkit/key_mapping.h"

#include <gdk/gdk.h>
#include <utility>

#include "ipc/protocol.h"

namespace engine::webkit {
namespace {

// True for space, digits, letters, keypad keys and punctuation codes. Translate holds back the
// key-down of these until their character arrives.
bool TypesACharacter(int vk) {
  return vk == 0x20 || (vk >= 0x30 && vk <= 0x39) || (vk >= 0x41 && vk <= 0x5A) || (vk >= 0x60 && vk <= 0x6F) ||
         (vk >= 0xBA && vk <= 0xC0) || (vk >= 0xDB && vk <= 0xDF);
}

}  // namespace

// Each flag that is set adds its mask; flags not listed here are dropped.
unsigned GdkStateFromFlags(std::uint32_t flags) {
  unsigned state = 0;
  if (flags & TEVBROWSER_FLAG_CAPS_LOCK) state |= GDK_LOCK_MASK;
  if (flags & TEVBROWSER_FLAG_SHIFT) state |= GDK_SHIFT_MASK;
  if (flags & TEVBROWSER_FLAG_CONTROL) state |= GDK_CONTROL_MASK;
  if (flags & TEVBROWSER_FLAG_ALT) state |= GDK_MOD1_MASK;
  if (flags & TEVBROWSER_FLAG_LEFT_BUTTON) state |= GDK_BUTTON1_MASK;
  if (flags & TEVBROWSER_FLAG_MIDDLE_BUTTON) state |= GDK_BUTTON2_MASK;
  if (flags & TEVBROWSER_FLAG_RIGHT_BUTTON) state |= GDK_BUTTON3_MASK;
  if (flags & TEVBROWSER_FLAG_COMMAND) state |= GDK_META_MASK;
  if (flags & TEVBROWSER_FLAG_NUM_LOCK) state |= GDK_MOD2_MASK;
  if (flags & TEVBROWSER_FLAG_ALTGR) state |= GDK_MOD5_MASK;
  return state;
}

// Ranges are mapped by offset. With shift, 0x43 gives GDK_KEY_A + 2, which is GDK_KEY_C; 0x87
// gives GDK_KEY_F1 + 23, the twenty-fourth function key. Shift also picks the shifted sign of a
// punctuation key; keypad digits ignore it.
unsigned KeyvalFromVirtualKey(int vk, bool shift) {
  if (vk >= 0x41 && vk <= 0x5A) return (shift ? GDK_KEY_A : GDK_KEY_a) + static_cast<unsigned>(vk - 0x41);
  if (vk >= 0x30 && vk <= 0x39) return GDK_KEY_0 + static_cast<unsigned>(vk - 0x30);
  if (vk >= 0x60 && vk <= 0x69) return GDK_KEY_KP_0 + static_cast<unsigned>(vk - 0x60);
  if (vk >= 0x70 && vk <= 0x87) return GDK_KEY_F1 + static_cast<unsigned>(vk - 0x70);
  switch (vk) {
    case 0x08: return GDK_KEY_BackSpace;
    case 0x09: return GDK_KEY_Tab;
    case 0x0D: return GDK_KEY_Return;
    case 0x10: return GDK_KEY_Shift_L;
    case 0x11: return GDK_KEY_Control_L;
    case 0x12: return GDK_KEY_Alt_L;
    case 0x13: return GDK_KEY_Pause;
    case 0x14: return GDK_KEY_Caps_Lock;
    case 0x1B: return GDK_KEY_Escape;
    case 0x20: return GDK_KEY_space;
    case 0x21: return GDK_KEY_Page_Up;
    case 0x22: return GDK_KEY_Page_Down;
    case 0x23: return GDK_KEY_End;
    case 0x24: return GDK_KEY_Home;
    case 0x25: return GDK_KEY_Left;
    case 0x26: return GDK_KEY_Up;
    case 0x27: return GDK_KEY_Right;
    case 0x28: return GDK_KEY_Down;
    case 0x2D: return GDK_KEY_Insert;
    case 0x2E: return GDK_KEY_Delete;
    case 0x5B: return GDK_KEY_Super_L;
    case 0x6A: return GDK_KEY_KP_Multiply;
    case 0x6B: return GDK_KEY_KP_Add;
    case 0x6D: return GDK_KEY_KP_Subtract;
    case 0x6E: return GDK_KEY_KP_Decimal;
    case 0x6F: return GDK_KEY_KP_Divide;
    case 0x90: return GDK_KEY_Num_Lock;
    case 0xBA: return shift ? GDK_KEY_colon : GDK_KEY_semicolon;
    case 0xBB: return shift ? GDK_KEY_plus : GDK_KEY_equal;
    case 0xBC: return shift ? GDK_KEY_less : GDK_KEY_comma;
    case 0xBD: return shift ? GDK_KEY_underscore : GDK_KEY_minus;
    case 0xBE: return shift ? GDK_KEY_greater : GDK_KEY_period;
    case 0xBF: return shift ? GDK_KEY_question : GDK_KEY_slash;
    case 0xC0: return shift ? GDK_KEY_asciitilde : GDK_KEY_grave;
    case 0xDB: return shift ? GDK_KEY_braceleft : GDK_KEY_bracketleft;
    case 0xDC: return shift ? GDK_KEY_bar : GDK_KEY_backslash;
    case 0xDD: return shift ? GDK_KEY_braceright : GDK_KEY_bracketright;
    case 0xDE: return shift ? GDK_KEY_quotedbl : GDK_KEY_apostrophe;
    default: return 0;
  }
}

char32_t KeyState::Assemble(char16_t unit) {
  // Every call clears the waiting high half, so a high half followed by anything but a low half is
  // lost.
  const char16_t high = std::exchange(high_surrogate_, 0);
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    high_surrogate_ = unit;  // a lone high one before it is dropped
    return 0;
  }
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    // A low half with no high half before it types nothing.
    if (high == 0) return 0;
    // Example: 0xD83D then 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    return 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (unit - 0xDC00);
  }
  return unit;
}

std::vector<SyntheticKey> KeyState::Translate(const KeyEvent& event) {
  const unsigned state = GdkStateFromFlags(event.modifiers);
  const bool shift = (event.modifiers & TEVBROWSER_FLAG_SHIFT) != 0;
  // With Control, Alt or Command held, the key is a shortcut and is pressed at key-down instead of
  // waiting for a character.
  const bool command =
      (event.modifiers & (TEVBROWSER_FLAG_CONTROL | TEVBROWSER_FLAG_ALT | TEVBROWSER_FLAG_COMMAND)) != 0 &&
      (event.modifiers & TEVBROWSER_FLAG_ALTGR) == 0;  // AltGr types characters
  std::vector<SyntheticKey> out;
  switch (event.type) {
    case KeyEventType::RawKeyDown: {
      // The press waits for the key's Char event. Clearing pressed_keyval_ marks that nothing has
      // been pressed for this key yet.
      if (TypesACharacter(event.windows_key_code) && !command) {
        deferred_key_ = event.windows_key_code;  // pressed when its character comes
        pressed_keyval_ = 0;
        break;
      }
      // A key with no GDK value (0) sends nothing.
      if (const unsigned keyval = KeyvalFromVirtualKey(event.windows_key_code, shift))
        out.push_back({true, keyval, state});
      break;
    }
    case KeyEventType::Char: {
      // Control characters are the keys themselves (Enter, Tab, Ctrl+A ...), already pressed.
      if (event.character < 0x20 || event.character == 0x7F) {
        // A control character ends any half-assembled pair.
        high_surrogate_ = 0;
        break;
      }
      const char32_t character = Assemble(event.character);
      if (character == 0) break;  // half a pair so far, or a half without its other
      const unsigned keyval = gdk_unicode_to_keyval(character);
      out.push_back({true, keyval, state});
      // Only the first character after a deferred key-down is held down until that key's key-up. A
      // second character for the same key, or a character with no key-down of its own, is pressed
      // and released at once.
      if (deferred_key_ != 0 && pressed_keyval_ == 0) {
        pressed_keyval_ = keyval;  // released with its key
      } else {
        out.push_back({false, keyval, state});
      }
      break;
    }
    case KeyEventType::KeyUp: {
      // The deferred_key_ test keeps a key-up with code 0 from matching the empty state. The held
      // keyval is released with the modifiers current at release.
      if (event.windows_key_code == deferred_key_ && deferred_key_ != 0) {
        if (pressed_keyval_ != 0) out.push_back({false, pressed_keyval_, state});
        deferred_key_ = 0;
        pressed_keyval_ = 0;
        break;
      }
      // Other keys are released by their own keyval, computed with the shift state at release
      // time.
      if (const unsigned keyval = KeyvalFromVirtualKey(event.windows_key_code, shift))
        out.push_back({false, keyval, state});
      break;
    }
  }
  return out;
}

}  // namespace engine::webkit
