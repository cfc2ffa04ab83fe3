#pragma once

#include <QApplication>
#include <QProxyStyle>
#include <QStyle>

// Tips in the tests wake up after a short delay instead of the style's own, so that waiting to
// see that a tip does not show takes a moment and not most of a second per control.
inline constexpr int kTipDelayMs = 40;
// Several delays: time enough for a tip that was going to show to show.
inline constexpr int kNoTipWaitMs = 5 * kTipDelayMs;

// The application's style as it is, but for the tips' delay.
class QuickTipsStyle : public QProxyStyle {
  public:
    QuickTipsStyle() : QProxyStyle(QApplication::style()->name()) {}

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_ToolTip_WakeUpDelay) {
            return kTipDelayMs;
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// For a test's start, before it makes any window; the application owns the style.
inline void UseQuickTips() {
    QApplication::setStyle(new QuickTipsStyle);
}
