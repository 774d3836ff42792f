// What the two viewers share as windows: the scroll box with the two images, the show, hide
// and paint events around their handlers (a file that cannot be opened at show time is
// reported and closes the window again; a paint that fails reports once), and whether a
// search runs in them.
#pragma once

#include "platform/form.h"
#include "viewers/pagedraw.h"

namespace viewers {

class PageViewer : public platform::Form {
    Q_OBJECT
public:
    explicit PageViewer(QWidget* parent = nullptr) : platform::Form(parent) {}

    virtual void FormShow() = 0;  // opens the streams; throws the file layer's errors
    virtual void FormHide() = 0;
    virtual void FormPaint() = 0;

    bool searching() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

    // The page width W: the width of the upper image.
    int pagewidth() const;

    PageImages images_{};
    platform::PaintReport paintreport_;
};

}  // namespace viewers
