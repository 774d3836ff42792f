// A paint box: a plain drawing area whose picture is drawn by its form, not by itself.
// The form draws into image() through a Canvas and the box shows that picture.
#pragma once

#include <QImage>
#include <QWidget>

namespace platform {

class PaintBox : public QWidget {
    Q_OBJECT
public:
    explicit PaintBox(QWidget* parent = nullptr);
    // The picture, always the size of the box.
    QImage& image();

signals:
    void mousedown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QImage image_;
};

}  // namespace platform
