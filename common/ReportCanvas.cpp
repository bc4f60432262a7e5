/*
 * Pixels per centimetre come from the device's logical DPI (300 DPI gives about 118.1); without a
 * device both factors stay 1.
 */
#include "ReportCanvas.h"

#include <QPaintDevice>

ReportCanvas::ReportCanvas(QPainter& painter) : m_painter(painter) {
    if (const QPaintDevice* device = painter.device()) {
        m_pxPerCmX = device->logicalDpiX() / 2.54;
        m_pxPerCmY = device->logicalDpiY() / 2.54;
    }
}

QRectF ReportCanvas::toDevice(const QRectF& cm) const {
    return {cm.x() * m_pxPerCmX, cm.y() * m_pxPerCmY, cm.width() * m_pxPerCmX, cm.height() * m_pxPerCmY};
}
