#pragma once

#include <QPainter>
#include <QPointF>
#include <QRectF>

// The page being drawn by a printed report: a painter on a printer, a PDF writer or an image, with positions
// in centimetres measured from the painter's origin (set the printer to full page, or the PDF writer's margins
// to zero, to measure from the paper's edge). Texts print in the painter's current pen colour.
class ReportCanvas {
public:
    explicit ReportCanvas(QPainter& painter);

    QPainter& painter() { return m_painter; }
    // Device pixels per centimetre, across and down.
    double pixelsPerCmX() const { return m_pxPerCmX; }
    double pixelsPerCmY() const { return m_pxPerCmY; }
    QPointF toDevice(double xCm, double yCm) const { return {xCm * m_pxPerCmX, yCm * m_pxPerCmY}; }
    QRectF toDevice(const QRectF& cm) const;

private:
    QPainter& m_painter;
    double m_pxPerCmX = 1.0;
    double m_pxPerCmY = 1.0;
};
