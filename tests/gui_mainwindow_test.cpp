/*
 * Drives the main window through its menu, by path and by simulated drops, and checks what it then
 * shows: labels, enabled commands, titles and dialog boxes. The small helpers write a mono file
 * that gets refused and build the exact refusal text expected for it. The fixture's dialogs object
 * answers file dialogs from a script and records each box, so tests read the results from its
 * lists once the triggering call returns. Several tests first pretend that the track was analysed,
 * since whether that state survives tells an accepted, refused, failed and cancelled open apart.
 */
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
#include "evaluator/parser.h"
#include "platform/ui.h"
#include "histogram/histogramwindow.h"
#include "tests/support/guifixture.h"
#include "viewers/comparisonviewer.h"
#include "viewers/waveformviewer.h"

namespace {

using MainWindow = WindowsTest;

// Not the negation of analysisdisabled(): if only some of the three commands are enabled, both
// helpers return false, so a test that expects either one also demands that the three agree.
bool analysisenabled() {
    return mainwindow()->Histogram1->isEnabled() && mainwindow()->Oscilloscoop1->isEnabled() && mainwindow()->Compare2->isEnabled();
}
bool analysisdisabled() {
    return !mainwindow()->Histogram1->isEnabled() && !mainwindow()->Oscilloscoop1->isEnabled() && !mainwindow()->Compare2->isEnabled();
}

// The derived fields have to agree with the single channel: 44100 samples of 2 bytes make 88200
// bytes per second, and one frame is 2 bytes. All other fields keep their CD audio values.
void writemono(const std::string& path) {
    ondulo::TWavHeader h = ondulo::TWavHeader::cdaudio(400);
    h.channels = 1;
    h.bytespersec = 88200;
    h.blockalign = 2;
    wavgen::writewav(path, h, {});
}

// A refusal box: its reason, then what the file holds and how to make CD audio of it.
QString refusal(const QString& reason, const QString& holds, const char* suffix = "wav") {
    // The suffix is used twice, for the input and the output name, so "wav" yields in.wav and
    // out.wav.
    return reason + "\nThis file holds " + holds + ". To make CD audio of it: sox in." + suffix + " -r 44100 -b 16 -c 2 out." +
           suffix;
}
// Has to describe the header that writemono() builds; change the two together.
const QString kMonoHolds = "44100 samples per second, 1 channel, 16 bits";

TEST_F(MainWindow, startsWithOnlyTheMainWindowAndTheAnalysisCommandsGreyed) {
    EXPECT_TRUE(mainwindow()->isVisible());
    EXPECT_FALSE(histogramwindow()->isVisible());
    EXPECT_FALSE(waveformviewer()->isVisible());
    EXPECT_FALSE(comparisonviewer()->isVisible());
    EXPECT_FALSE(aboutbox()->isVisible());
    EXPECT_EQ(mainwindow()->windowTitle(), "Ondulo");
    EXPECT_EQ(histogramwindow()->windowTitle(), "Histogram");
    EXPECT_EQ(waveformviewer()->windowTitle(), "View the Wav. file");
    EXPECT_EQ(comparisonviewer()->windowTitle(), "Compare Files");
    EXPECT_EQ(aboutbox()->windowTitle(), "About");

    EXPECT_EQ(mainwindow()->filenamelabel->text(), "");
    EXPECT_EQ(mainwindow()->sampleslabel->text(), "");
    EXPECT_EQ(mainwindow()->ProgressLabel->text(), "Ready");
    EXPECT_EQ(mainwindow()->ProgressBar1->value(), 0);
    EXPECT_EQ(mainwindow()->Button1->text(), "&Stop");
    EXPECT_TRUE(analysisdisabled());
    EXPECT_TRUE(mainwindow()->Open1->isEnabled());
    EXPECT_TRUE(mainwindow()->About1->isEnabled());

    QStringList bar;
    for (QAction* a : mainwindow()->MainMenu1->actions()) bar << a->text();
    EXPECT_EQ(bar, QStringList({"&File", "&Histogram", "&Search Clipping", "Clip &list", "Lo&udness", "&Compare files",
                                "&Difference list", "&About"}));
    // Every command shows on the bar itself, none behind its extension button.
    QApplication::processEvents();
    // The bar lays its actions out only once pending events have run, so the positions are read
    // after that.
    for (QAction* a : mainwindow()->MainMenu1->actions()) {
        const QRect place = mainwindow()->MainMenu1->actionGeometry(a);
        EXPECT_FALSE(place.isEmpty()) << a->text().toStdString();
        // QRect::right() is x + width - 1, so an action that ends flush with the bar gives one
        // less than the bar's width.
        EXPECT_LE(place.right(), mainwindow()->MainMenu1->width()) << a->text().toStdString();
    }
    EXPECT_EQ(mainwindow()->File1->actions().size(), 2);
    EXPECT_EQ(mainwindow()->File1->actions()[0]->text(), "&Open");
    EXPECT_EQ(mainwindow()->File1->actions()[1]->text(), "Al&bum...");
}

TEST_F(MainWindow, acceptsACdAudioFileAndShowsItsPathAndLength) {
    const auto path = dir.file("music.wav");
    // 154350 frames at 44100 per second are 3.5 seconds, the length expected in the label below.
    wavgen::writecdwav(path, std::vector<wavgen::TStereoFrame>(154350, {5, -5}));
    // Sets the analysed state beforehand, so that the check below proves that opening a file
    // clears it.
    pretendanalysed();
    openfile(path);

    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(mainwindow()->samplecount, 154350);
    EXPECT_EQ(mainwindow()->filename, QString::fromStdString(path));
    EXPECT_EQ(mainwindow()->filenamelabel->text(), QString::fromStdString(path));
    EXPECT_EQ(mainwindow()->sampleslabel->text(), "3.5  sec");
    EXPECT_TRUE(analysisenabled());
    EXPECT_FALSE(trackanalysed());
    EXPECT_EQ(dialogs.lastfilter, "Soundfile (*.WAV *.wav *.FLAC *.flac)");
}

TEST_F(MainWindow, aLongPathShowsItsEndWithinTheWindowAndAllOfItAsTooltip) {
    // Folder names long enough that the path cannot fit the label at the window's normal width,
    // which forces it to be shortened.
    const auto folder = dir.path() / "recordings of one whole evening, all in one place" / "the second set";
    std::filesystem::create_directories(folder);
    const QString path = QString::fromStdString((folder / "concert.wav").string());
    wavgen::writecdwav(path.toStdString(), std::vector<wavgen::TStereoFrame>(100, {1, 1}));
    openfile(path.toStdString());

    const platform::PathLabel* label = mainwindow()->filenamelabel;
    // text() keeps the whole path while shown() gives what is drawn, so the shortening must not
    // reach the stored text.
    EXPECT_EQ(label->text(), path);
    EXPECT_EQ(label->toolTip(), path);
    EXPECT_LE(label->geometry().right(), mainwindow()->centralWidget()->width());
    // U+2026 is the ellipsis character; it stands at the start because the path loses its
    // beginning and keeps the file name.
    EXPECT_TRUE(label->shown().startsWith(QChar(0x2026))) << label->shown().toStdString();
    EXPECT_TRUE(label->shown().endsWith("the second set/concert.wav")) << label->shown().toStdString();
    // Measures the drawn text in the label's own font: a shortened text that is still too wide
    // would be cut off at the edge.
    EXPECT_LE(label->fontMetrics().horizontalAdvance(label->shown()), label->width());

    mainwindow()->resize(2000, mainwindow()->height());  // room for all of it
    EXPECT_EQ(label->shown(), path);
}

// A file named on the command line and a file dropped on the window both go the way of
// Open after its dialog.
TEST_F(MainWindow, opensAFileNamedAtStartOrDroppedAsOpenDoes) {
    // 88200 frames are 2 seconds, which both ways of opening must show.
    wavgen::writecdwav(dir.file("good.wav"), std::vector<wavgen::TStereoFrame>(88200, {1, 1}));
    writemono(dir.file("mono.wav"));
    const QString good = QString::fromStdString(dir.file("good.wav"));
    const QString mono = QString::fromStdString(dir.file("mono.wav"));

    auto argument = [](const QString& path) { mainwindow()->openpath(path); };
    // Both events only point to the mime data, so it has to live until the drop has been handled.
    // A drop follows only an accepted enter event, hence the check between the two.
    auto drop = [](const QString& path) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(mainwindow(), &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(mainwindow(), &dropped);
        EXPECT_TRUE(dropped.isAccepted());
        QCoreApplication::processEvents();  // the file is opened once the drop has ended
    };
    const struct {
        const char* how;
        std::function<void(const QString&)> open;
    } ways[] = {{"file argument", argument}, {"drop", drop}};

    for (const auto& way : ways) {
        // The boxes from the refused file of the previous way are still recorded; without clearing
        // them the check for no boxes would fail on the second way.
        dialogs.shown.clear();
        way.open(good);
        EXPECT_TRUE(dialogs.shown.empty()) << way.how;
        EXPECT_EQ(mainwindow()->filename, good) << way.how;
        EXPECT_EQ(mainwindow()->sampleslabel->text(), "2  sec") << way.how;
        EXPECT_TRUE(analysisenabled()) << way.how;

        // The refused file must clear this state too, although the window goes on naming the
        // accepted file.
        pretendanalysed();
        way.open(mono);
        EXPECT_FALSE(trackanalysed()) << way.how;
        const std::vector<QString> boxes = shown("message");
        // One mono header breaks three rules, and each has its own box: 88200 bytes per second
        // instead of 176400, one channel instead of two, and the sample size message. The order is
        // part of the expectation.
        EXPECT_EQ(boxes, std::vector<QString>({refusal("Not 44100*4 bytes per sec", kMonoHolds),
                                               refusal("Not stereo", kMonoHolds),
                                               refusal("To many bytes per sample", kMonoHolds)}))
            << way.how;
        EXPECT_TRUE(analysisdisabled()) << way.how;
        EXPECT_EQ(mainwindow()->filename, good) << way.how;
        // Neither way may ask for a file, as the path is already known.
        EXPECT_EQ(dialogs.filedialogs, 0) << way.how;
    }
    // The next Open dialog starts with the file taken last.
    mainwindow()->Open1->trigger();
    // The name offered by the dialog and the window's current file are separate: the refused file
    // becomes the suggestion, while filename still holds the accepted one.
    EXPECT_EQ(dialogs.lastfilename, mono);

    // A relative name is shown as the full path.
    const QString before = QDir::currentPath();
    // The current directory belongs to the whole process, so it is put back straight after the
    // open.
    QDir::setCurrent(QString::fromStdString(dir.path().string()));
    argument(QStringLiteral("good.wav"));
    QDir::setCurrent(before);
    EXPECT_EQ(mainwindow()->filenamelabel->text(), good);

    // Nothing opens while a pass runs with the menu greyed.
    mainwindow()->MainMenu1->setEnabled(false);
    // The drop helper cannot be used here because it expects the events to be accepted. The enter
    // event is enough: once it is refused, Qt delivers no drop.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(mono)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(mainwindow(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    mainwindow()->MainMenu1->setEnabled(true);
}

TEST_F(MainWindow, refusesAfterAnAcceptedFileKeepingItsPathAndLength) {
    const auto good = dir.file("good.wav"), mono = dir.file("mono.wav");
    wavgen::writecdwav(good, std::vector<wavgen::TStereoFrame>(44100, {1, 1}));
    writemono(mono);
    openfile(good);
    openfile(mono);

    // Has to stop the test on failure, since the loop below indexes three entries.
    ASSERT_EQ(dialogs.shown.size(), 3u);
    const char* expected[] = {"Not 44100*4 bytes per sec", "Not stereo", "To many bytes per sample"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(dialogs.shown[i].kind, "message");
        EXPECT_EQ(dialogs.shown[i].text, refusal(expected[i], kMonoHolds));
        EXPECT_EQ(dialogs.shown[i].caption, "Unable to process wav file");
    }
    // The commands go grey although the path and length of the good file stay on display: what is
    // shown does not imply that it can be analysed.
    EXPECT_TRUE(analysisdisabled());
    EXPECT_EQ(mainwindow()->filename, QString::fromStdString(good));
    EXPECT_EQ(mainwindow()->filenamelabel->text(), QString::fromStdString(good));
    EXPECT_EQ(mainwindow()->sampleslabel->text(), "1  sec");
    EXPECT_EQ(mainwindow()->samplecount, 44100);
}

TEST_F(MainWindow, explainsAWavFileWithoutADataChunk) {
    ondulo::TWavHeader h = ondulo::TWavHeader::cdaudio(400);
    // Replaces just the four characters of the chunk name, without a terminating zero. The format
    // fields stay valid, so the missing data chunk is the sole complaint and one box is expected.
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
    pretendanalysed();
    mainwindow()->Open1->trigger();  // the script has no answer: the dialog is cancelled
    // One dialog from openfile() and one from the cancelled Open.
    EXPECT_EQ(dialogs.filedialogs, 2);
    EXPECT_EQ(dialogs.lastfilename, QString::fromStdString(good));  // starts with the file chosen last
    // Cancelling keeps the analysis, whereas a refused or unreadable file discards it.
    EXPECT_TRUE(trackanalysed());
    EXPECT_TRUE(analysisenabled());
    EXPECT_EQ(mainwindow()->filename, QString::fromStdString(good));
}

TEST_F(MainWindow, fileErrorsGoToTheErrorReportAndChangeNothing) {
    const auto good = dir.file("good.wav"), tiny = dir.file("tiny.wav");
    wavgen::writecdwav(good, std::vector<wavgen::TStereoFrame>(100, {1, 1}));
    // Ten bytes are too few for a wav header, so reading fails before any format check can
    // complain.
    wavgen::writebytes(tiny, std::vector<unsigned char>(10, 'R'));
    openfile(good);
    pretendanalysed();

    openfile(dir.file("missing.wav"));
    openfile(tiny);
    const auto errors = shown("error");
    ASSERT_EQ(errors.size(), 2u);
    // Compares just the beginning, which leaves the text after the file name open.
    EXPECT_TRUE(errors[0].startsWith("Cannot open file \"" + QString::fromStdString(dir.file("missing.wav")) + "\""));
    EXPECT_EQ(errors[1], "Stream read error");
    EXPECT_TRUE(shown("message").empty());
    // The one thing that does change: a failed open drops the analysis, while the file name, the
    // length and the enabled commands stay.
    EXPECT_FALSE(trackanalysed());
    EXPECT_TRUE(analysisenabled());
    EXPECT_EQ(mainwindow()->filename, QString::fromStdString(good));
    // 100 / 44100 is 0.00226757369..., rounded here to seven significant digits.
    EXPECT_EQ(mainwindow()->sampleslabel->text(), "0.002267574  sec");
    EXPECT_TRUE(mainwindow()->isVisible());
}

TEST_F(MainWindow, aboutShowsOverTheVisibleMainWindow) {
    bool mainvisible = false;
    dialogs.onmodal = [&](QDialog* w) {
        EXPECT_EQ(w, static_cast<QDialog*>(aboutbox()));
        // Has to be sampled while the box is up; after the trigger returns the main window is
        // visible in either case.
        mainvisible = mainwindow()->isVisible();
    };
    mainwindow()->About1->trigger();
    ASSERT_EQ(dialogs.modals.size(), 1u);
    EXPECT_TRUE(mainvisible);
    EXPECT_TRUE(mainwindow()->isVisible());
    EXPECT_EQ(aboutbox()->Label3->text(), "Ondulo");
    EXPECT_EQ(aboutbox()->Button1->text(), "&Ok");
}

TEST_F(MainWindow, analysisWindowsHideTheMainWindowWhileShown) {
    wavgen::writecdwav(dir.file("good.wav"), std::vector<wavgen::TStereoFrame>(100, {1, 1}));
    openfile(dir.file("good.wav"));
    // Starts as true so that the test fails if the callback never runs.
    bool mainvisible = true;
    dialogs.onmodal = [&](QDialog*) { mainvisible = mainwindow()->isVisible(); };
    dialogs.files.push_back(QString::fromStdString(dir.file("good.wav")));  // compared with itself
    mainwindow()->Compare2->trigger();
    EXPECT_FALSE(mainvisible);
    EXPECT_TRUE(mainwindow()->isVisible());
}

TEST_F(MainWindow, stopWithoutAPassOnlySetsTheFlag) {
    mainwindow()->Button1->click();
    EXPECT_EQ(mainwindow()->stopflag, 1);
    EXPECT_EQ(mainwindow()->ProgressLabel->text(), "Ready");
    EXPECT_TRUE(dialogs.shown.empty());
}

}  // namespace

namespace {

TEST_F(MainWindow, evaluatorErrorsBeepAndShowAnOkBoxCaptionedWithTheExpression) {
    // The evaluator handles this error itself: it shows the box and returns 0, so nothing has to
    // be caught here.
    EXPECT_EQ(ondulo::exprtofloat("1/0"), 0);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].kind, "ok");
    EXPECT_EQ(dialogs.shown[0].text, "Divide by zero");
    EXPECT_EQ(dialogs.shown[0].caption, "1/0");
    EXPECT_EQ(dialogs.beeps, 1);

    // A fault the evaluator does not check ends the handler through the default error report.
    platform::handle([] { ondulo::exprtofloat("1E4000*1E4000"); });
    // Each factor fits an 80-bit extended number, whose limit is about 1.2E4932, but the product
    // 1E8000 does not. The earlier box is of kind "ok", so filtering by "error" leaves this one
    // alone.
    ASSERT_EQ(shown("error").size(), 1u);
    EXPECT_EQ(shown("error")[0], "Floating point overflow");
}

}  // namespace
