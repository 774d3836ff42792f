// Renders every window of the program offscreen with the demo files and saves each as a
// PNG, for the README: ondulo-screenshots DEMODIR OUTDIR.
#include <cstdio>
#include <functional>
#include <string>

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>

#include "album/albumwindow.h"
#include "app/mainwindow.h"
#include "app/startup.h"
#include "histogram/histogramwindow.h"
#include "loudness/loudnesswindow.h"
#include "platform/dialogs.h"
#include "platform/paintbox.h"
#include "platform/ui.h"
#include "viewers/cliplist.h"
#include "viewers/comparisonviewer.h"
#include "viewers/differencelist.h"
#include "viewers/overslist.h"
#include "viewers/waveformviewer.h"

namespace {

QString outdir;

void save(QWidget* w, const char* name) {
    const QString path = outdir + "/" + name;
    if (!w->grab().save(path)) std::fprintf(stderr, "cannot write %s\n", path.toLocal8Bit().constData());
    else std::printf("%s\n", path.toLocal8Bit().constData());
}

// Waits for a list window's scan, selects a row and lets the window draw.
void listshown(viewers::ListWindow* list, int row) {
    while (!list->scanned()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (row < list->Model->rowCount()) list->Table->selectRow(row);
    list->Table->setFocus();
    list->repaint();
    QCoreApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    platform::Application app(argc, argv);
    app.setApplicationName(QStringLiteral("Ondulo"));
    if (argc < 3) {
        std::fprintf(stderr, "usage: ondulo-screenshots DEMODIR OUTDIR\n");
        return 2;
    }
    const QString demo = QString::fromLocal8Bit(argv[1]);
    outdir = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(outdir);
    ondulo::startup();
    platform::ScriptedDialogs dialogs;
    platform::setdialogs(&dialogs);
    app.setQuitOnLastWindowClosed(false);
    TForm1 form;
    form.show();

    auto open = [&](const char* name) {
        dialogs.files.push_back(demo + "/" + name);
        form.Open1->trigger();
        QCoreApplication::processEvents();
    };

    open("clipped.wav");
    save(&form, "main-window.png");

    {
        std::unique_ptr<QMessageBox> box(platform::makemessagebox(QStringLiteral("Not stereo"),
                                                                  QStringLiteral("Unable to process wav file"), nullptr));
        box->show();
        QCoreApplication::processEvents();
        save(box.get(), "refusal-box.png");
    }

    dialogs.onmodal = [](QDialog* w) {
        w->repaint();
        QCoreApplication::processEvents();
        save(w, "histogram.png");
    };
    form.Histogram1->trigger();

    dialogs.onmodal = [&form](QDialog* w) {
        form.waveformviewer()->Button1->click();  // the first clipped run
        w->repaint();
        QCoreApplication::processEvents();
        save(w, "waveform-viewer.png");
        // The whole file in the page: the clipped runs red.
        form.waveformviewer()->setzoom(ondulo::wholefilezoom(form.waveformviewer()->stream->fileframes(), form.waveformviewer()->Image1->width()), 0);
        w->repaint();
        QCoreApplication::processEvents();
        save(w, "waveform-viewer-zoomed.png");
    };
    form.Oscilloscoop1->trigger();

    // Every clipped run of the file, the fourth selected.
    dialogs.onmodal = [&form](QDialog* w) {
        listshown(form.cliplist(), 3);
        save(w, "clip-list.png");
    };
    form.ClipList1->trigger();

    // The loudness of the file, measured when the window shows; its overs above -1 dBTP (the
    // clipped runs at -0.8 dBFS are over it), the second selected.
    dialogs.onmodal = [&form](QDialog* w) {
        TLoudness* l = form.loudnesswindow();
        if (w == l) {
            while (l->Status->text() == QStringLiteral("Not measured yet.") || l->measuring())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            l->Threshold->setText(QStringLiteral("-1"));
            l->ButtonMeasureClick();
            l->repaint();
            QCoreApplication::processEvents();
            save(w, "loudness-window.png");
            l->ButtonOversClick();
            return;
        }
        listshown(form.overslist(), 1);
        save(w, "overs-list.png");
    };
    form.Loudness1->trigger();

    // The current file against the same music 1234 frames later with a few changed samples:
    // aligned, then the first difference.
    open("music.wav");
    dialogs.files.push_back(demo + "/shifted.wav");
    dialogs.answers.push_back(platform::Answer::Ok);  // search for the part they share
    dialogs.onmodal = [&form](QDialog* w) {
        form.comparisonviewer()->Button1->click();
        w->repaint();
        QCoreApplication::processEvents();
        save(w, "comparison-viewer.png");
    };
    form.Compare2->trigger();

    // Every difference of that comparison.
    dialogs.onmodal = [&form](QDialog* w) {
        listshown(form.differencelist(), 0);
        save(w, "difference-list.png");
    };
    form.DifferenceList1->trigger();

    // The demo folder checked as an album, the clipped track selected.
    dialogs.onmodal = nullptr;
    form.openalbum({demo});
    if (album::AlbumWindow* w = form.albumwindow()) {
        while (!w->finished() || w->ButtonStop->isEnabled()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        w->Table->selectRow(0);
        w->Table->setFocus();
        w->repaint();
        QCoreApplication::processEvents();
        save(w, "album-window.png");
    }
    platform::setdialogs(nullptr);
    return 0;
}
