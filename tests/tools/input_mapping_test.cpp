// tev-view's translation of GDK input into virtual-key codes and event flags.
#include <gtest/gtest.h>

#include "input_mapping.h"

namespace {

// Each keyval maps to a virtual-key code: letters map to their upper-case letter and shifted
// symbols to their unshifted key, so exclam gives '1'. F1 gives 0x70, and a key with no mapping,
// such as eacute, gives 0.
TEST(ViewerInput, VirtualKeys) {
  struct Case {
    guint keyval;
    int vk;
  } cases[] = {
      {GDK_KEY_a, 'A'},          {GDK_KEY_Z, 'Z'},          {GDK_KEY_7, '7'},        {GDK_KEY_exclam, '1'},
      {GDK_KEY_F1, 0x70},        {GDK_KEY_F12, 0x7B},       {GDK_KEY_KP_3, 0x63},    {GDK_KEY_Return, 0x0D},
      {GDK_KEY_KP_Enter, 0x0D},  {GDK_KEY_BackSpace, 0x08}, {GDK_KEY_Tab, 0x09},     {GDK_KEY_ISO_Left_Tab, 0x09},
      {GDK_KEY_Escape, 0x1B},    {GDK_KEY_space, 0x20},     {GDK_KEY_Left, 0x25},    {GDK_KEY_Up, 0x26},
      {GDK_KEY_Right, 0x27},     {GDK_KEY_Down, 0x28},      {GDK_KEY_Home, 0x24},    {GDK_KEY_End, 0x23},
      {GDK_KEY_Page_Up, 0x21},   {GDK_KEY_Delete, 0x2E},    {GDK_KEY_Shift_R, 0x10}, {GDK_KEY_Control_L, 0x11},
      {GDK_KEY_semicolon, 0xBA}, {GDK_KEY_plus, 0xBB},      {GDK_KEY_minus, 0xBD},   {GDK_KEY_question, 0xBF},
      {GDK_KEY_braceleft, 0xDB}, {GDK_KEY_quotedbl, 0xDE},  {GDK_KEY_KP_Add, 0x6B},  {GDK_KEY_eacute, 0},
  };
  // The key's GDK name goes into the failure message, so a failing case can be identified.
  for (const Case& c : cases) EXPECT_EQ(tev_view::VirtualKey(c.keyval), c.vk) << gdk_keyval_name(c.keyval);
  EXPECT_TRUE(tev_view::IsKeypad(GDK_KEY_KP_5));
  EXPECT_FALSE(tev_view::IsKeypad(GDK_KEY_5));
}

// GDK modifier and button masks turn into TEVBROWSER flags bit by bit: Mod1 becomes Alt, Mod2
// becomes Num Lock and Mod5 becomes AltGr. Several masks at once give the union of their flags.
TEST(ViewerInput, EventFlags) {
  using namespace tev_view;
  struct Case {
    guint state;
    std::uint32_t flags;
  } cases[] = {
      {0, 0},
      {GDK_SHIFT_MASK, TEVBROWSER_FLAG_SHIFT},
      {GDK_CONTROL_MASK | GDK_MOD1_MASK, TEVBROWSER_FLAG_CONTROL | TEVBROWSER_FLAG_ALT},
      {GDK_BUTTON1_MASK | GDK_BUTTON3_MASK, TEVBROWSER_FLAG_LEFT_BUTTON | TEVBROWSER_FLAG_RIGHT_BUTTON},
      {GDK_LOCK_MASK | GDK_MOD2_MASK, TEVBROWSER_FLAG_CAPS_LOCK | TEVBROWSER_FLAG_NUM_LOCK},
      {GDK_MOD5_MASK, TEVBROWSER_FLAG_ALTGR},
  };
  // On failure, the raw state mask is printed.
  for (const Case& c : cases) EXPECT_EQ(FlagsFromState(c.state), c.flags) << c.state;
  EXPECT_EQ(TEVBROWSER_FLAG_SHIFT, 2);  // the values TEVBrowser's input calls take
  EXPECT_EQ(TEVBROWSER_FLAG_KEYPAD, 512);
  EXPECT_EQ(TEVBROWSER_FLAG_ALTGR, 4096);
}

}  // namespace
