/*
 * A dialog giving the program's name and version; its child widgets are deleted with it.
 */
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class TAboutform : public QDialog {
    Q_OBJECT
public:
    explicit TAboutform(QWidget* parent = nullptr);
    QLabel* Label3;
    QLabel* Version;
    QPushButton* Button1;
};
