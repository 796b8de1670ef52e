// A picture drawn from an SVG file, scaled to fit its place with its aspect
// ratio kept and centred (the pictures of the main window's left column).
#pragma once

#include <QSvgRenderer>
#include <QWidget>

class TSvgImage : public QWidget {
    Q_OBJECT

public:
    TSvgImage(const QString& pSvgPath, QWidget* pParent = nullptr);
    bool IsLoaded() const { return FRenderer.isValid(); }
    // Where the picture is drawn inside the widget.
    QRectF PictureRect() const;

protected:
    void paintEvent(QPaintEvent* pEvent) override;

private:
    QSvgRenderer FRenderer;
};
