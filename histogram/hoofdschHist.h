// The histogram window: the level histograms of the current file and their display.
#pragma once

#include <QDialog>

class THistogram : public QDialog {
    Q_OBJECT
public:
    explicit THistogram(QWidget* parent = nullptr);

    bool histvalid = false;  // the histograms belong to the current file

    // Prepares the view for a new file.
    void clean();
};
