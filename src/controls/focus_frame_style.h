#pragma once

#include <QProxyStyle>

namespace zorva {

// The look of the application's style, with a dotted focus rectangle inside
// a flat push button that has the keyboard focus, as the system the dialogs
// come from draws one on every push button: a flat face alone would leave a
// keyboard user no way to see where the focus is. Like the system, it shows
// once the keyboard has moved the focus in the window.
class FocusFrameStyle : public QProxyStyle {
  Q_OBJECT

 public:
  // The style is not owned by the widgets that use it: give it a parent.
  explicit FocusFrameStyle(QObject* parent);

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;

  // The focus rectangle inside a button of this rectangle: 3 pixels in from
  // every edge, the system edge and one pixel more.
  static QRect FocusRect(const QRect& button);
};

}  // namespace zorva
