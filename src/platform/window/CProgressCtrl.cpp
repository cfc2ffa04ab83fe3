/*
 * Moves and reads a progress bar through a guarded pointer; once the bar is gone, reads give 0 and
 * moves do nothing.
 */
#include "CProgressCtrl.h"

#include <algorithm>

int CProgressCtrl::GetPos() const {
    if (m_bar.isNull()) {
        return 0;
    }
    // A bar not yet set, or reset, holds minimum - 1; this reads it as the minimum.
    return std::max(m_bar->value(), m_bar->minimum());
}

int CProgressCtrl::SetPos(int position) {
    const int previous = GetPos();
    if (!m_bar.isNull()) {
        m_bar->setValue(std::clamp(position, m_bar->minimum(), m_bar->maximum()));
    }
    return previous;
}
