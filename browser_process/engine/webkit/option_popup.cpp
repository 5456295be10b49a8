/*
 * Models and paints the option list of an open select element. OptionPopup places the list below
 * or above the element, tracks the highlighted row and the first visible row, and answers pointer,
 * wheel and key input. PaintOptionPopup draws the list with cairo through those accessors. Group
 * labels and disabled items are never highlighted or chosen. Hover, Scroll and Key report whether
 * anything changed, so the caller knows when to repaint.
 */
#include "engine/webkit/option_popup.h"

#include <algorithm>

namespace engine::webkit {

OptionPopup::OptionPopup(std::vector<PopupItem> items, Rect element, int view_width, int view_height)
    : items_(std::move(items)) {
  const int rows = static_cast<int>(items_.size());
  // The number of whole rows that fit below and above the element.
  const int below = std::max(0, view_height - (element.y + element.height)) / kRowHeight;
  const int above = std::max(0, element.y) / kRowHeight;
  // Opens downward when every row fits below, or when there is at least as much room below as
  // above. Example: 10 rows with room for 3 below and 20 above opens upward with 10 visible. The
  // list always shows at least one row.
  const bool down = below >= rows || below >= above;
  visible_rows_ = std::max(1, std::min(rows, down ? below : above));
  // The width is at least kMinWidth and the element's width, at most the view's width. The list is
  // shifted left as needed to stay inside the view horizontally.
  bounds_.width = std::min(std::max(element.width, kMinWidth), std::max(view_width, 1));
  bounds_.height = visible_rows_ * kRowHeight;
  bounds_.x = std::clamp(element.x, 0, std::max(0, view_width - bounds_.width));
  bounds_.y = down ? element.y + element.height : element.y - bounds_.height;
  for (int i = 0; i < rows; ++i) {
    // When several items are selected, the last choosable one wins.
    if (items_[i].selected && Choosable(i)) highlighted_ = i;
  }
  if (highlighted_ < 0) highlighted_ = Step(-1, 1);  // the first choosable one, or none
  Highlight(highlighted_);
}

bool OptionPopup::Choosable(int index) const {
  return index >= 0 && index < static_cast<int>(items_.size()) && items_[index].enabled && !items_[index].group_label;
}

// Returns `from` unchanged when nothing choosable lies that way, which Key then treats as no move.
int OptionPopup::Step(int from, int direction) const {
  for (int i = from + direction; i >= 0 && i < static_cast<int>(items_.size()); i += direction) {
    if (Choosable(i)) return i;
  }
  return from;
}

void OptionPopup::Highlight(int index) {
  highlighted_ = index;
  if (index < 0) return;
  // Scrolls just enough to show the row: with 5 rows visible from row 0, highlighting row 7 makes
  // row 3 the first.
  if (index < first_row_) first_row_ = index;
  if (index >= first_row_ + visible_rows_) first_row_ = index - visible_rows_ + 1;
}

bool OptionPopup::Contains(int x, int y) const {
  return x >= bounds_.x && x < bounds_.x + bounds_.width && y >= bounds_.y && y < bounds_.y + bounds_.height;
}

int OptionPopup::ItemAt(int x, int y) const {
  if (!Contains(x, y)) return -1;
  // Rows count from the first visible one, so the same point picks a different item after
  // scrolling.
  const int index = first_row_ + (y - bounds_.y) / kRowHeight;
  return Choosable(index) ? index : -1;
}

bool OptionPopup::Hover(int x, int y) {
  const int index = ItemAt(x, y);
  if (index < 0 || index == highlighted_) return false;
  Highlight(index);
  return true;
}

bool OptionPopup::Scroll(int rows) {
  // The first row stays between 0 and the start of the last full page: with 20 items and 5
  // visible, that is 0 to 15.
  const int last = std::max(0, static_cast<int>(items_.size()) - visible_rows_);
  const int first = std::clamp(first_row_ + rows, 0, last);
  if (first == first_row_) return false;
  first_row_ = first;
  return true;
}

OptionPopup::KeyOutcome OptionPopup::Key(int windows_key_code) {
  const int count = static_cast<int>(items_.size());
  int target = highlighted_;
  switch (windows_key_code) {
    case 0x0D:  // Enter
      return Choosable(highlighted_) ? KeyOutcome::Choose : KeyOutcome::Close;
    case 0x1B:  // Escape
      return KeyOutcome::Close;
    case 0x26:  // Up
      // With nothing highlighted, Up starts past the end and lands on the last choosable item.
      target = Step(highlighted_ < 0 ? count : highlighted_, -1);
      break;
    case 0x28:  // Down
      target = Step(highlighted_, 1);
      break;
    case 0x24:  // Home
      target = Step(-1, 1);
      break;
    case 0x23:  // End
      target = Step(count, -1);
      break;
    default: return KeyOutcome::Ignored;
  }
  // At either end of the list, or in a list with nothing choosable, the highlight stays and the
  // key is reported as Ignored.
  if (!Choosable(target) || target == highlighted_) return KeyOutcome::Ignored;
  Highlight(target);
  return KeyOutcome::Moved;
}

namespace {

void SetColour(cairo_t* cr, std::uint32_t argb) {
  // The colour is 0xAARRGGBB, with alpha in the top byte.
  cairo_set_source_rgba(cr, ((argb >> 16) & 0xff) / 255.0, ((argb >> 8) & 0xff) / 255.0, (argb & 0xff) / 255.0,
                        ((argb >> 24) & 0xff) / 255.0);
}

}  // namespace

void PaintOptionPopup(cairo_t* cr, const OptionPopup& popup) {
  const Rect& b = popup.bounds();
  cairo_save(cr);
  // Inside the clip, SOURCE replaces what lies under the popup, alpha included. OVER then blends
  // the highlight and the text onto it.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_rectangle(cr, b.x, b.y, b.width, b.height);
  cairo_clip(cr);
  SetColour(cr, kPopupBackground);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_set_font_size(cr, 13);
  // Only the visible rows are drawn, stopping at the end of the list.
  const int end = std::min(static_cast<int>(popup.items().size()), popup.first_row() + popup.visible_rows());
  for (int i = popup.first_row(); i < end; ++i) {
    const PopupItem& item = popup.items()[i];
    const int top = b.y + (i - popup.first_row()) * OptionPopup::kRowHeight;
    const bool lit = i == popup.highlighted();
    if (lit) {
      SetColour(cr, kPopupHighlight);
      cairo_rectangle(cr, b.x, top, b.width, OptionPopup::kRowHeight);
      cairo_fill(cr);
    }
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                           item.group_label ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    SetColour(cr, lit ? 0xFFFFFFFF : item.enabled ? 0xFF000000 : 0xFF8C8C8C);
    // Children of a group are indented past their label. The text baseline sits 7 pixels above the
    // bottom of the row.
    cairo_move_to(cr, b.x + (item.group_child ? 18 : 6), top + OptionPopup::kRowHeight - 7);
    cairo_show_text(cr, item.label.c_str());
  }
  // The border, inside the bounds.
  SetColour(cr, kPopupBorder);
  cairo_set_line_width(cr, 1);
  // A 1-pixel line on half-pixel coordinates covers whole pixels, and shrinking the rectangle by
  // one keeps the line inside the bounds.
  cairo_rectangle(cr, b.x + 0.5, b.y + 0.5, b.width - 1, b.height - 1);
  cairo_stroke(cr);
  // Restoring undoes the clip, operator, colour and font for the caller.
  cairo_restore(cr);
}

}  // namespace engine::webkit
