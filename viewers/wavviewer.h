// The waveform viewer.
#pragma once

#include <QDialog>

class TWavevieuwer : public QDialog {
    Q_OBJECT
public:
    explicit TWavevieuwer(QWidget* parent = nullptr);
    // Resets the per-file state.
    void clean();
};
