// The host's input as a page sees it, through libTEVBrowser.so and the real
// engine: characters beyond 16 bits typed from their UTF-16 halves, and the
// host's click counts as the page's.
#include "engine_fixture.h"

namespace {

using namespace tev_e2e;

class Input : public Engine {
 protected:
  // The latest script event of `code`, without its code.
  std::string Last(int code) const {
    const auto texts = All(code);
    return texts.empty() ? "" : texts.back();
  }
  std::vector<std::string> All(int code) const { return ScriptsWithCode(g_scripts, code); }
  bool Reported(int32_t h, int code, const std::string& text, int seconds = 10) {
    return PumpUntil(
        h, [&] { return Last(code) == text; }, seconds);
  }
  void Press(int32_t h, int x, int y, int count) {
    TEVBrowser_SendMouseClickEvent(h, x, y, 0, false, count, 0);
    TEVBrowser_SendMouseClickEvent(h, x, y, 0, true, count, 0);
  }
};

// UTF-16 units as a Windows window receives them in WM_CHAR.
void TypeUnits(int32_t h, const std::u16string& text, bool packet_keys) {
  for (char16_t unit : text) {
    if (packet_keys) TEVBrowser_SendKeyEvent(h, 0xE7, 0, false, 0);  // VK_PACKET, as SendInput's Unicode input
    TEVBrowser_SendCharacterEvent(h, unit, unit, 0);
    if (packet_keys) TEVBrowser_SendKeyEvent(h, 0xE7, 0, true, 0);
  }
}

TEST_F(Input, CharactersBeyondSixteenBitsArriveWhole) {
  ASSERT_TRUE(Start());
  const int32_t h = TEVBrowser_CreateBrowser(
      "data:text/html;charset=utf-8,<input id=f autofocus style='width:300px' "
      "oninput=\"_tev_event(1, '[' + this.value + ']')\">"
      "<script>onload=()=>_tev_event(2,'ready')</script>");
  TEVBrowser_SetSize(h, 400, 100, 1.0f);
  ASSERT_TRUE(Reported(h, 2, "ready"));
  TEVBrowser_SendFocusEvent(h, true);
  Press(h, 20, 12, 1);
  const struct {
    const char* what;
    std::u16string units;
    bool packet_keys;
    std::string expected;  // the field's whole value afterwards
  } cases[] = {
      {"an emoji between letters", u"a\U0001F600b", false, "a\U0001F600b"},
      {"with VK_PACKET key events around each half", u"\U0001F44D\U0001F3FD", true, "a\U0001F600b\U0001F44D\U0001F3FD"},
      {"a lone high half, then a letter", std::u16string(1, char16_t(0xD83D)) + u"c", false,
       "a\U0001F600b\U0001F44D\U0001F3FDc"},
      {"a lone low half, then a letter", std::u16string(1, char16_t(0xDE00)) + u"d", false,
       "a\U0001F600b\U0001F44D\U0001F3FDcd"},
      {"Latin-1 and CJK", u"\u00e9\u4e2d", false, "a\U0001F600b\U0001F44D\U0001F3FDcd\u00e9\u4e2d"},
  };
  for (const auto& c : cases) {
    TypeUnits(h, c.units, c.packet_keys);
    EXPECT_TRUE(Reported(h, 1, "[" + c.expected + "]")) << c.what << ": " << Last(1);
  }
  // Nothing was typed that is not in the text: no replacement characters.
  for (const auto& value : All(1)) EXPECT_EQ(value.find("\uFFFD"), std::string::npos) << value;
}

// A paragraph of three words; the page reports each press's count, each
// dblclick and the selection.
const char* const kWords =
    "data:text/html,<body style='margin:0'>"
    "<p id=p style='font:32px monospace;margin:0;position:absolute;left:10px;top:10px'>"
    "alpha <span id=w>beta</span> gamma</p><script>"
    "onmousedown=e=>_tev_event(1,'down '+e.detail);"
    "ondblclick=()=>_tev_event(2,'dblclick');"
    "document.onselectionchange=()=>_tev_event(3,'['+getSelection().toString().trim()+']');"
    "onload=()=>{const r=w.getBoundingClientRect();_tev_event(4,Math.round(r.x+r.width/2)+' "
    "'+Math.round(r.y+r.height/2))}"
    "</script></body>";

TEST_F(Input, ThePageCountsClicksAsTheHostDoes) {
  ASSERT_TRUE(Start());
  const int32_t h = TEVBrowser_CreateBrowser(kWords);
  TEVBrowser_SetSize(h, 500, 100, 1.0f);
  ASSERT_TRUE(PumpUntil(h, [&] { return !Last(4).empty(); }));
  int x = 0, y = 0;
  ASSERT_EQ(std::sscanf(Last(4).c_str(), "%d %d", &x, &y), 2);
  TEVBrowser_SendFocusEvent(h, true);

  // A double click as Windows reports it: one dblclick, the word selected.
  Press(h, x, y, 1);
  Press(h, x, y, 2);
  ASSERT_TRUE(Reported(h, 3, "[beta]")) << Last(3);
  ASSERT_TRUE(PumpUntil(
      h, [&] { return All(1).size() == 2 && All(2).size() == 1; }, 5));
  EXPECT_EQ(All(1), (std::vector<std::string>{"down 1", "down 2"}));

  // A third press counted 3: the paragraph.
  Press(h, x, y, 3);
  EXPECT_TRUE(Reported(h, 3, "[alpha beta gamma]")) << Last(3);
  PumpUntil(
      h, [] { return false; }, 1);
  EXPECT_EQ(All(1).back(), "down 3");
  EXPECT_EQ(All(2).size(), 1u);

  // Two presses the host counts as first clicks, in quick succession at one
  // place: two single clicks, no dblclick, nothing selected.
  g_scripts.clear();
  Press(h, x + 1, y, 1);
  Press(h, x + 1, y, 1);
  ASSERT_TRUE(PumpUntil(
      h, [&] { return All(1).size() == 2; }, 5));
  PumpUntil(
      h, [] { return false; }, 1);
  EXPECT_EQ(All(1), (std::vector<std::string>{"down 1", "down 1"}));
  EXPECT_TRUE(All(2).empty());
  EXPECT_EQ(Last(3), "[]");
}

}  // namespace
