// The comparison viewer.
#pragma once

#include <QDialog>

class Tcompvieuwer : public QDialog {
    Q_OBJECT
public:
    explicit Tcompvieuwer(QWidget* parent = nullptr);
    // Resets the per-file state.
    void clean();
};
