#include <cstring>
#include <filesystem>
#include <functional>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>

#include "app/about.h"
#include "app/mainwindow.h"
#include "app/windows.h"
#include "evaluator/parser.h"
#include "platform/ui.h"
#include "histogram/histogramwindow.h"
#include "tests/support/guifixture.h"
#include "viewers/comparisonviewer.h"
#include "viewers/waveformviewer.h"

namespace {

using MainWindow = WindowsTest;

bool analysisenabled() {
    return Form1->Histogram1->isEnabled() && Form1->Oscilloscoop1->isEnabled() && Form1->Compare2->isEnabled();
}
bool analysisdisabled() {
    return !Form1->Histogram1->isEnabled() && !Form1->Oscilloscoop1->isEnabled() && !Form1->Compare2->isEnabled();
}

void writemono(const std::string& path) {
    ondulo::TWavHeader h = ondulo::TWavHeader::cdaudio(400);
    h.channels = 1;
    h.bytespersec = 88200;
    h.blockalign = 2;
    wavgen::writewav(path, h, {});
}

// A refusal box: its reason, then what the file holds and how to make CD audio of it.
QString refusal(const QString& reason, const QString& holds, const char* suffix = "wav") {
    return reason + "\nThis file holds " + holds + ". To make CD audio of it: sox in." + suffix + " -r 44100 -b 16 -c 2 out." +
           suffix;
}
const QString kMonoHolds = "44100 samples per second, 1 channel, 16 bits";

TEST_F(MainWindow, startsWithOnlyTheMainWindowAndTheAnalysisCommandsGreyed) {
    EXPECT_TRUE(Form1->isVisible());
    EXPECT_FALSE(Histogram->isVisible());
    EXPECT_FALSE(Wavevieuwer->isVisible());
    EXPECT_FALSE(compvieuwer->isVisible());
    EXPECT_FALSE(Aboutform->isVisible());
    EXPECT_EQ(Form1->windowTitle(), "Ondulo");
    EXPECT_EQ(Histogram->windowTitle(), "Histogram");
    EXPECT_EQ(Wavevieuwer->windowTitle(), "View the Wav. file");
    EXPECT_EQ(compvieuwer->windowTitle(), "Compare Files");
    EXPECT_EQ(Aboutform->windowTitle(), "About");

    EXPECT_EQ(Form1->filenamelabel->text(), "");
    EXPECT_EQ(Form1->sampleslabel->text(), "");
    EXPECT_EQ(Form1->ProgressLabel->text(), "Ready");
    EXPECT_EQ(Form1->ProgressBar1->value(), 0);
    EXPECT_EQ(Form1->Button1->text(), "&Stop");
    EXPECT_TRUE(analysisdisabled());
    EXPECT_TRUE(Form1->Open1->isEnabled());
    EXPECT_TRUE(Form1->About1->isEnabled());

    QStringList bar;
    for (QAction* a : Form1->MainMenu1->actions()) bar << a->text();
    EXPECT_EQ(bar, QStringList({"&File", "&Histogram", "&Search Clipping", "Clip &list", "&Compare files",
                                "&Difference list", "&About"}));
    // Every command shows on the bar itself, none behind its extension button.
    QApplication::processEvents();
    for (QAction* a : Form1->MainMenu1->actions()) {
        const QRect place = Form1->MainMenu1->actionGeometry(a);
        EXPECT_FALSE(place.isEmpty()) << a->text().toStdString();
        EXPECT_LE(place.right(), Form1->MainMenu1->width()) << a->text().toStdString();
    }
    EXPECT_EQ(Form1->File1->actions().size(), 2);
    EXPECT_EQ(Form1->File1->actions()[0]->text(), "&Open");
    EXPECT_EQ(Form1->File1->actions()[1]->text(), "Al&bum...");
}

TEST_F(MainWindow, acceptsACdAudioFileAndShowsItsPathAndLength) {
    const auto path = dir.file("music.wav");
    wavgen::writecdwav(path, std::vector<wavgen::TStereoFrame>(154350, {5, -5}));
    Histogram->histvalid = true;
    openfile(path);

    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(Form1->samplecount, 154350);
    EXPECT_EQ(Form1->filename, QString::fromStdString(path));
    EXPECT_EQ(Form1->filenamelabel->text(), QString::fromStdString(path));
    EXPECT_EQ(Form1->sampleslabel->text(), "3.5  sec");
    EXPECT_TRUE(analysisenabled());
    EXPECT_FALSE(Histogram->histvalid);
    EXPECT_EQ(dialogs.lastfilter, "Soundfile (*.WAV *.wav *.FLAC *.flac)");
}

TEST_F(MainWindow, aLongPathShowsItsEndWithinTheWindowAndAllOfItAsTooltip) {
    const auto folder = dir.path() / "recordings of one whole evening, all in one place" / "the second set";
    std::filesystem::create_directories(folder);
    const QString path = QString::fromStdString((folder / "concert.wav").string());
    wavgen::writecdwav(path.toStdString(), std::vector<wavgen::TStereoFrame>(100, {1, 1}));
    openfile(path.toStdString());

    const platform::PathLabel* label = Form1->filenamelabel;
    EXPECT_EQ(label->text(), path);
    EXPECT_EQ(label->toolTip(), path);
    EXPECT_LE(label->geometry().right(), Form1->centralWidget()->width());
    EXPECT_TRUE(label->shown().startsWith(QChar(0x2026))) << label->shown().toStdString();
    EXPECT_TRUE(label->shown().endsWith("the second set/concert.wav")) << label->shown().toStdString();
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->shown()), label->width());

    Form1->resize(2000, Form1->height());  // room for all of it
    EXPECT_EQ(label->shown(), path);
}

// A file named on the command line and a file dropped on the window both go the way of
// Open after its dialog.
TEST_F(MainWindow, opensAFileNamedAtStartOrDroppedAsOpenDoes) {
    wavgen::writecdwav(dir.file("good.wav"), std::vector<wavgen::TStereoFrame>(88200, {1, 1}));
    writemono(dir.file("mono.wav"));
    const QString good = QString::fromStdString(dir.file("good.wav"));
    const QString mono = QString::fromStdString(dir.file("mono.wav"));

    auto argument = [](const QString& path) { Form1->openpath(path); };
    auto drop = [](const QString& path) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Form1, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Form1, &dropped);
        EXPECT_TRUE(dropped.isAccepted());
        QCoreApplication::processEvents();  // the file is opened once the drop has ended
    };
    const struct {
        const char* how;
        std::function<void(const QString&)> open;
    } ways[] = {{"file argument", argument}, {"drop", drop}};

    for (const auto& way : ways) {
        dialogs.shown.clear();
        way.open(good);
        EXPECT_TRUE(dialogs.shown.empty()) << way.how;
        EXPECT_EQ(Form1->filename, good) << way.how;
        EXPECT_EQ(Form1->sampleslabel->text(), "2  sec") << way.how;
        EXPECT_TRUE(analysisenabled()) << way.how;

        Histogram->histvalid = true;
        way.open(mono);
        EXPECT_FALSE(Histogram->histvalid) << way.how;
        const std::vector<QString> boxes = shown("message");
        EXPECT_EQ(boxes, std::vector<QString>({refusal("Not 44100*4 bytes per sec", kMonoHolds),
                                               refusal("Not stereo", kMonoHolds),
                                               refusal("To many bytes per sample", kMonoHolds)}))
            << way.how;
        EXPECT_TRUE(analysisdisabled()) << way.how;
        EXPECT_EQ(Form1->filename, good) << way.how;
        EXPECT_EQ(dialogs.filedialogs, 0) << way.how;
    }
    // The next Open dialog starts with the file taken last.
    Form1->Open1->trigger();
    EXPECT_EQ(dialogs.lastfilename, mono);

    // A relative name is shown as the full path.
    const QString before = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(dir.path().string()));
    argument(QStringLiteral("good.wav"));
    QDir::setCurrent(before);
    EXPECT_EQ(Form1->filenamelabel->text(), good);

    // Nothing opens while a pass runs with the menu greyed.
    Form1->MainMenu1->setEnabled(false);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(mono)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Form1, &enter);
    EXPECT_FALSE(enter.isAccepted());
    Form1->MainMenu1->setEnabled(true);
}

TEST_F(MainWindow, refusesAfterAnAcceptedFileKeepingItsPathAndLength) {
    const auto good = dir.file("good.wav"), mono = dir.file("mono.wav");
    wavgen::writecdwav(good, std::vector<wavgen::TStereoFrame>(44100, {1, 1}));
    writemono(mono);
    openfile(good);
    openfile(mono);

    ASSERT_EQ(dialogs.shown.size(), 3u);
    const char* expected[] = {"Not 44100*4 bytes per sec", "Not stereo", "To many bytes per sample"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(dialogs.shown[i].kind, "message");
        EXPECT_EQ(dialogs.shown[i].text, refusal(expected[i], kMonoHolds));
        EXPECT_EQ(dialogs.shown[i].caption, "Unable to process wav file");
    }
    EXPECT_TRUE(analysisdisabled());
    EXPECT_EQ(Form1->filename, QString::fromStdString(good));
    EXPECT_EQ(Form1->filenamelabel->text(), QString::fromStdString(good));
    EXPECT_EQ(Form1->sampleslabel->text(), "1  sec");
    EXPECT_EQ(Form1->samplecount, 44100);
}

TEST_F(MainWindow, explainsAWavFileWithoutADataChunk) {
    ondulo::TWavHeader h = ondulo::TWavHeader::cdaudio(400);
    std::memcpy(h.dataid.data(), "LIST", 4);
    wavgen::writewav(dir.file("list.wav"), h, {});
    openfile(dir.file("list.wav"));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text,
              refusal(ondulo::kMsgNoDataChunk, "44100 samples per second, 2 channels, 16 bits"));
    EXPECT_EQ(dialogs.shown[0].caption, "Unable to process wav file");
    EXPECT_TRUE(analysisdisabled());
}

TEST_F(MainWindow, cancelledOpenKeepsTheFileAndItsHistogram) {
    const auto good = dir.file("good.wav");
    wavgen::writecdwav(good, std::vector<wavgen::TStereoFrame>(100, {1, 1}));
    openfile(good);
    Histogram->histvalid = true;
    Form1->Open1->trigger();  // the script has no answer: the dialog is cancelled
    EXPECT_EQ(dialogs.filedialogs, 2);
    EXPECT_EQ(dialogs.lastfilename, QString::fromStdString(good));  // starts with the file chosen last
    EXPECT_TRUE(Histogram->histvalid);
    EXPECT_TRUE(analysisenabled());
    EXPECT_EQ(Form1->filename, QString::fromStdString(good));
}

TEST_F(MainWindow, fileErrorsGoToTheErrorReportAndChangeNothing) {
    const auto good = dir.file("good.wav"), tiny = dir.file("tiny.wav");
    wavgen::writecdwav(good, std::vector<wavgen::TStereoFrame>(100, {1, 1}));
    wavgen::writebytes(tiny, std::vector<unsigned char>(10, 'R'));
    openfile(good);
    Histogram->histvalid = true;

    openfile(dir.file("missing.wav"));
    openfile(tiny);
    const auto errors = shown("error");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_TRUE(errors[0].startsWith("Cannot open file \"" + QString::fromStdString(dir.file("missing.wav")) + "\""));
    EXPECT_EQ(errors[1], "Stream read error");
    EXPECT_TRUE(shown("message").empty());
    EXPECT_FALSE(Histogram->histvalid);
    EXPECT_TRUE(analysisenabled());
    EXPECT_EQ(Form1->filename, QString::fromStdString(good));
    EXPECT_EQ(Form1->sampleslabel->text(), "0.002267574  sec");
    EXPECT_TRUE(Form1->isVisible());
}

TEST_F(MainWindow, aboutShowsOverTheVisibleMainWindow) {
    bool mainvisible = false;
    dialogs.onmodal = [&](QDialog* w) {
        EXPECT_EQ(w, static_cast<QDialog*>(Aboutform));
        mainvisible = Form1->isVisible();
    };
    Form1->About1->trigger();
    ASSERT_EQ(dialogs.modals.size(), 1u);
    EXPECT_TRUE(mainvisible);
    EXPECT_TRUE(Form1->isVisible());
    EXPECT_EQ(Aboutform->Label3->text(), "Ondulo");
    EXPECT_EQ(Aboutform->Button1->text(), "&Ok");
}

TEST_F(MainWindow, analysisWindowsHideTheMainWindowWhileShown) {
    wavgen::writecdwav(dir.file("good.wav"), std::vector<wavgen::TStereoFrame>(100, {1, 1}));
    openfile(dir.file("good.wav"));
    bool mainvisible = true;
    dialogs.onmodal = [&](QDialog*) { mainvisible = Form1->isVisible(); };
    dialogs.files.push_back(QString::fromStdString(dir.file("good.wav")));  // compared with itself
    Form1->Compare2->trigger();
    EXPECT_FALSE(mainvisible);
    EXPECT_TRUE(Form1->isVisible());
}

TEST_F(MainWindow, stopWithoutAPassOnlySetsTheFlag) {
    Form1->Button1->click();
    EXPECT_EQ(Form1->stopflag, 1);
    EXPECT_EQ(Form1->ProgressLabel->text(), "Ready");
    EXPECT_TRUE(dialogs.shown.empty());
}

}  // namespace

namespace {

TEST_F(MainWindow, evaluatorErrorsBeepAndShowAnOkBoxCaptionedWithTheExpression) {
    EXPECT_EQ(ondulo::exprtofloat("1/0"), 0);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, "ok");
    EXPECT_EQ(dialogs.shown[0].text, "Divide by zero");
    EXPECT_EQ(dialogs.shown[0].caption, "1/0");
    EXPECT_EQ(dialogs.beeps, 1);

    // A fault the evaluator does not check ends the handler through the default error report.
    platform::handle([] { ondulo::exprtofloat("1E4000*1E4000"); });
    ASSERT_EQ(shown("error").size(), 1u);
    EXPECT_EQ(shown("error")[0], "Floating point overflow");
}

}  // namespace
