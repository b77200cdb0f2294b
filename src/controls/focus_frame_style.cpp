/*
 * Draws every control as the wrapped style does, then adds a dotted ring inside flat push buttons
 * that got their focus from the keyboard, placed by FocusRect and drawn in the button's text
 * colour.
 */
#include "controls/focus_frame_style.h"

#include <QPainter>
#include <QStyleOptionButton>

namespace zorva {

FocusFrameStyle::FocusFrameStyle(QObject* parent) : QProxyStyle() { setParent(parent); }

QRect FocusFrameStyle::FocusRect(const QRect& button) { return button.adjusted(3, 3, -3, -3); }

void FocusFrameStyle::drawControl(ControlElement element, const QStyleOption* option,
                                  QPainter* painter, const QWidget* widget) const {
  QProxyStyle::drawControl(element, option, painter, widget);
  if (element != CE_PushButton) return;
  const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
  if (!button || !(button->features & QStyleOptionButton::Flat)) return;
  if (!(option->state & State_HasFocus) || !(option->state & State_KeyboardFocusChange)) return;
  // Every other pixel of the rectangle's border, in the text colour.
  const QRect ring = FocusRect(option->rect);
  painter->save();
  painter->setPen(option->palette.color(QPalette::ButtonText));
  for (int x = ring.left(); x <= ring.right(); x += 2) {
    painter->drawPoint(x, ring.top());
    painter->drawPoint(x, ring.bottom());
  }
  // The top and bottom rows already drew the corners, so the sides start two pixels down and stop
  // short of the bottom; for a ring from 3 to 11, the rows dot x 3, 5, 7, 9, 11 and the sides y 5,
  // 7, 9.
  for (int y = ring.top() + 2; y < ring.bottom(); y += 2) {
    painter->drawPoint(ring.left(), y);
    painter->drawPoint(ring.right(), y);
  }
  painter->restore();
}

}  // namespace zorva
